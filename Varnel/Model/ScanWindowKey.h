#pragma once
// The identity of a scan window and the value its window group is keyed by.
// Two keys are equal when both carry the same volume UUID and path in volume,
// or when neither carries a UUID and their root paths are equal; so a volume
// mounted under another path finds its window again. Paths are raw bytes. A
// plain value.

#include <cstddef>
#include <optional>
#include <string>

#include <QByteArray>

#include "VarnelCore/Saved/ScanTarget.h"

namespace varnel {

struct ScanWindowKey {
    std::string rootPath;
    std::optional<std::string> volumeUUID;
    std::string pathInVolume;  // "" for a whole volume

    static ScanWindowKey of(const ScanTarget& target) {
        return {target.rootPath, target.volumeUUID, target.pathInVolume};
    }

    bool operator==(const ScanWindowKey& other) const;

    // The stored form: "rootPath", "volumeUUID" (only when present) and
    // "pathInVolume", in this order, each "name=value" with the value
    // percent-encoded, joined by "&". Raw bytes survive. Decoding fails (gives
    // nothing) without "rootPath" or "pathInVolume".
    QByteArray encoded() const;
    static std::optional<ScanWindowKey> decoded(const QByteArray& text);
};

struct ScanWindowKeyHash {
    size_t operator()(const ScanWindowKey& key) const;
};

}  // namespace varnel
