/*
 * Turns the bytes of an update feed into an UpdateItem, or into a phrase saying why they were
 * refused. read is the entry point for a whole feed: it checks the size, splits at the first line
 * break, decodes the signature and calls verify, and only then lets item parse the JSON. That
 * order keeps unsigned bytes away from the JSON parser. version and later work on number lists, so
 * versions compare by value and not as text.
 */
#include "Varnel/Platform/UpdateFeed.h"

#include <openssl/evp.h>

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace varnel::UpdateFeed {
namespace {

constexpr int signatureBytes = 64;
const QByteArray signaturePrefix = QByteArrayLiteral("ed25519 ");

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<std::vector<uint32_t>> version(const QString& text) {
    std::vector<uint32_t> numbers;
    const QStringList parts = text.split(QLatin1Char('.'));
    // Empty text splits into one empty part, so it passes here and is refused in the loop, as is
    // "1..2".
    if (parts.size() > 4) return std::nullopt;
    for (const QString& part : parts) {
        // Nine digits reach at most 999999999, which fits uint32_t, so the sum below can't
        // overflow.
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        uint32_t number = 0;
        for (const QChar c : part) {
            // ASCII digits only: QChar::isDigit takes other scripts' digits too.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
            number = number * 10 + uint32_t(c.unicode() - '0');
        }
        numbers.push_back(number);
    }
    return numbers;
}

bool later(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const uint32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        // The first difference decides: 1.10 is later than 1.9 because 10 > 9. Equal versions fall
        // through to false.
        if (x != y) return x > y;
    }
    return false;
}

bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
    // The key size must be checked first, because OpenSSL is told to read keyBytes bytes from the
    // pointer whatever the array holds.
    if (publicKey.size() != keyBytes || signature.size() != signatureBytes) return false;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), keyBytes));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; the message must then
    // go through the one-shot EVP_DigestVerify, not through update calls.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature; 0 and negative values are both failures.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

std::variant<UpdateItem, QString> item(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("is not a JSON object");
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue notes = object.value(QLatin1String("notes"));
    const QJsonValue page = object.value(QLatin1String("page"));
    // The local `version` hides the function of that name, hence the qualified call.
    if (!version.isString() || !UpdateFeed::version(version.toString()))
        return QStringLiteral("names a version that is not a version");
    if (!notes.isString()) return QStringLiteral("has no release notes");
    // A page that isn't a string becomes an empty URL here and is refused by the isString check
    // below.
    const QUrl url(page.toString(), QUrl::StrictMode);
    if (!page.isString() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QStringLiteral("has no download page on HTTPS");
    return UpdateItem{version.toString(), notes.toString(), url};
}

std::variant<UpdateItem, QString> read(const QByteArray& feed, const QByteArray& publicKey) {
    if (feed.size() > largestFeed) return QStringLiteral("is larger than 256 KB");
    const qsizetype lineEnd = feed.indexOf('\n');
    if (lineEnd < 0 || !feed.startsWith(signaturePrefix)) return QStringLiteral("is not signed");
    // The prefix holds no line break, so lineEnd is at least 8 and the length can't go negative. A
    // stray character, such as the '\r' of a CRLF line end, makes the decoding fail.
    const auto decoded = QByteArray::fromBase64Encoding(feed.mid(signaturePrefix.size(), lineEnd - signaturePrefix.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The signature covers every byte after the first line break, a trailing newline included.
    const QByteArray payload = feed.mid(lineEnd + 1);
    if (!decoded || decoded.decoded.size() != signatureBytes || !verify(payload, decoded.decoded, publicKey))
        return QStringLiteral("does not carry a valid signature");
    return item(payload);
}

}  // namespace varnel::UpdateFeed
