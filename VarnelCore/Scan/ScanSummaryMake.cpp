// The summary of a finished scan, computed once from its index.

#include <algorithm>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Scan/ScanSummary.h"

namespace varnel {

ScanSummary ScanSummary::make(const ScanIndex& index, FullDiskAccess fullDiskAccess,
                              const std::function<std::optional<VolumeSpace>(const std::string&)>& space) {
    ScanSummary summary;
    summary.fullDiskAccess = fullDiskAccess;
    const int64_t scanned = index.totalSize()[0];
    summary.scannedBytes = scanned;
    const std::string& root = index.rootPath();
    const std::optional<VolumeSpace> volume = space(root);

    if (root == Firmlinks::dataVolume) {
        summary.target = Target::startupDisk;
        const int64_t dataUsed = volume ? volume->used : scanned;
        summary.wholeBytes = volume ? volume->containerUsed : scanned;
        const auto system = space("/");
        summary.systemVolumeBytes = system ? system->used : 0;
        summary.otherVolumesBytes = std::max<int64_t>(0, summary.wholeBytes - summary.systemVolumeBytes - dataUsed);
        summary.unaccountedBytes = std::max<int64_t>(0, dataUsed - scanned);
    } else if (volume && volume->mountPoint == root) {
        summary.target = Target::volume;
        summary.wholeBytes = std::max(scanned, volume->used);
        summary.unaccountedBytes = std::max<int64_t>(0, volume->used - scanned);
    } else {
        summary.target = Target::folder;
        summary.wholeBytes = scanned;
    }

    for (const Unreadable& record : index.unreadable()) {
        if (record.code == 1 || record.code == Unreadable::skippedCode) ++summary.needsFullDiskAccess;
        else if (record.code == 13) ++summary.needsAdministrator;
        else ++summary.otherErrors;
    }

    // Every present node once. An index opened as one tree with nothing
    // removed holds exactly its present nodes, so the columns are read in
    // order; after removals, the child chains from the root skip them.
    std::array<int64_t, 6> kinds{};
    const auto firstChild = index.firstChild();
    const auto nextSibling = index.nextSibling();
    const auto flags = index.flags();
    const auto size = index.size();
    const auto logical = index.logical();
    const auto category = index.category();
    auto count = [&](uint32_t node) {
        const uint8_t f = flags[node];
        if ((f & NodeFlags::typeMask) == NodeFlags::file) kinds[category[node] % 6] += size[node];
        if (f & NodeFlags::cloudOnly) {
            ++summary.cloudOnlyItems;
            summary.cloudOnlyBytes += logical[node];
        }
    };
    const uint8_t* const flagBytes = flags.data();
    const auto nodes = uint32_t(index.count());
    bool anyRemoved = false;
    for (uint32_t node = 0; node < nodes && !anyRemoved; ++node) anyRemoved = (flagBytes[node] & NodeFlags::removed) != 0;
    if (!anyRemoved) {
        for (uint32_t node = 0; node < nodes; ++node) count(node);
    } else {
        std::vector<uint32_t> stack{0};
        while (!stack.empty()) {
            uint32_t node = stack.back();
            stack.pop_back();
            count(node);
            for (uint32_t child = firstChild[node]; child != ScanIndex::none; child = nextSibling[child])
                stack.push_back(child);
        }
    }
    summary.kindBytes = kinds;
    return summary;
}

}  // namespace varnel
