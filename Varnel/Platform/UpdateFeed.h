#pragma once
// The signed update feed: what the update checker fetches over HTTPS and
// reads here. Pure functions; any thread.
//
// The feed is one text: a first line "ed25519 " + the Base64 form of an
// Ed25519 signature (64 bytes), a line break, and then the signed bytes,
// a JSON object:
//
//   {"version": "1.4.2", "notes": "What is new, as plain text.",
//    "page": "https://example.org/varnel/download"}
//
// Nothing after the first line is looked at before the signature over it
// verifies with the build's public key (32 raw bytes). Then the object must
// hold a version made of one to four dot-separated numbers (each at most
// nine digits, nothing else), release notes as text, and a download page
// of the "https" scheme. A feed larger than `largestFeed` is refused
// unread.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace varnel {

// An update the feed offers.
struct UpdateItem {
    QString version;  // the display version, as the feed gives it
    QString notes;    // release notes, plain text
    QUrl page;        // where the new version is downloaded

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

namespace UpdateFeed {

inline constexpr qint64 largestFeed = 256 * 1024;
// The public key's size, raw.
inline constexpr int keyBytes = 32;

// A version's numbers; none when `text` is not a version.
std::optional<std::vector<uint32_t>> version(const QString& text);
// Whether version `a` is later than `b` (missing trailing numbers count as
// 0, so 1.2 and 1.2.0 are the same version).
bool later(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// Whether `signature` is a valid Ed25519 signature of `message` under the
// raw public key `publicKey` (OpenSSL).
bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

// The item of the signed bytes (already verified); else why not, as a
// lower-case phrase that follows "the update feed " in a sentence.
std::variant<UpdateItem, QString> item(const QByteArray& payload);

// Verifies and reads a whole feed; else why it was refused (as for item).
std::variant<UpdateItem, QString> read(const QByteArray& feed, const QByteArray& publicKey);

}  // namespace UpdateFeed
}  // namespace varnel
