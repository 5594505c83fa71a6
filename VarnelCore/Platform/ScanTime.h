#pragma once
// Times in scan data: a u32 of whole seconds since 2001-01-01 00:00 UTC, in
// the walk's parts, streamed chunks and the index's `modified` column.
//
// Three values are not plain dates:
//   0            no date: the listing gave none
//   1            some time before 2001 (or in its first two seconds): the
//                earliest value a date can hold, so that it still sorts
//                before every later date and passes "modified before" filters
//   0xFFFFFFFF   2137-02-07 06:28:15 UTC or later
// A reader shows 1 as "before 2001" and 0xFFFFFFFF as a date past the range,
// never as the instants they would otherwise name.

#include <cstdint>

namespace varnel {

// Seconds from the Unix epoch to 2001-01-01 00:00 UTC, the epoch of scan data.
inline constexpr int64_t referenceEpoch = 978307200;

namespace ScanTime {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t beforeRange = 1;
inline constexpr uint32_t pastRange = 0xFFFFFFFF;

// Whether a stored time stands for some time before 2001.
constexpr bool isBeforeRange(uint32_t stored) { return stored == beforeRange; }
// Whether a stored time stands for some time at or after its last second.
constexpr bool isPastRange(uint32_t stored) { return stored == pastRange; }
// The Unix seconds of a stored date, exact for every value but the three above.
constexpr int64_t unixSeconds(uint32_t stored) { return referenceEpoch + int64_t(stored); }
}  // namespace ScanTime

// Unix seconds as scan time: up to 2001-01-01 00:00:01 gives ScanTime::beforeRange,
// from the last second of the range on ScanTime::pastRange; never ScanTime::none.
inline constexpr uint32_t scanTime(int64_t unixSeconds) {
    if (unixSeconds <= referenceEpoch + ScanTime::beforeRange) return ScanTime::beforeRange;
    const int64_t t = unixSeconds - referenceEpoch;
    return t >= int64_t(ScanTime::pastRange) ? ScanTime::pastRange : uint32_t(t);
}

}  // namespace varnel
