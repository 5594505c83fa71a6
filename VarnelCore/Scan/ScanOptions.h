#pragma once
// What a scan is asked to do, what it reports while it runs, and its root as
// the index builder takes it.

#include <cstdint>
#include <set>
#include <string>

#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Volume/FullDiskAccess.h"

namespace varnel {

class LiveRecorder;

struct ScanOptions {
    int threads = 1;                        // below 1 counts as 1
    std::set<std::string> skippedFolders;   // recorded but not entered; exact path match
    KindContext parentContext = KindContext::none;
    LiveRecorder* live = nullptr;           // absent when nobody watches; must outlive the scan

    ScanOptions() = default;
    // All processors; the consent folders skipped unless Full Disk Access is granted.
    static ScanOptions standard(const std::string& root, const std::string& home, FullDiskAccess fullDiskAccess,
                                const Firmlinks& firmlinks);
    ScanOptions(int threads, std::set<std::string> skippedFolders, KindContext parentContext)
        : threads(threads), skippedFolders(std::move(skippedFolders)), parentContext(parentContext) {}
};

struct ScanProgress {
    int64_t items = 0;   // entries recorded so far
    int64_t bytes = 0;   // their allocated bytes
    std::string folder;  // the current-folder text
    bool operator==(const ScanProgress&) const = default;
};

struct RootInfo {
    std::string path;
    std::string displayPath;
    std::string name;      // last path component
    uint8_t category = 0;  // Kind raw value of the root's context
    // The root folder's own blocks: it is no row of the walk, so node 0
    // carries them and a scan's total equals `du` of the same tree.
    int64_t allocated = 0;
    int64_t logical = 0;
    bool operator==(const RootInfo&) const = default;
};

}  // namespace varnel
