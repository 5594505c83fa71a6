/*
 * Collects installed apps from a scan index, attaches names, icons and dates to them, and picks
 * those last opened before a cutoff. Both installed() overloads fill one Finder, whose set of
 * taken nodes keeps a node reached through several folders from being listed twice, and return its
 * sorted result. uses() takes such a list and adds what AppDates reports, falling back to the scan
 * for a missing added date. unused() then filters and orders that list without going back to the
 * index. deleteDisabledReason() stands apart and works on path text alone.
 */
#include "VarnelCore/Find/UnusedApps.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "VarnelCore/Find/AppDates.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Paths/HomePlaces.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel::UnusedApps {

namespace {

// Both extensions are in lower case because they are compared with lowercased names; an upper-case
// letter here would never match.
constexpr std::string_view bundleExtension = ".app";
constexpr std::string_view appImageExtension = ".appimage";
// Seconds from the Unix epoch to 2001-01-01 00:00 UTC, the index's epoch.
constexpr int64_t referenceDate = 978'307'200;

// The size test comes first: without it the subtraction would wrap around for a text shorter than
// the suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct Finder {
    const ScanIndex& index;
    IndexColumn<uint8_t> flags;
    IndexColumn<int64_t> totalSize;
    std::unordered_set<uint32_t> taken;
    std::vector<InstalledApp> result;

    uint8_t type(uint32_t node) const { return flags[node] & NodeFlags::typeMask; }

    // The first call for a node wins: its name and form stay, and later calls for the same node
    // change nothing. The order in which folders are visited therefore decides the form.
    void take(uint32_t node, std::string name, InstalledApp::Form form) {
        if (!taken.insert(node).second) return;
        result.push_back({node, std::move(name), index.displayPath(node), totalSize[node], form});
    }

    // The children of the folder at `path`; nothing when the scan does not
    // hold it as a folder (a symbolic link has no children in a scan).
    std::vector<uint32_t> childrenAt(const std::string& path) const {
        const auto node = index.nodeAtEitherPath(path);
        if (!node || type(*node) != NodeFlags::folder) return {};
        return index.children(*node);
    }

    // Tests `node` as a bundle, or with `appImages` as an AppImage file; a
    // plain folder is looked into once more when `lookInto` holds.
    void consider(uint32_t node, bool lookInto, bool appImages) {
        if (!index.isPresent(node)) return;
        const uint8_t nodeType = type(node);
        if (nodeType == NodeFlags::file && appImages) {
            const std::string name = index.name(node);
            if (isAppImageName(name))
                take(node, name.substr(0, name.size() - appImageExtension.size()), InstalledApp::Form::appImage);
            return;
        }
        if (nodeType != NodeFlags::folder) return;
        const std::string name = index.name(node);
        const std::string lowered = Text::lowercased(name);
        // A folder named just ".app" has 4 characters and is no bundle, since its name would be
        // empty; "a.app" has 5 and is listed as "a". Returning here also keeps the search out of
        // the bundle's own contents.
        if (Text::characterCount(name) >= 5 && endsWith(lowered, bundleExtension)) {
            take(node, name.substr(0, name.size() - bundleExtension.size()), InstalledApp::Form::bundle);
            return;
        }
        if (!lookInto) return;
        // Passing false ends the descent after one level: from Applications, Tools/Edit.app is
        // found but Tools/More/Edit.app is not.
        for (uint32_t child : index.children(node)) consider(child, false, appImages);
    }

    // Every present folder in the folder at `path`, as an app of `form`.
    void foldersIn(const std::string& path, InstalledApp::Form form) {
        for (uint32_t child : childrenAt(path))
            if (type(child) == NodeFlags::folder && index.isPresent(child)) take(child, index.name(child), form);
    }

    // Moves the list out, so it must be the last call on a Finder.
    std::vector<InstalledApp> sorted() {
        std::stable_sort(result.begin(), result.end(), [](const InstalledApp& a, const InstalledApp& b) {
            return Text::localizedStandardCompare(a.name, b.name) < 0;
        });
        return std::move(result);
    }
};

// True only for something inside `folder`, not the folder itself. With "/a/app", "/a/app/x"
// passes, "/a/app/" is too short, and "/a/apps/x" fails because byte 6 is not a slash.
bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

