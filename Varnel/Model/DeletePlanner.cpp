#include "Varnel/Model/DeletePlanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "Varnel/Model/FindModel.h"
#include "VarnelCore/Find/AppLaunchers.h"
#include "VarnelCore/Find/UnusedApps.h"
#include "VarnelCore/Index/ThreadPool.h"
#include "VarnelCore/Map/MapTree.h"
#include "VarnelCore/Paths/DataHome.h"
#include "VarnelCore/Paths/HomePlaces.h"

namespace varnel {

std::vector<DeleteItem> DeletePlan::actionable() const {
    std::vector<DeleteItem> acted;
    for (const DeleteItem& item : items) {
        if (item.refusal) continue;
        if (action == DeleteAction::moveToTrash && (item.needsAdministrator || item.inTrash)) continue;
        acted.push_back(item);
    }
    return acted;
}

std::vector<DeleteItem> DeletePlan::inTrash() const {
    std::vector<DeleteItem> found;
    if (action != DeleteAction::moveToTrash) return found;
    for (const DeleteItem& item : items)
        if (item.inTrash && !item.refusal) found.push_back(item);
    return found;
}

bool DeletePlan::offersDeleteInstead() const { return deletable().empty() && !inTrash().empty(); }

std::vector<DeleteItem> DeletePlan::deletable() const {
    std::vector<DeleteItem> acted = actionable();
    if (!helperReady) std::erase_if(acted, [](const DeleteItem& item) { return item.needsAdministrator; });
    return acted;
}

uint64_t DeletePlan::nextID() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

namespace DeletePlanner {
namespace {


bool isCandidate(uint32_t node, const ScanIndex& index) {
    return node != 0 && node != ScanIndex::none && !MapNode::isSpecial(node) && int64_t(node) < index.count() &&
           index.isPresent(node);
}

// The entry names of a folder, hidden ones included; ENOENT for a folder
// that is not there.
int listNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return errno;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int failed = errno;
    ::closedir(listing);
    return failed;
}

// Threads for `count` items: each costs two checks of its path, folder by
// folder from the root, which run well side by side.
size_t threadsFor(size_t count) {
    if (count < 64) return 1;
    return std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
}

// Whether `path` is `item` or lies inside it.
bool within(const std::string& path, const std::string& item) {
    return path == item || (path.size() > item.size() && path.compare(0, item.size(), item) == 0 && path[item.size()] == '/');
}

// An AppImage's launchers in the person's applications folder go with it:
// a menu entry whose program is gone runs nothing. A launcher the plan
// already takes as an item, or inside one, stays that item's; one named by
// two AppImages goes with the first.
void addLaunchers(DeletePlan& plan, const ScanIndex& index, const HomePlaces& places) {
    if (places.data.empty() || plan.action == DeleteAction::emptyTrash) return;
    const std::string launchers = places.data + "/applications";
    std::unordered_set<std::string> taken;
    for (DeleteItem& row : plan.items) {
        if (row.refusal || !row.node) continue;
        if ((index.flags()[*row.node] & NodeFlags::typeMask) != NodeFlags::file) continue;
        if (!UnusedApps::isAppImageName(row.name)) continue;
        for (std::string& path : AppLaunchers::launchersOf(row.id, launchers)) {
            const bool inPlan = std::any_of(plan.items.begin(), plan.items.end(),
                                            [&](const DeleteItem& item) { return within(path, item.id); });
            if (inPlan || !taken.insert(path).second) continue;
            std::optional<ItemIdentity> identity = Deleter::identify(path);
            if (!identity) continue;
            row.companions.push_back({path, index.nodeAtEitherPath(path), identity});
        }
    }
}

DeletePlan started(DeleteAction action, const ScanIndex& index) {
    DeletePlan plan;
    plan.id = DeletePlan::nextID();
    plan.action = action;
    plan.generation = index.identity();
    return plan;
}

}  // namespace

std::string abbreviated(const std::string& folder, const std::string& home) {
    if (home.empty() || home == "/") return folder;
    if (folder == home) return "~";
    if (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 && folder[home.size()] == '/') {
        return "~" + folder.substr(home.size());
    }
    return folder;
}

bool needsAdministrator(uint32_t node, const std::string& path, const ScanIndex& index, uid_t user) {
    return !Deleter::canDeleteAsUser(path) || holdsForeignFolder(node, index, user);
}

bool holdsForeignFolder(uint32_t node, const ScanIndex& index, uid_t user) {
    const auto flags = index.flags();
    const auto owner = index.owner();
    const auto firstChild = index.firstChild();
    const auto nextSibling = index.nextSibling();
    const int64_t count = index.count();
    std::vector<uint32_t> stack{node};
    int64_t steps = 0;  // over the whole walk: a tree holds no more nodes than the count
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        if ((flags[at] & NodeFlags::typeMask) != NodeFlags::folder || (flags[at] & NodeFlags::removed)) continue;
        if (owner[at] != user) return true;
        for (uint32_t child = firstChild[at]; child < count && steps < count; child = nextSibling[child], ++steps)
            stack.push_back(child);
    }
    return false;
}

