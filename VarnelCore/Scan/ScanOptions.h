#pragma once
// What a scan is asked to do and what it reports while it runs.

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

}  // namespace varnel