bool isAppImageName(std::string_view name) {
    // No letter outside ASCII lowers into the suffix, so the name's own last
    // bytes are the extension.
    return name.size() > appImageExtension.size() && endsWith(Text::lowercased(name), appImageExtension);
}

std::vector<InstalledApp> installed(const ScanIndex& index, const std::vector<std::string>& folders) {
    Finder finder{index, index.flags(), index.totalSize(), {}, {}};
    for (const std::string& folder : folders) {
        // The path as given, else its data-volume form, else its display form.
        const auto node = index.nodeAtEitherPath(folder);
        if (!node) continue;
        for (uint32_t child : index.children(*node)) finder.consider(child, true, false);
    }
    return finder.sorted();
}

std::vector<InstalledApp> installed(const ScanIndex& index, const HomePlaces& places, const std::string& root) {
    Finder finder{index, index.flags(), index.totalSize(), {}, {}};
    for (uint32_t child : finder.childrenAt(root + "/Applications")) finder.consider(child, true, false);
    for (uint32_t child : finder.childrenAt(places.home + "/Applications")) finder.consider(child, true, true);
    // Subfolders are not looked into here, unlike in the two Applications folders.
    for (uint32_t child : finder.childrenAt(places.home + "/.local/bin")) finder.consider(child, false, true);
    finder.foldersIn(root + "/var/lib/flatpak/app", InstalledApp::Form::flatpak);
    finder.foldersIn(places.data + "/flatpak/app", InstalledApp::Form::flatpak);
    finder.foldersIn(root + "/opt", InstalledApp::Form::opt);
    return finder.sorted();
}

std::vector<AppUse> uses(const ScanIndex& index, std::vector<InstalledApp> apps, const AppDates& dates) {
    const auto modified = index.modified();
    std::vector<AppUse> result;
    result.reserve(apps.size());
    for (InstalledApp& app : apps) {
        // The name is replaced first, so the date and icon lookups below receive the app under its
        // new name.
        if (auto name = dates.name(app); name && !name->empty()) app.name = std::move(*name);
        const AppDates::Dates read = dates.dates(app);
        std::optional<AppUse::Date> added = read.added;
        // A stored time of 0 means the scan has no date, so `added` stays absent. Otherwise the
        // value is moved to the Unix epoch: 86400 becomes 978393600, which is 2001-01-02 00:00
        // UTC.
        if (!added && app.id < index.count() && modified[app.id] != 0)
            added = AppUse::Date(std::chrono::seconds(referenceDate + int64_t(modified[app.id])));
        std::string icon = dates.icon(app).value_or(std::string());
        // The app is moved from here, so everything read from it must come before.
        result.push_back({std::move(app), read.lastOpened, added, std::move(icon)});
    }
    std::stable_sort(result.begin(), result.end(), [](const AppUse& a, const AppUse& b) {
        return Text::localizedStandardCompare(a.app.name, b.app.name) < 0;
    });
    return result;
}

std::vector<AppUse> unused(const std::vector<AppUse>& uses, std::chrono::system_clock::time_point cutoff) {
    std::vector<AppUse> result;
    for (const AppUse& use : uses)
        if (isUnused(use.opened, use.added, cutoff)) result.push_back(use);
    // Every unused app has a last-opened date.
    std::stable_sort(result.begin(), result.end(),
                     [](const AppUse& a, const AppUse& b) { return *a.opened < *b.opened; });
    return result;
}

// An app opened exactly at `cutoff` still counts as used. unused() dereferences `opened` while
// sorting and relies on this returning false when there is no date.
bool isUnused(std::optional<std::chrono::system_clock::time_point> lastOpened,
              std::optional<std::chrono::system_clock::time_point> /*added*/,
              std::chrono::system_clock::time_point cutoff) {
    return lastOpened.has_value() && *lastOpened < cutoff;
}

// The returned view refers to a constant, so it outlives the paths built here. An empty `root`
// yields "/var/lib/flatpak/app"; that folder itself gets no reason, only what lies below it.
std::string_view deleteDisabledReason(std::string_view displayPath, const HomePlaces& places,
                                      const std::string& root) {
    for (const std::string& apps : {root + "/var/lib/flatpak/app", places.data + "/flatpak/app"})
        if (below(displayPath, apps)) return flatpakDeleteReason;
    return {};
}

}  // namespace varnel::UnusedApps