DeleteItem item(uint32_t node, const ScanIndex& index, const std::string& home, uid_t user) {
    DeleteItem made;
    made.id = index.path(node);
    made.node = node;
    const uint32_t parent = index.parent()[node];
    if (parent != ScanIndex::none) made.folder = abbreviated(index.displayPath(parent), home);
    made.name = index.name(node);
    made.bytes = index.totalSize()[node];
    made.kind = index.dominantKind(node);
    made.entries = int64_t(index.totalCount()[node]);
    const bool foreignInside = holdsForeignFolder(node, index, user);
    made.needsAdministrator = foreignInside || !Deleter::canDeleteAsUser(made.id);
    // Everything in it is the user's, yet it cannot be removed: its folder
    // is in the way (the same is asked again when it is acted on).
    made.folderLocked = made.needsAdministrator && !foreignInside && index.owner()[node] == user &&
                        parent != ScanIndex::none;
    made.refusal = Deleter::refusal(made.id);
    made.identity = Deleter::identify(made.id);
    return made;
}

DeletePlan plan(DeleteAction action, const std::vector<uint32_t>& nodes, const ScanIndex& index,
                const std::string& home, uid_t user) {
    std::unordered_set<uint32_t> candidates;
    for (uint32_t node : nodes) {
        if (isCandidate(node, index)) candidates.insert(node);
    }
    // Of a folder and something inside it, only the folder: each candidate's
    // chain of folders is climbed once.
    const auto parent = index.parent();
    std::vector<uint32_t> outermost;
    for (uint32_t node : candidates) {
        bool nested = false;
        for (uint32_t at = parent[node]; at != ScanIndex::none && int64_t(at) < index.count(); at = parent[at]) {
            if (candidates.count(at)) {
                nested = true;
                break;
            }
        }
        if (!nested) outermost.push_back(node);
    }
    const auto total = index.totalSize();
    std::sort(outermost.begin(), outermost.end(), [&](uint32_t a, uint32_t b) {
        if (total[a] != total[b]) return total[a] > total[b];
        return a < b;
    });

    DeletePlan made = started(action, index);
    made.items.resize(outermost.size());
    ThreadPool::inRanges(outermost.size(), threadsFor(outermost.size()), [&](size_t from, size_t to) {
        for (size_t at = from; at < to; ++at) {
            made.items[at] = item(outermost[at], index, home, user);
            // Moved again, an item in the Trash would leave its record without
            // it, and its new record would point into the Trash.
            if (action == DeleteAction::moveToTrash)
                made.items[at].inTrash = Deleter::trashHolding(made.items[at].id).has_value();
        }
    });
    // A Flatpak app, or anything inside one, is the software manager's to
    // remove, however it was asked for.
    const HomePlaces places = FindModel::placesOf(home);
    for (DeleteItem& row : made.items) {
        if (row.refusal) continue;
        const std::string_view reason = UnusedApps::deleteDisabledReason(index.displayPath(*row.node), places, "");
        if (!reason.empty()) row.refusal = std::string(reason);
    }
    addLaunchers(made, index, places);
    std::vector<uint32_t> acted, byUser;
    for (const DeleteItem& row : made.actionable()) {
        made.total += row.bytes.value_or(0);
        acted.push_back(*row.node);
        if (row.needsAdministrator) continue;
        made.userTotal += row.bytes.value_or(0);
        byUser.push_back(*row.node);
    }
    if (action != DeleteAction::moveToTrash) {
        made.freed = index.freedBytes(acted);
        made.userFreed = byUser.size() == acted.size() ? made.freed : index.freedBytes(byUser);
    }
    return made;
}

std::variant<DeletePlan, DeleteFailure> emptyTrashPlan(const std::string& trash, const ScanIndex& index,
                                                       const std::string& home, uid_t user) {
    const std::string files = trash + "/files";
    std::vector<std::string> names;
    if (const int failed = listNames(files, names); failed != 0 && failed != ENOENT) {
        return DeleteFailure{trash, failed,
                             "Varnel can't see what's in the Trash (" + Deleter::reason(failed) +
                                 "). Empty the Trash from your file manager.",
                             true};
    }
    std::sort(names.begin(), names.end());

    DeletePlan made = started(DeleteAction::emptyTrash, index);
    made.trash = trash;
    for (const std::string& name : names) {
        const std::string path = files + "/" + name;
        if (auto node = index.nodeAtEitherPath(path)) {
            made.items.push_back(item(*node, index, home, user));
            continue;
        }
        DeleteItem unknown;
        unknown.id = path;
        unknown.name = name;
        unknown.folder = trash;
        unknown.needsAdministrator = !Deleter::canDeleteAsUser(path);
        unknown.refusal = Deleter::refusal(path);
        unknown.identity = Deleter::identify(path);
        made.items.push_back(std::move(unknown));
        if (name != ".DS_Store") ++made.unknownSizes;
    }
    // Known sizes first, largest first; equal keys keep the name order.
    std::stable_sort(made.items.begin(), made.items.end(), [](const DeleteItem& a, const DeleteItem& b) {
        if (a.bytes.has_value() != b.bytes.has_value()) return a.bytes.has_value();
        return a.bytes && *a.bytes > *b.bytes;
    });
    std::vector<uint32_t> known, byUser;
    for (const DeleteItem& row : made.items) {
        made.total += row.bytes.value_or(0);
        if (row.node) known.push_back(*row.node);
        if (row.refusal || row.needsAdministrator) continue;
        made.userTotal += row.bytes.value_or(0);
        if (row.node) byUser.push_back(*row.node);
    }
    made.freed = index.freedBytes(known);
    made.userFreed = byUser.size() == known.size() ? made.freed : index.freedBytes(byUser);
    return made;
}

std::string trashFolder(const std::string& scanRoot, const std::string& home) {
    if (auto trash = Deleter::trashFolder(scanRoot)) return *trash;
    return DataHome::trash(home);
}

}  // namespace DeletePlanner
}  // namespace varnel
