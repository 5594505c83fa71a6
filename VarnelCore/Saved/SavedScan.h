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
    // The check of the names array of the index file the record was written
    // with (IndexFormat::ArrayCheck), and the counts of that file it holds
    // for: an index of other counts (written anew, and the record not yet)
    // reads unchecked, as does every index of a record without it.
    struct NamesCheck {
        int64_t nodes = 0;
        int64_t bytes = 0;
        uint64_t sum = 0;
        bool operator==(const NamesCheck&) const = default;
    };
    std::optional<NamesCheck> namesCheck;
    // The same check of the file's allocated and logical sizes
    // (ScanIndex::sizesCheck), for a file of `nodes` nodes, held as the names
    // check is.
    struct SizesCheck {
        int64_t nodes = 0;
        uint64_t sum = 0;
        bool operator==(const SizesCheck&) const = default;
    };
    std::optional<SizesCheck> sizesCheck;
    // The same check of the other columns that any value passes
    // (ScanIndex::columnsCheck: dates, owners, flags and kinds), held as the
    // names check is; a record written before it was kept has none.
    std::optional<SizesCheck> columnsCheck;

    bool operator==(const SavedScan&) const = default;

    // The longest record text read. The longest this program writes holds
    // five texts of at most PATH_MAX bytes, each byte written in at most 9
    // (a control byte as "\u00XX", and as "%XX" again when its text is not
    // UTF-8), under 190 KiB with the summary; anything longer is not a
    // record, and reading it would only keep its readers waiting.
    static constexpr size_t longestRecord = 256 * 1024;
};

// Text that is not valid UTF-8 (paths and volume names are bytes) is written
// with U+FFFD in place of the bad bytes, as readers that know only the plain
// members expect, and byte for byte, percent-encoded, in a member of the same
// name followed by "Bytes" ("rootPathBytes"). Dates outside the years 0000 to
// 9999 are written as the nearest date inside them.
std::string toJSON(const SavedScan& scan);

// Absent when the text is longer than longestRecord or not one JSON object,
// a required member is missing or of the wrong JSON type, a "...Bytes"
// member is not a string of percent-encoded bytes, a path (or the volume
// name) has PATH_MAX bytes or more, more than the system takes (the volume
// identity, 64 more), "items"
// or a summary figure does not fit 64 bits, "id" is not UUID text (36
// characters, hex digits of either case), or a date is not
// "YYYY-MM-DDTHH:MM:SSZ" (a fraction of a second before the Z is accepted
// and dropped; offsets other than Z are not). "volumeUUID" and "volumeName"
// may be missing or null; unknown members are ignored. A text is taken from
// its "...Bytes" member when there is one. Absent too when its "check" (which
// every record written now has) is not the check of what it says, or its
// "namesCheck" is not {"bytes", "nodes": counts; "sum": 16 hex digits}, or
// its "sizesCheck" or "columnsCheck" not {"nodes": a count; "sum": 16 hex
// digits}.
std::optional<SavedScan> fromJSON(std::string_view text);

}  // namespace varnel
