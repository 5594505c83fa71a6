#include "VarnelCore/Live/LiveLedger.h"

#include <algorithm>

namespace varnel {

LiveLedger::LiveLedger(LiveLimits limits) : limits_(limits) {
    limits_.folders = std::clamp<uint32_t>(limits_.folders, 1, fileBit);
    limits_.files = std::min<uint32_t>(limits_.files, 0x3FFFFFFF);
    limits_.names = std::min<uint64_t>(limits_.names, uint64_t(1) << 32);
    limits_.folded = std::min<uint32_t>(limits_.folded, fileBit);
    recordedRows_.push_back(0);
}

std::optional<uint32_t> LiveLedger::handOutFolded(size_t count, uint32_t into) {
    if (count == 0) return nextFolded_;
    const uint32_t handedOut = nextFolded_ - foldedBase;
    if (count > size_t(limits_.folded - handedOut)) return std::nullopt;
    // Runs into the same folder share one entry: a run covers every id up to
    // the next run's start.
    if (foldedInto_.empty() || foldedInto_.back() != into) {
        foldedFirst_.push_back(nextFolded_);
        foldedInto_.push_back(into);
    }
    const uint32_t first = nextFolded_;
    nextFolded_ += uint32_t(count);
    recordedFolded_.resize(nextFolded_ - foldedBase, 0);
    return first;
}

LiveLedger::Decision LiveLedger::decide(uint32_t pos, size_t folders, size_t nameBytes, size_t files) {
    Decision d;
    if (pos & fileBit) return d;  // lost ids, "no folder" and the map-only ids

    if (pos >= foldedBase) {
        // A folder that got no row: its bytes go to its nearest kept ancestor,
        // which waits for its child folders as it waited for it.
        if (pos >= nextFolded_ || recordedFolded_[pos - foldedBase]) return d;  // never handed out, or twice
        auto run = std::upper_bound(foldedFirst_.begin(), foldedFirst_.end(), pos);
        if (run == foldedFirst_.begin()) return d;
        recordedFolded_[pos - foldedBase] = 1;
        d.target = Decision::Target::folded;
        d.folder = foldedInto_[size_t(run - foldedFirst_.begin()) - 1];
        if (auto folded = handOutFolded(folders, d.folder)) {
            d.first = *folded;
            d.waitFor = uint32_t(folders);
        }
        return d;
    }

    if (pos >= rows_ || recordedRows_[pos]) return d;
    recordedRows_[pos] = 1;
    d.target = Decision::Target::row;
    d.folder = pos;

    const uint32_t top = rows_;
    const bool namesFit = names_ + nameBytes <= limits_.names;
    d.rows = namesFit && folders <= size_t(limits_.folders - top);
    const bool keepFiles = namesFit && files > 0 && fileRows_ < limits_.files;
    d.names = (d.rows && folders > 0) || keepFiles;
    if (d.names) names_ += nameBytes;
    // A big file without room for its row still counts, as its folder's own bytes.
    d.files = keepFiles ? uint32_t(std::min<size_t>(files, limits_.files - fileRows_)) : 0;
    fileRows_ += d.files;

    if (d.rows) {
        d.first = top;
        d.waitFor = uint32_t(folders);
        rows_ += uint32_t(folders);
        recordedRows_.resize(rows_, 0);
    } else if (auto folded = handOutFolded(folders, pos)) {
        d.first = *folded;
        d.waitFor = uint32_t(folders);
    }
    return d;
}

}  // namespace varnel
