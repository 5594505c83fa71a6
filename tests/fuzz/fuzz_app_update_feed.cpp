// Feeds arbitrary bytes to the update feed's reader: as a whole feed (whose
// signature then fails, so nothing after the first line may be read), as
// the signed bytes after a signature that verifies, and as a version. Each
// must answer or refuse without crashing; a feed this target signs itself
// must read exactly as its bytes read on their own; what is accepted is a
// version with a download page on HTTPS.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QString>

#include "Varnel/Platform/UpdateFeed.h"

namespace {

EVP_PKEY* signingKey() {
    static EVP_PKEY* key = [] {
        unsigned char seed[32];
        for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
        return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    }();
    return key;
}

QByteArray publicKey() {
    QByteArray raw(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(signingKey(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QByteArray signature(const QByteArray& message) {
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, signingKey());
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(context);
    return signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel;
    static const QByteArray key = publicKey();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Unsigned by this key: refused, whatever follows the first line.
    const auto whole = UpdateFeed::read(bytes, key);
    if (std::holds_alternative<UpdateItem>(whole) && !bytes.startsWith("ed25519 ")) std::abort();

    // Signed: read as the bytes alone read.
    const auto alone = UpdateFeed::item(bytes);
    if (bytes.size() <= UpdateFeed::largestFeed - 200) {
        const QByteArray feed = QByteArrayLiteral("ed25519 ") + signature(bytes).toBase64() + '\n' + bytes;
        const auto signedFeed = UpdateFeed::read(feed, key);
        if (signedFeed.index() != alone.index()) std::abort();
        if (const auto* item = std::get_if<UpdateItem>(&signedFeed)) {
            if (!(*item == std::get<UpdateItem>(alone))) std::abort();
        }
    }
    if (const auto* item = std::get_if<UpdateItem>(&alone)) {
        if (!UpdateFeed::version(item->version) || item->page.scheme() != QLatin1String("https")) std::abort();
    }
    (void)UpdateFeed::version(QString::fromUtf8(bytes));
    return 0;
}
