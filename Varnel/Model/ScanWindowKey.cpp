/*
 * Equality and hash both branch on whether a volume UUID is present, so keys that compare equal
 * also hash equal; a change to one needs the matching change in the other. The text written by
 * encoded is read back by decoded, by field name.
 */
#include "Varnel/Model/ScanWindowKey.h"

#include <functional>

#include <QList>

namespace varnel {

bool ScanWindowKey::operator==(const ScanWindowKey& other) const {
    if (volumeUUID) return other.volumeUUID == volumeUUID && other.pathInVolume == pathInVolume;
    return !other.volumeUUID && other.rootPath == rootPath;
}

size_t ScanWindowKeyHash::operator()(const ScanWindowKey& key) const {
    const std::hash<std::string> hash;
    // rootPath stays out of this hash, because equal keys with a UUID may differ in it.
    if (key.volumeUUID) return hash(*key.volumeUUID) * 31 + hash(key.pathInVolume) + 1;
    return hash(key.rootPath);
}

namespace {
QByteArray field(const char* name, const std::string& value) {
    return QByteArray(name) + '=' + QByteArray::fromStdString(value).toPercentEncoding();
}
}  // namespace

QByteArray ScanWindowKey::encoded() const {
    QByteArray text = field("rootPath", rootPath);
    if (volumeUUID) text += '&' + field("volumeUUID", *volumeUUID);
    text += '&' + field("pathInVolume", pathInVolume);
    return text;
}

std::optional<ScanWindowKey> ScanWindowKey::decoded(const QByteArray& text) {
    std::optional<std::string> root, uuid, inVolume;
    // Splitting comes before decoding: an & or = inside a value was stored as %26 or %3D. The last
    // of a repeated field counts.
    for (const QByteArray& part : text.split('&')) {
        const qsizetype equals = part.indexOf('=');
        if (equals < 0) continue;
        const QByteArray name = part.left(equals);
        std::string value = QByteArray::fromPercentEncoding(part.mid(equals + 1)).toStdString();
        if (name == "rootPath") root = std::move(value);
        else if (name == "volumeUUID") uuid = std::move(value);
        else if (name == "pathInVolume") inVolume = std::move(value);
    }
    if (!root || !inVolume) return std::nullopt;
    return ScanWindowKey{*root, uuid, *inVolume};
}

}  // namespace varnel
