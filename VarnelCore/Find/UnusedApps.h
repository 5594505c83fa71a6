#pragma once
// The installed apps inside a finished scan, their names and dates, and the
// rule that decides which of them count as unused. The dates come from an
// AppDates, the system's or a fake one.
//
// Threading: stateless; every function only reads the index (and, through
// the AppDates, the file system) and may run on any thread. The application
// calls installed() and uses() off the main thread, once per index, and
// unused() whenever the span changes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VarnelCore/Find/InstalledApp.h"

namespace varnel {

class AppDates;
class ScanIndex;
struct HomePlaces;

// One installed app with what is known of its use.
struct AppUse {
    using Date = std::chrono::system_clock::time_point;
    InstalledApp app;
    std::optional<Date> opened;  // last opened; absent when the system cannot tell
    std::optional<Date> added;   // when it was added, else its modification time in the scan
    // The icon its desktop entry names: a theme name or an absolute path;
    // empty when there is none.
    std::string icon;
    bool operator==(const AppUse&) const = default;
};

namespace UnusedApps {

// App bundles (folders whose name of 5 or more characters ends in ".app",
// any case) that are children of the given folders or of their plain
// subfolders, never deeper and never inside another bundle. Folders the scan
// does not hold add nothing; a bundle reached twice is listed once; removed
// items are left out. Sorted by name in the file manager's order, equal names
// in the order found.
std::vector<InstalledApp> installed(const ScanIndex& index, const std::vector<std::string>& folders);

// Whether a file of this name is an AppImage: *.AppImage in any case, with
// a name before the extension.
bool isAppImageName(std::string_view name);

// Every installed app of the person whose places are given and of the system
// under `root` ("" for the running system), each node once, sorted by name
// as above:
//   - bundles in root/Applications and home/Applications, as above;
//   - AppImages: files named *.AppImage (any case, a name before it) in
//     home/Applications, its plain subfolders and home/.local/bin, named
//     without the extension;
//   - Flatpak apps: the folders in root/var/lib/flatpak/app and in
//     data/flatpak/app, named by their id until uses() reads their names;
//   - the folders directly in root/opt, named as they are.
// Only present folders and files count, never a symbolic link: nothing is
// followed out of the scan.
std::vector<InstalledApp> installed(const ScanIndex& index, const HomePlaces& places, const std::string& root);

// The apps with the names, icons and dates `dates` gives: a name the system
// keeps replaces the one from the scan; a missing added date is the app node's
// modification time in the scan (none when the scan has no date either).
// Sorted by name again, since names may have changed.
std::vector<AppUse> uses(const ScanIndex& index, std::vector<InstalledApp> apps, const AppDates& dates);

// The unused apps among `uses` for `cutoff` (isUnused), oldest last use
// first; equal dates keep their order.
std::vector<AppUse> unused(const std::vector<AppUse>& uses, std::chrono::system_clock::time_point cutoff);

// An app is unused when it was last opened strictly before `cutoff`. When the
// system keeps no record of its last use the app is never unused, whatever
// the date it was added: absent access times must not make an app used every
// day look abandoned. `added` is what the user is shown in its place.
bool isUnused(std::optional<std::chrono::system_clock::time_point> lastOpened,
              std::optional<std::chrono::system_clock::time_point> added,
              std::chrono::system_clock::time_point cutoff);

// Why the delete actions of the item at `displayPath` are disabled, or
// empty when they are not: a Flatpak app, or anything inside one, of the
// system installation under `root` or of the person's own.
std::string_view deleteDisabledReason(std::string_view displayPath, const HomePlaces& places,
                                      const std::string& root);

}  // namespace UnusedApps
}  // namespace varnel
