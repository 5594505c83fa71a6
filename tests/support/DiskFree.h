#pragma once
// df's figures for the file system that holds a path: the oracle of every
// free-space figure the program shows or compares. Other work on the same
// disk changes them at any moment, so a reading is taken between two df
// runs that agree, and taken again while it disagrees with them.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "VarnelCore/Volume/VolumeSpace.h"

namespace varnel::test {

struct DiskFree {
    int64_t used = 0;       // bytes, df's "Used"
    int64_t available = 0;  // bytes, df's "Avail": what the user may still write
    bool operator==(const DiskFree&) const = default;
};

// df -B1 of the file system holding `path` (a path without single quotes);
// absent when df cannot tell.
inline std::optional<DiskFree> diskFree(const std::string& path) {
    FILE* pipe = ::popen(("df -B1 --output=used,avail '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    std::istringstream lines(out);
    std::string header, values;
    if (!std::getline(lines, header) || !std::getline(lines, values)) return std::nullopt;
    DiskFree free;
    std::istringstream fields(values);
    if (!(fields >> free.used >> free.available)) return std::nullopt;
    return free;
}

// Calls `read` between two df readings of `path` until the readings agree
// with each other and `agrees(df, value)` holds (at most 50 tries: other
// work changes the disk at any moment, even between two agreeing df runs);
// the last df figures and what `read` gave then, for the caller to check,
// or nothing when df cannot tell.
template <typename Read, typename Agrees>
auto quietDiskFree(const std::string& path, Read read, Agrees agrees)
    -> std::optional<std::pair<DiskFree, decltype(read())>> {
    std::optional<std::pair<DiskFree, decltype(read())>> last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::optional<DiskFree> before = diskFree(path);
        if (!before) return last;
        auto value = read();
        const bool steady = diskFree(path) == before;
        last.emplace(*before, std::move(value));
        if (steady && agrees(last->first, last->second)) break;
    }
    return last;
}

// How far a reading may stray from df's when no quiet moment came: a
// thousandth of what the user can fill. What other work writes between two
// calls stays well below it; the root reserve that free space must leave
// out is 5 % on ext4 by default, fifty times as much.
inline double diskFreeSlack(const DiskFree& df) { return double(df.used + df.available) / 1000; }

// Expects the space `read` gives for each of `paths` (read between quiet
// df runs) to be df's: used bytes as df's Used, capacity - used as its
// Avail. Paths df or `read` cannot tell about are passed over; returns how
// many were compared.
template <typename Read>
int expectSpaceAsDf(const std::vector<std::string>& paths, Read read) {
    int compared = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto reading = quietDiskFree(
            path, [&] { return std::optional<VolumeSpace>(read(path)); },
            [](const DiskFree& df, const std::optional<VolumeSpace>& space) {
                return space && space->used == df.used && space->capacity - space->used == df.available;
            });
        if (!reading || !reading->second) continue;
        const auto& [df, space] = *reading;
        EXPECT_NEAR(double(space->used), double(df.used), diskFreeSlack(df));
        EXPECT_NEAR(double(space->capacity - space->used), double(df.available), diskFreeSlack(df));
        ++compared;
    }
    return compared;
}

}  // namespace varnel::test
