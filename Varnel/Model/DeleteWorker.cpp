#include "Varnel/Model/DeleteWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "VarnelCore/Index/ThreadPool.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/ScanTime.h"

namespace varnel::DeleteWorker {
namespace {

// Whether something is at `path`, by lstat: only an answer that it is gone
// counts as gone.
bool stillThere(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The volume's buffers written out, so that the free space read next
// counts what the delete released (a delete's blocks return to the free
// count only once the file system has committed it).
void flush(const std::string& volume) {
    const int fd = ::open(volume.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

// The folders whose entries changed take their own new modification time,
// as the scan holds it, in edits after the rest.
void dateFolders(const std::set<std::string>& folders, const ScanIndex& index, std::vector<IndexEdit>& edits) {
    for (const std::string& folder : folders) {
        const auto node = index.nodeAtEitherPath(folder);
        struct stat info {};
        if (!node || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        edits.push_back(IndexEdit::modified(*node, scanTime(info.st_mtime)));
    }
}

DeleteFailure failureOf(const std::string& path, const std::exception& error) {
    return DeleteFailure{path, Deleter::refusedCode, error.what(), true};
}

DeleteFailure changed(const std::string& path) {
    return DeleteFailure{path, Deleter::changedCode, Deleter::changedSentence(path), true};
}

// Why an item may not be acted on before anything is tried: nothing was
// there to identify when the plan was made (something there now is
// another item), or, for a batch the helper deletes, something else is at
// its path now. The helper checks again for itself right before it acts.
std::optional<DeleteFailure> unidentified(const DeleteItem& item) {
    if (!item.identity) {
        if (stillThere(item.id)) return changed(item.id);
        return DeleteFailure{item.id, ENOENT, Deleter::reason(ENOENT), false};
    }
    return std::nullopt;
}

std::optional<DeleteFailure> changedSincePlan(const DeleteItem& item) {
    if (auto failure = unidentified(item)) return failure;
    const std::optional<ItemIdentity> now = Deleter::identify(item.id);
    if (!now) return DeleteFailure{item.id, ENOENT, Deleter::reason(ENOENT), stillThere(item.id)};
    if (!now->sameItem(*item.identity)) return changed(item.id);
    return std::nullopt;
}

// The work of one plan, item by item.
class Run {
public:
    Run(const DeletePlan& plan, const ScanIndex& index, DeleteProgress& progress)
        : plan_(plan), index_(index), progress_(progress) {
        if (plan.action == DeleteAction::emptyTrash && !plan.trash.empty()) {
            info_ = ::open((plan.trash + "/info").c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    ~Run() {
        if (info_ >= 0) ::close(info_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Performed out;
    std::vector<DeleteItem> batch;  // for the helper, in plan order
    std::set<std::string> changedFolders;  // whose entries changed

    // Where a move to the Trash put the item and then each of its
    // companions, or why it did not; the moves of many items run side by
    // side (names in the Trash are reserved atomically, so they never take
    // each other's). Companions go only after their item went.
    using Moved = std::variant<std::string, DeleteFailure>;
    struct Move {
        Moved item;
        std::vector<Moved> companions;
    };
    Move move(const DeleteItem& item) {
        if (auto failure = unidentified(item)) return {*failure, {}};
        Move made{toTrash(item.id, item.identity), {}};
        if (std::holds_alternative<DeleteFailure>(made.item)) return made;
        progress_.local.add(item.entries);
        for (const DeleteCompanion& companion : item.companions)
            made.companions.push_back(toTrash(companion.id, companion.identity));
        return made;
    }

    // The edits and the undo record of one move, in plan order.
    void trashed(const DeleteItem& item, const Move& outcome) {
        if (const auto* failure = std::get_if<DeleteFailure>(&outcome.item)) return failed(item, *failure);
        const std::string& moved = std::get<std::string>(outcome.item);
        const std::optional<uint32_t> folder = movedTo(item.id, item.node, moved);
        std::vector<TrashedCompanion> companions;
        for (size_t at = 0; at < outcome.companions.size(); ++at) {
            const DeleteCompanion& companion = item.companions[at];
            if (const auto* failure = std::get_if<DeleteFailure>(&outcome.companions[at])) {
                companionFailed(companion, *failure);
                continue;
            }
            const std::string& went = std::get<std::string>(outcome.companions[at]);
            const std::optional<uint32_t> into = movedTo(companion.id, companion.node, went);
            companions.push_back({companion.node, companion.node ? index_.parent()[*companion.node] : ScanIndex::none,
                                  companion.id, went, into.has_value()});
        }
        if (item.node) {
            const uint32_t node = *item.node;
            out.trashed.push_back({node, index_.parent()[node], item.name, item.id, moved, folder.has_value(),
                                   index_.identity(), std::move(companions)});
        }
        done(item);
    }

    void remove(const DeleteItem& item) {
        if (item.needsAdministrator) {
            if (plan_.helperReady) return batch.push_back(item);
            const std::string whose = item.folderLocked ? "Its folder belongs" : "It belongs";
            return failed(item, DeleteFailure{item.id, EPERM,
                                              whose + " to another user or the system, and the privileged helper "
                                                      "isn't set up. " + plan_.helperNote.toStdString(),
                                              true});
        }
        if (auto failure = unidentified(item)) return failed(item, *failure);
        try {
            Deleter::deleteImmediately(item.id, &progress_.local, item.identity);
        } catch (const DeleteFailure& failure) {
            if (plan_.helperReady && failure.stillThere && (failure.code == EACCES || failure.code == EPERM)) {
                return batch.push_back(item);
            }
            return failed(item, failure);
        } catch (const std::exception& error) {
            return failed(item, failureOf(item.id, error));
        }
        gone(item);
        done(item);
        removeCompanions(item);
    }

    // One call for the whole batch; its records are matched by path.
    void hand(const HelperDelete& helper) {
        // What changed since the plan is not handed on.
        std::vector<DeleteItem> checked;
        for (const DeleteItem& item : batch) {
            if (auto failure = changedSincePlan(item)) failed(item, *failure);
            else checked.push_back(item);
        }
        batch = std::move(checked);
        if (batch.empty()) return;
        std::vector<std::string> paths;
        for (const DeleteItem& item : batch) paths.push_back(item.id);
        PrivilegedHelper::DeleteOutcome outcome =
            helper ? helper(paths, &progress_.helper)
                   : PrivilegedHelper::DeleteOutcome(DeleteFailure{paths.front(), Deleter::refusedCode,
                                                                   "The helper cannot be reached.", true});
        if (const auto* failure = std::get_if<DeleteFailure>(&outcome)) {
            // Nothing is known of what the helper did: each path is looked at.
            for (const DeleteItem& item : batch) {
                failed(item, DeleteFailure{item.id, failure->code, failure->reason, stillThere(item.id)});
            }
            return;
        }
        const auto results = PrivilegedHelper::resultsByPath(paths, std::get<0>(outcome));
        for (size_t i = 0; i < batch.size(); ++i) {
            const HelperDeleteResult& result = results[i];
            if (result.code == 0) {
                gone(batch[i]);
                done(batch[i]);
                removeCompanions(batch[i]);
            } else {
                failed(batch[i], DeleteFailure{result.path, result.code, result.reason, result.stillThere});
            }
        }
    }

private:
    Moved toTrash(const std::string& path, const std::optional<ItemIdentity>& identity) {
        try {
            return Deleter::moveToTrash(path, identity);
        } catch (DeleteFailure failure) {
            // The Trash's refusals say "still there" whatever; a vanished
            // item is told as gone, so that its node goes too.
            if (failure.code == Deleter::refusedCode && !stillThere(path)) failure.stillThere = false;
            return failure;
        } catch (const std::exception& error) {
            return failureOf(path, error);
        }
    }

    // What other windows are told of a move to the Trash, with the index's
    // edit of the node when the scan holds it: into the Trash folder when
    // the scan holds that too (which is returned), else out of the scan.
    std::optional<uint32_t> movedTo(const std::string& path, std::optional<uint32_t> node, const std::string& moved) {
        out.changes.push_back({PathChange::Moved{path, Paths::parentFolder(moved), Paths::lastComponent(moved)}});
        changedFolders.insert(Paths::parentFolder(path));
        changedFolders.insert(Paths::parentFolder(moved));
        const auto folder = index_.nodeAtEitherPath(Paths::parentFolder(moved));
        if (!node) return folder;
        const std::string name = Paths::lastComponent(moved);
        if (folder) {
            out.edits.push_back(IndexEdit::move(
                *node, *folder, name == Paths::lastComponent(path) ? std::nullopt : std::optional<std::string>(name)));
        } else {
            out.edits.push_back(IndexEdit::remove(*node));
        }
        return folder;
    }

    // The companions of an item deleted for good go the same way, each
    // only while it is what the plan saw.
    void removeCompanions(const DeleteItem& item) {
        for (const DeleteCompanion& companion : item.companions) {
            try {
                Deleter::deleteImmediately(companion.id, nullptr, companion.identity);
            } catch (const DeleteFailure& failure) {
                companionFailed(companion, failure);
                continue;
            } catch (const std::exception& error) {
                companionFailed(companion, failureOf(companion.id, error));
                continue;
            }
            companionGone(companion);
        }
    }

    // A companion that stays is told, as it stays in the app menu; one that
    // is gone already only leaves the scan.
    void companionFailed(const DeleteCompanion& companion, const DeleteFailure& failure) {
        if (failure.stillThere) out.failures.push_back(failure);
        else companionGone(companion);
    }

    void companionGone(const DeleteCompanion& companion) {
        if (companion.node) out.edits.push_back(IndexEdit::remove(*companion.node));
        out.changes.push_back({PathChange::Removed{companion.id}});
        changedFolders.insert(Paths::parentFolder(companion.id));
    }

    void done(const DeleteItem& item) {
        ++out.done;
        out.bytes += item.bytes.value_or(0);
    }

    // The item is no longer on disk: its node goes, and an emptied Trash
    // entry's record with it.
    void gone(const DeleteItem& item) {
        if (item.node) out.edits.push_back(IndexEdit::remove(*item.node));
        out.changes.push_back({PathChange::Removed{item.id}});
        changedFolders.insert(Paths::parentFolder(item.id));
        if (info_ < 0) return;
        const std::string record = Paths::lastComponent(item.id) + ".trashinfo";
        if (::unlinkat(info_, record.c_str(), 0) != 0) return;
        out.changes.push_back({PathChange::Removed{plan_.trash + "/info/" + record}});
        if (auto node = index_.nodeAtEitherPath(plan_.trash + "/info/" + record)) {
            out.edits.push_back(IndexEdit::remove(*node));
        }
    }

    // A failure that finds the item gone still takes it out of the scan.
    void failed(const DeleteItem& item, const DeleteFailure& failure) {
        out.failures.push_back(failure);
        if (!failure.stillThere) gone(item);
    }

    const DeletePlan& plan_;
    const ScanIndex& index_;
    DeleteProgress& progress_;
    int info_ = -1;  // the emptied Trash's info/ folder
};

}  // namespace

std::optional<int64_t> freeBytes(const std::string& path) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    return int64_t(volume.f_bavail) * int64_t(volume.f_frsize);
}

Performed perform(const DeletePlan& plan, const ScanIndex& index, const std::string& volume, DeleteProgress& progress,
                  const HelperDelete& helper) {
    const bool measuring = plan.action != DeleteAction::moveToTrash;
    const std::optional<int64_t> before = measuring ? freeBytes(volume) : std::nullopt;

    std::vector<DeleteItem> items = plan.actionable();
    if (plan.generation != index.identity()) {
        // The nodes are another index's: the items are found again by path.
        for (DeleteItem& item : items) {
            if (item.node) item.node = index.nodeAtEitherPath(item.id);
            for (DeleteCompanion& companion : item.companions) companion.node = index.nodeAtEitherPath(companion.id);
        }
    }
    Run run(plan, index, progress);
    if (plan.action == DeleteAction::moveToTrash) {
        std::vector<Run::Move> moved(items.size());
        const size_t threads =
            items.size() < 64 ? 1 : std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
        ThreadPool::inRanges(items.size(), threads, [&](size_t from, size_t to) {
            for (size_t at = from; at < to; ++at) moved[at] = run.move(items[at]);
        });
        for (size_t at = 0; at < items.size(); ++at) run.trashed(items[at], moved[at]);
    } else {
        for (const DeleteItem& item : items) run.remove(item);
        run.hand(helper);
    }
    // Info records that describe no item (a move cut short) go with the rest.
    if (plan.action == DeleteAction::emptyTrash && !plan.trash.empty()) Deleter::removeStrayTrashInfo(plan.trash);
    dateFolders(run.changedFolders, index, run.out.edits);

    if (before) {
        flush(volume);
        if (auto after = freeBytes(volume)) run.out.measured = *after - *before;
    }
    return std::move(run.out);
}

namespace {

// One thing back from the Trash: what other windows are told, and the
// index's edit when the scan holds it. A record of another generation of
// the index names nodes of that one: the item is found again by path.
struct Returned {
    std::optional<uint32_t> node;
    uint32_t parent = 0;
    const std::string& original;
    const std::string& trashed;
    bool inIndex = false;
    bool sameGeneration = true;
};

void returned(const Returned& back, const ScanIndex& index, PutBack& out, std::set<std::string>& changedFolders) {
    changedFolders.insert(Paths::parentFolder(back.original));
    changedFolders.insert(Paths::parentFolder(back.trashed));
    out.changes.push_back({PathChange::Moved{back.trashed, Paths::parentFolder(back.original), Paths::lastComponent(back.original)}});
    const std::string trash = Paths::parentFolder(Paths::parentFolder(back.trashed));
    out.changes.push_back({PathChange::Removed{trash + "/info/" + Paths::lastComponent(back.trashed) + ".trashinfo"}});
    if (!back.sameGeneration || !back.node) {
        const auto node = back.sameGeneration ? std::optional<uint32_t>() : index.nodeAtEitherPath(back.trashed);
        const auto folder = index.nodeAtEitherPath(Paths::parentFolder(back.original));
        if (node && folder) out.edits.push_back(IndexEdit::move(*node, *folder, Paths::lastComponent(back.original)));
        else if (folder) out.unseen = true;
        return;
    }
    if (back.inIndex) out.edits.push_back(IndexEdit::move(*back.node, back.parent, Paths::lastComponent(back.original)));
    else out.edits.push_back(IndexEdit::restore(*back.node));
}

}  // namespace

PutBack putBack(const std::vector<TrashedItem>& items, const ScanIndex& index) {
    PutBack out;
    std::set<std::string> changedFolders;
    const IndexIdentity generation = index.identity();
    // Whether the thing went back; a failure is told.
    const auto back = [&](const std::string& from, const std::string& to) {
        try {
            Deleter::putBack(from, to);
            return true;
        } catch (const DeleteFailure& failure) {
            out.failures.push_back(failure);
        } catch (const std::exception& error) {
            out.failures.push_back(failureOf(from, error));
        }
        return false;
    };
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (!back(item->trashed, item->original)) continue;
        out.returned.push_back(item->original);
        const bool same = item->generation == generation;
        returned({item->node, item->parent, item->original, item->trashed, item->inIndex, same}, index, out,
                 changedFolders);
        // What went with the item comes back only with it.
        for (const TrashedCompanion& companion : item->companions) {
            if (!back(companion.trashed, companion.original)) continue;
            returned({companion.node, companion.parent, companion.original, companion.trashed, companion.inIndex, same},
                     index, out, changedFolders);
        }
    }
    dateFolders(changedFolders, index, out.edits);
    return out;
}

FollowedChanges follow(const std::vector<PathChange>& changes, const ScanIndex& index) {
    FollowedChanges out;
    // Moves back into the scan of items it holds as removed: such items are
    // looked for among the removed children of their folders, in one pass.
    std::map<std::pair<uint32_t, std::string>, uint32_t> removedChildren;
    bool looked = false;
    const auto removedAt = [&](uint32_t folder, const std::string& name) -> std::optional<uint32_t> {
        if (!looked) {
            looked = true;
            const auto flags = index.flags();
            const auto parent = index.parent();
            for (uint32_t node = 1; int64_t(node) < index.count(); ++node) {
                if (!(flags[node] & NodeFlags::removed) || parent[node] == ScanIndex::none) continue;
                if (!index.isPresent(parent[node])) continue;
                removedChildren[{parent[node], std::string(index.nameBytes(node))}] = node;
            }
        }
        const auto found = removedChildren.find({folder, name});
        if (found == removedChildren.end()) return std::nullopt;
        return found->second;
    };
    for (const PathChange& change : changes) {
        if (const auto* removed = std::get_if<PathChange::Removed>(&change.change)) {
            if (auto node = index.nodeAtEitherPath(removed->path)) out.edits.push_back(IndexEdit::remove(*node));
            continue;
        }
        const auto& moved = std::get<PathChange::Moved>(change.change);
        const auto source = index.nodeAtEitherPath(moved.from);
        const auto destination = index.nodeAtEitherPath(moved.toFolder);
        if (source && destination) {
            out.edits.push_back(IndexEdit::move(*source, *destination, moved.name));
        } else if (source) {
            out.edits.push_back(IndexEdit::remove(*source));
        } else if (destination) {
            if (index.nodeAtPath(index.path(*destination) + "/" + moved.name)) continue;
            if (auto back = removedAt(*destination, moved.name)) out.edits.push_back(IndexEdit::restore(*back));
            else out.cameIn = true;
        }
    }
    return out;
}

bool touches(const PathChange& change, const std::string& root) {
    const auto holds = [&](const std::string& path) {
        if (root.empty() || root == "/") return true;
        return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                path[root.size()] == '/');
    };
    if (const auto* removed = std::get_if<PathChange::Removed>(&change.change)) return holds(removed->path);
    const auto& moved = std::get<PathChange::Moved>(change.change);
    return holds(moved.from) || holds(moved.toFolder);
}

std::vector<PathChange> pathChanges(const std::vector<IndexEdit>& edits, const ScanIndex& index) {
    std::vector<PathChange> changes;
    const int64_t count = index.count();
    for (const IndexEdit& edit : edits) {
        if (int64_t(edit.node) >= count) continue;
        switch (edit.operation) {
        case IndexEdit::Operation::remove: changes.push_back({PathChange::Removed{index.displayPath(edit.node)}}); break;
        case IndexEdit::Operation::move:
            if (int64_t(edit.folder) >= count) break;
            changes.push_back({PathChange::Moved{index.displayPath(edit.node), index.displayPath(edit.folder),
                                                 edit.name ? *edit.name : std::string(index.nameBytes(edit.node))}});
            break;
        case IndexEdit::Operation::restore:
        case IndexEdit::Operation::modified: break;
        }
    }
    return changes;
}

}  // namespace varnel::DeleteWorker
