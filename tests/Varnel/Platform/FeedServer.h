#pragma once
// An update feed served over HTTPS on the loopback, with a self-signed
// certificate that the test's updater trusts, and a signing key of the
// test's own: no network, no key of a real feed. OpenSSL makes the keys,
// the certificate and the signatures. Main thread; the server answers from
// the event loop the test waits in.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

namespace varnel::test {

// An Ed25519 key pair that signs feeds.
class FeedKeys {
public:
    FeedKeys() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

    QByteArray publicKey() const {
        QByteArray raw(32, '\0');
        size_t length = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }
    QString publicBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

    QByteArray sign(const QByteArray& message) const {
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        return signature;
    }

    // A whole feed: the signature line, then the signed bytes.
    QByteArray feed(const QByteArray& payload) const {
        return QByteArrayLiteral("ed25519 ") + sign(payload).toBase64() + '\n' + payload;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// The feed's JSON for a version, with notes and a download page.
inline QByteArray feedPayload(const QString& version, const QString& page = QStringLiteral("https://example.org/get")) {
    return QStringLiteral(R"({"version": "%1", "notes": "Faster scans.\nFewer bugs.", "page": "%2"})")
        .arg(version, page)
        .toUtf8();
}

// HTTPS on 127.0.0.1: every request gets the same answer, set by the test.
class FeedServer : public QObject {
public:
    FeedServer() {
        makeCertificate();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key_);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/feed").arg(server_.serverPort())); }

    // The answer: a body with status 200, or a redirect to `location`.
    QByteArray body;
    QByteArray location;
    int requests = 0;
    QSslCertificate certificate;

private:
    void serve(QTcpSocket* socket) {
        auto* received = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n")) return;
            ++requests;
            QByteArray answer;
            if (!location.isEmpty()) {
                answer = "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n";
            } else {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
            }
            answer += "Connection: close\r\n\r\n";
            if (location.isEmpty()) answer += body;
            socket->write(answer);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // A P-256 key and a certificate for 127.0.0.1 signed by itself.
    void makeCertificate() {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
        X509_set_version(x509.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400);
        X509_set_pubkey(x509.get(), key.get());
        X509_NAME* name = X509_get_subject_name(x509.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(x509.get(), name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x509.get(), x509.get(), nullptr, nullptr, 0);
        if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
            X509_add_ext(x509.get(), san, -1);
            X509_EXTENSION_free(san);
        }
        X509_sign(x509.get(), key.get(), EVP_sha256());
        std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(pem.get(), x509.get());
        certificate = QSslCertificate(readAll(pem.get()), QSsl::Pem);
        PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        key_ = QSslKey(readAll(pem.get()), QSsl::Ec, QSsl::Pem);
    }
    static QByteArray readAll(BIO* bio) {
        QByteArray bytes;
        char chunk[4096];
        for (int read; (read = BIO_read(bio, chunk, sizeof chunk)) > 0;) bytes.append(chunk, read);
        return bytes;
    }

    QSslServer server_;
    QSslKey key_;
};

}  // namespace varnel::test
