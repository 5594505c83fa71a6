#pragma once
// The installed apps inside a finished scan, and the rule that decides which
// of them count as unused. The dates come from AppDates, read by the caller.
//
// Threading: stateless; installed() only reads the index and may run on any
// thread (the application calls it off the main thread, once per index).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class ScanIndex;

struct InstalledApp {
    uint32_t id = 0;    // the bundle's node in the scan index
    std::string name;   // the bundle's name without ".app"
    std::string path;   // the display path
    int64_t bytes = 0;  // totalSize of the bundle
    bool operator==(const InstalledApp&) const = default;
};

namespace UnusedApps {

// App bundles (folders whose name of 5 or more characters ends in ".app",
// any case) that are children of the given folders or of their plain
// subfolders, never deeper and never inside another bundle. Folders the scan
// does not hold add nothing; a bundle reached twice is listed once; removed
// items are left out. Sorted by name in the file manager's order, equal names
// in the order found.
std::vector<InstalledApp> installed(const ScanIndex& index, const std::vector<std::string>& folders);

// An app is unused when it was last opened strictly before `cutoff`. When the
// system keeps no record of its last use the app is never unused, whatever
// the date it was added: absent access times must not make an app used every
// day look abandoned. `added` is what the user is shown in its place.
bool isUnused(std::optional<std::chrono::system_clock::time_point> lastOpened,
              std::optional<std::chrono::system_clock::time_point> added,
              std::chrono::system_clock::time_point cutoff);

}  // namespace UnusedApps
}  // namespace varnel
