/*
 * Fills a LiveReport from plain strings and numbers in one call, keeping folders in the given
 * order because their ids follow it.
 */
#pragma once
// Building live reports by hand, the way a walker thread fills them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VarnelCore/Live/LiveTree.h"

namespace varnel::test {

struct BigFile {
    std::string name;
    int64_t bytes = 0;
    uint8_t kind = 0;
};

inline LiveReport makeReport(const std::vector<std::string>& folders, const std::vector<BigFile>& files = {},
                             std::array<int64_t, 6> kindBytes = {}) {
    LiveReport report;
    for (const auto& name : folders) report.addFolder(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    // No size check here: a walk names files from LiveReport::bigFile on, so callers put smaller
    // ones into kindBytes.
    for (const auto& file : files)
        report.addFile(reinterpret_cast<const uint8_t*>(file.name.data()), file.name.size(), file.bytes, file.kind);
    report.kindBytes = kindBytes;
    return report;
}

}  // namespace varnel::test
