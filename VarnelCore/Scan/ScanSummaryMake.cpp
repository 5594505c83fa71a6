// The summary of a finished scan, computed once from its index.

#include <algorithm>
#include <cerrno>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Index/ThreadPool.h"
#include "VarnelCore/Scan/ScanSummary.h"

namespace varnel {

ScanSummary::Target ScanSummary::targetOf(const std::string& root, const std::optional<VolumeSpace>& volume) {
    if (root == Firmlinks::dataVolume) return Target::startupDisk;
    if (volume && volume->mountPoint == root) return Target::volume;
    return Target::folder;
}

ScanSummary ScanSummary::make(const ScanIndex& index, FullDiskAccess fullDiskAccess,
                              const std::function<std::optional<VolumeSpace>(const std::string&)>& space) {
    ScanSummary summary;
    summary.fullDiskAccess = fullDiskAccess;
    const int64_t scanned = index.totalSize()[0];
    summary.scannedBytes = scanned;
    const std::string& root = index.rootPath();
    const std::optional<VolumeSpace> volume = space(root);

    summary.target = targetOf(root, volume);
    if (summary.target == Target::startupDisk) {
        const int64_t dataUsed = volume ? volume->used : scanned;
        // The whole disk is its one file system, so no other volume shares
        // it: `otherVolumesBytes` stays 0.
        summary.wholeBytes = dataUsed;
        // The system volume counts apart only when it is not the data volume
        // itself: on Linux "/" is both, and its bytes are the scan's.
        const auto system = space("/");
        const bool apart = system && (!volume || system->mountPoint != volume->mountPoint);
        summary.systemVolumeBytes = apart ? system->used : 0;
        summary.unaccountedBytes = std::max<int64_t>(0, dataUsed - scanned);
    } else if (summary.target == Target::volume) {
        summary.wholeBytes = std::max(scanned, volume->used);
        summary.unaccountedBytes = std::max<int64_t>(0, volume->used - scanned);
    } else {
        summary.target = Target::folder;
        summary.wholeBytes = scanned;
    }

    for (const Unreadable& record : index.unreadable()) {
        if (record.code == EPERM || record.code == Unreadable::skippedCode) ++summary.needsFullDiskAccess;
        else if (record.code == EACCES) ++summary.needsAdministrator;
        else ++summary.otherErrors;
    }

    // Every present node once. An index opened as one tree with nothing
    // removed holds exactly its present nodes, so the columns are read in
    // order, in ranges side by side; after removals, the child chains from
    // the root skip them.
    const auto firstChild = index.firstChild();
    const auto nextSibling = index.nextSibling();
    const auto flags = index.flags();
    const auto size = index.size();
    const auto logical = index.logical();
    const auto category = index.category();
    struct Counts {
        std::array<int64_t, kindCount> kinds{};
        int64_t cloudOnlyItems = 0, cloudOnlyBytes = 0;
        bool removed = false;
    };
    auto count = [&](Counts& counts, uint32_t node) {
        const uint8_t f = flags[node];
        if ((f & NodeFlags::typeMask) == NodeFlags::file) counts.kinds[category[node] % kindCount] += size[node];
        if (f & NodeFlags::cloudOnly) {
            ++counts.cloudOnlyItems;
            counts.cloudOnlyBytes += logical[node];
        }
    };
    const auto nodes = uint32_t(index.count());
    const size_t ranges = ThreadPool::forNodes(nodes, 8);
    std::vector<Counts> parts(ranges);
    ThreadPool::run(ranges, ranges, [&](size_t r) {
        Counts& part = parts[r];
        const auto from = uint32_t(uint64_t(nodes) * r / ranges), to = uint32_t(uint64_t(nodes) * (r + 1) / ranges);
        for (uint32_t node = from; node < to && !part.removed; ++node) {
            part.removed = (flags[node] & NodeFlags::removed) != 0;
            count(part, node);
        }
    });
    Counts total;
    if (std::none_of(parts.begin(), parts.end(), [](const Counts& part) { return part.removed; })) {
        for (const Counts& part : parts) {
            for (size_t k = 0; k < total.kinds.size(); ++k) total.kinds[k] += part.kinds[k];
            total.cloudOnlyItems += part.cloudOnlyItems;
            total.cloudOnlyBytes += part.cloudOnlyBytes;
        }
    } else {
        // Chain steps are counted over the whole walk, which a tree cannot
        // take past the node count.
        std::vector<uint32_t> stack{0};
        int64_t steps = 0;
        while (!stack.empty()) {
            uint32_t node = stack.back();
            stack.pop_back();
            count(total, node);
            for (uint32_t child = firstChild[node]; child < nodes && steps < nodes; child = nextSibling[child], ++steps)
                stack.push_back(child);
        }
    }
    summary.kindBytes = total.kinds;
    summary.cloudOnlyItems = total.cloudOnlyItems;
    summary.cloudOnlyBytes = total.cloudOnlyBytes;
    return summary;
}

}  // namespace varnel
