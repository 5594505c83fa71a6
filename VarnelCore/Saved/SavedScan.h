#pragma once
// The metadata of one saved scan and its JSON file: members sorted by name at
// every level, pretty-printed, dates in UTC as "YYYY-MM-DDTHH:MM:SSZ". A plain
// value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VarnelCore/Scan/ScanSummary.h"

namespace varnel {

struct SavedScan {
    std::string id;           // upper-case UUID text; the base name of the scan's files
    std::string rootPath;     // ScanTarget::rootPath
    std::string displayPath;  // the root as users see it
    std::optional<std::string> volumeUUID;
    std::optional<std::string> volumeName;
    std::string pathInVolume;
    int64_t scanned = 0;  // seconds since 1970-01-01 UTC: when the full scan was saved
    int64_t updated = 0;  // seconds since 1970-01-01 UTC: the full scan or the latest folder rescan
    bool asAdministrator = false;
    int64_t items = 0;  // items below the root
    ScanSummary summary;

    bool operator==(const SavedScan&) const = default;
};

// Text that is not valid UTF-8 is written with U+FFFD in place of the bad
// bytes. Dates outside the years 0000 to 9999 are written as the nearest
// date inside them.
std::string toJSON(const SavedScan& scan);

// Absent when the text is not one JSON object, a required member is missing
// or of the wrong JSON type, "items" or a summary figure does not fit 64 bits,
// "id" is not UUID text (36 characters, hex digits of either case), or a date
// is not "YYYY-MM-DDTHH:MM:SSZ" (a fraction of a second before the Z is
// accepted and dropped; offsets other than Z are not). "volumeUUID" and
// "volumeName" may be missing or null; unknown members are ignored.
std::optional<SavedScan> fromJSON(std::string_view text);

}  // namespace varnel
