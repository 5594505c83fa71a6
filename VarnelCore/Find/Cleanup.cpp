#include "VarnelCore/Find/Cleanup.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel::Cleanup {

namespace {

using Action = CleanupSuggestion::Action;

constexpr std::chrono::seconds thirtyDays{2'592'000};
constexpr std::chrono::seconds ninetyDays{7'776'000};
// Each freshness walk stops here, so a huge project or download costs a
// bounded amount and then counts as stale or old.
constexpr int64_t visitLimit = 50'000;
// Seconds from the Unix epoch to 2001-01-01 00:00 UTC, the index's epoch.
constexpr double referenceDate = 978'307'200;

bool isFolder(const IndexColumn<uint8_t>& flags, uint32_t node) {
    return (flags[node] & NodeFlags::typeMask) == NodeFlags::folder;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The child chains of an index, read without a shared-pointer copy per node.
struct Chains {
    explicit Chains(const ScanIndex& index)
        : firstChild(index.firstChild()), nextSibling(index.nextSibling()), count(index.count()) {}

    // Pushes the children of `node` in chain order, so the last one is popped
    // first. `steps` counts the chain steps of one whole walk: a tree holds no
    // more nodes than the count, and a cycle (links a cut file turned to zero)
    // then ends the walk instead of costing the count once per folder.
    void push(uint32_t node, std::vector<uint32_t>& stack, int64_t& steps, uint32_t except = ScanIndex::none) const {
        for (uint32_t child = firstChild[node]; child < count && steps < count; child = nextSibling[child], ++steps)
            if (child != except) stack.push_back(child);
    }

    IndexColumn<uint32_t> firstChild;
    IndexColumn<uint32_t> nextSibling;
    int64_t count;
};

// Whether a node modified at or after `limit` lies in the subtree of `start`
// (leaving out the subtree of `except`) among the first visitLimit nodes visited.
bool hasRecent(const ScanIndex& index, const Chains& chains, uint32_t start, uint32_t limit,
               uint32_t except = ScanIndex::none) {
    const auto modified = index.modified();
    std::vector<uint32_t> stack{start};
    int64_t visited = 0, steps = 0;
    while (!stack.empty()) {
        if (visited == visitLimit) return false;
        const uint32_t node = stack.back();
        stack.pop_back();
        ++visited;
        if (modified[node] >= limit) return true;
        chains.push(node, stack, steps, except);
    }
    return false;
}

struct Entry {
    const char* id;
    const char* title;
    const char* detail;
    Action action;
    bool review;
    const char* symbol;
    const char* instruction = "";
    bool administrator = false;
    const char* command = "";
};

// In catalogue order, which is also the order of equal-sized suggestions.
// Only places a Linux machine has: the Mac's own (Xcode's products and
// simulators, ~/Library's caches, macOS installers) are none here.
enum Place : size_t {
    compilerCaches, androidEmulators, androidSystemImages, packageCaches, caches, trash, installers, systemPackages,
    nodeModules, oldDownloads, placeCount
};

constexpr std::array<Entry, placeCount> catalogue{{
    {"compiler-caches", "Compiler caches",
     "Build results ccache, sccache and Go keep to build faster. Your next builds fill them again.",
     Action::deleteItems, false, "hammer"},
    {"android-emulators", "Android emulators",
     "Emulated devices and their data. Android Studio recreates the ones you need.", Action::deleteItems, false,
     "iphone"},
    {"android-system-images", "Android system images",
     "System images for emulators. Remove the ones you don't need in Android Studio's SDK Manager.",
     Action::xcodeComponents, false, "iphone",
     "Remove system images in Android Studio \u203A Tools \u203A SDK Manager"},
    {"package-caches", "Package caches",
     "Downloaded packages pip, npm, Yarn, Cargo and Gradle keep. They download them again when needed.",
     Action::deleteItems, false, "shippingbox"},
    {"caches", "Your caches", "Apps rebuild these; some open slower the first time.", Action::deleteItems, false,
     "tray.full"},
    {"trash", "Trash", "Items you moved to the Trash. They take space until it is emptied.", Action::emptyTrash,
     false, "trash"},
    {"installers", "Installers in Downloads", ".deb, .rpm and .run files you have probably installed already.",
     Action::deleteItems, false, "burst"},
    {"system-packages", "Downloaded system packages",
     "Packages apt downloaded to install and update your system. Once installed they aren't needed, and apt "
     "downloads them again.",
     Action::deleteItems, false, "arrow.down.app", "", true, "sudo apt clean"},
    {"node-modules", "Old node_modules",
     "Packages of JavaScript projects untouched for 30 days. npm install brings them back.", Action::deleteItems,
     false, "shippingbox"},
    {"old-downloads", "Old downloads",
     "Files and folders in Downloads you haven't changed in 3 months. They're yours, so check before you delete.",
     Action::deleteItems, true, "arrow.down.circle"},
}};

// Installer names, lower-cased: disk images and packages of the Mac, then
// Linux packages, self-extracting installers and store references.
constexpr std::array<std::string_view, 9> installerSuffixes{
    ".dmg", ".pkg", ".mpkg", ".xip", ".deb", ".rpm", ".run", ".flatpakref", ".snap"};

}  // namespace

uint32_t cutoff(std::chrono::system_clock::time_point now, std::chrono::seconds age) {
    const double unix = std::chrono::duration<double>(now.time_since_epoch()).count();
    const double seconds = unix - referenceDate - double(age.count());
    // Clamped before the conversion: a double out of uint32_t's range has no
    // defined conversion, and the index cannot hold such dates anyway.
    return uint32_t(std::clamp(seconds, 0.0, 4294967295.0));
}

std::vector<uint32_t> installersInside(uint32_t folder, const ScanIndex& index) {
    std::vector<uint32_t> result;
    if (folder >= index.count()) return result;
    const auto flags = index.flags();
    const Chains chains(index);
    std::vector<uint32_t> stack{folder};
    std::vector<uint32_t> children;
    int64_t visited = 0, steps = 0;
    while (!stack.empty() && visited <= index.count()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        ++visited;
        children.clear();
        chains.push(node, children, steps);
        for (uint32_t child : children) {
            // Lower-cased so Foo.PKG counts; a name changed by an edit counts too.
            const std::string name = Text::lowercased(index.nameBytes(child));
            const bool installer = std::any_of(installerSuffixes.begin(), installerSuffixes.end(),
                                               [&](std::string_view suffix) { return endsWith(name, suffix); });
            if (installer)
                result.push_back(child);  // one installer, even when it is a folder
            else if (isFolder(flags, child))
                stack.push_back(child);
        }
    }
    return result;
}

std::vector<uint32_t> staleNodeModules(const ScanIndex& index, std::chrono::system_clock::time_point now) {
    std::vector<uint32_t> result;
    if (index.count() < 1) return result;
    const uint32_t limit = cutoff(now, thirtyDays);
    const auto parent = index.parent();
    const auto flags = index.flags();
    const Chains chains(index);
    const auto& firstChild = chains.firstChild;
    const auto& nextSibling = chains.nextSibling;
    const int64_t count = index.count();
    constexpr std::string_view nodeModulesName = "node_modules";
    std::vector<uint32_t> stack{0};
    int64_t visited = 0, steps = 0;
    while (!stack.empty() && visited <= count) {
        const uint32_t folder = stack.back();
        stack.pop_back();
        ++visited;
        for (uint32_t child = firstChild[folder]; child < count && steps < count;
             child = nextSibling[child], ++steps) {
            if (!isFolder(flags, child)) continue;
            // Compared as raw bytes: repairing ill-formed bytes can never give
            // this plain ASCII name, so the result is the same.
            if (index.nameBytes(child) != nodeModulesName) {
                stack.push_back(child);
                continue;
            }
            // Never walked into: nested node_modules are part of this one.
            const uint32_t project = parent[child];
            if (project == 0) continue;
            if (!hasRecent(index, chains, project, limit, child)) result.push_back(child);
        }
    }
    return result;
}

std::vector<uint32_t> oldItems(uint32_t folder, const std::vector<uint32_t>& skipping, const ScanIndex& index,
                               std::chrono::system_clock::time_point now) {
    std::vector<uint32_t> result;
    const int64_t count = index.count();
    if (folder >= count) return result;
    const uint32_t limit = cutoff(now, ninetyDays);
    const auto parent = index.parent();
    const Chains chains(index);
    // Each skipped node and its ancestors up to the folder: a child that is an
    // installer, or holds one anywhere inside, is left to that entry.
    std::unordered_set<uint32_t> skipped;
    for (uint32_t node : skipping) {
        int64_t steps = 0;
        for (uint32_t at = node; at < count && at != folder && steps <= count; at = parent[at], ++steps)
            if (!skipped.insert(at).second) break;  // its ancestors are in already
    }
    for (uint32_t child : index.children(folder)) {
        if (skipped.count(child) != 0) continue;
        if (!hasRecent(index, chains, child, limit)) result.push_back(child);
    }
    return result;
}

std::vector<CleanupSuggestion> suggestions(const ScanIndex& index, const HomePlaces& places, const std::string& root,
                                           std::chrono::system_clock::time_point now) {
    const auto flags = index.flags();
    const std::string& home = places.home;
    // A place is a node of the scan at that path; a symbolic link there is
    // no place: what it points to is not what the scan holds at that path,
    // and emptying or deleting it would reach out of the scan.
    const auto at = [&](const std::string& path) -> std::optional<uint32_t> {
        const auto node = index.nodeAtEitherPath(path);
        if (!node || (flags[*node] & NodeFlags::typeMask) == NodeFlags::symlink) return std::nullopt;
        return node;
    };
    const auto childrenAt = [&](const std::string& path) {
        const auto node = at(path);
        return node ? index.children(*node) : std::vector<uint32_t>{};
    };

    std::array<std::vector<uint32_t>, placeCount> found;
    const auto addPath = [&](Place place, const std::string& path) {
        if (auto node = at(path)) found[place].push_back(*node);
    };

    const std::string& cache = places.cache;
    for (const std::string& path : {cache + "/ccache", home + "/.ccache", cache + "/sccache", cache + "/go-build"})
        addPath(compilerCaches, path);
    for (uint32_t child : childrenAt(home + "/.android/avd"))
        if (isFolder(flags, child)) found[androidEmulators].push_back(child);
    addPath(androidSystemImages, home + "/Android/Sdk/system-images");

    for (const std::string& path : {cache + "/pip", home + "/.npm/_cacache", cache + "/yarn",
                                    home + "/.cargo/registry/cache", home + "/.gradle/caches", cache + "/Homebrew"})
        addPath(packageCaches, path);
    // The rest of the cache home: what the compiler and package caches took
    // is theirs.
    std::unordered_set<uint32_t> taken(found[compilerCaches].begin(), found[compilerCaches].end());
    taken.insert(found[packageCaches].begin(), found[packageCaches].end());
    for (uint32_t child : childrenAt(cache))
        if (taken.count(child) == 0) found[caches].push_back(child);

    // The freedesktop.org home trash, where the deleter puts the items; they
    // and their .trashinfo files both take space until it is emptied. Its
    // files and info folders take blocks of their own even when emptied:
    // only a Trash holding an entry is worth emptying.
    const std::string homeTrash = places.data + "/Trash";
    if (!childrenAt(homeTrash + "/files").empty() || !childrenAt(homeTrash + "/info").empty())
        addPath(trash, homeTrash);

    // A download folder turned off (empty) is none.
    uint32_t downloads = ScanIndex::none;
    if (!places.downloads.empty()) downloads = at(places.downloads).value_or(ScanIndex::none);
    if (downloads != ScanIndex::none) found[installers] = installersInside(downloads, index);

    for (uint32_t child : childrenAt(root + "/var/cache/apt/archives"))
        if ((flags[child] & NodeFlags::typeMask) == NodeFlags::file && endsWith(index.nameBytes(child), ".deb"))
            found[systemPackages].push_back(child);
    found[nodeModules] = staleNodeModules(index, now);
    // Skips the installers as found, before any presence filter.
    if (downloads != ScanIndex::none) found[oldDownloads] = oldItems(downloads, found[installers], index, now);

    const auto totalSize = index.totalSize();
    std::vector<CleanupSuggestion> result;
    for (size_t place = 0; place < placeCount; ++place) {
        CleanupSuggestion suggestion;
        for (uint32_t node : found[place]) {
            // A link among the items (a cache someone moved to a bigger disk
            // and linked back) frees nothing when deleted and would strand
            // what it points to.
            if (!index.isPresent(node) || (flags[node] & NodeFlags::typeMask) == NodeFlags::symlink) continue;
            suggestion.nodes.push_back(node);
            suggestion.bytes += totalSize[node];
        }
        if (suggestion.bytes <= 0) continue;
        const Entry& entry = catalogue[place];
        suggestion.id = entry.id;
        suggestion.title = entry.title;
        suggestion.detail = entry.detail;
        suggestion.action = entry.action;
        suggestion.review = entry.review;
        suggestion.symbol = entry.symbol;
        suggestion.instruction = entry.instruction;
        suggestion.administrator = entry.administrator;
        suggestion.command = entry.command;
        result.push_back(std::move(suggestion));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const CleanupSuggestion& a, const CleanupSuggestion& b) { return a.bytes > b.bytes; });
    return result;
}

std::vector<CleanupSuggestion> suggestions(const ScanIndex& index, const std::string& home, const std::string& root,
                                           std::chrono::system_clock::time_point now) {
    return suggestions(index, HomePlaces::of(home), root, now);
}

bool needsAdministrator(const CleanupSuggestion& suggestion, const ScanIndex& index, uint32_t uid) {
    if (suggestion.action != Action::deleteItems) return false;
    if (suggestion.administrator && uid != 0) return true;
    const auto owner = index.owner();
    const auto parent = index.parent();
    const int64_t count = index.count();
    for (uint32_t node : suggestion.nodes) {
        if (node >= count) continue;
        if (owner[node] != uid) return true;
        const uint32_t above = parent[node];
        if (above != ScanIndex::none && above != 0 && above < count && owner[above] != uid) return true;
    }
    return false;
}

}  // namespace varnel::Cleanup
