// Opening saved scans, putting the window back on a folder, rescanning,
// edits from other windows, and closing.

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <QLocale>
#include <QPointer>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/Observable.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeleteWorker.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Saved/SavedScanStore.h"

namespace varnel {
namespace {

// An open or a reopen after edits, as it ended.
struct Opened {
    std::shared_ptr<ScanIndex> index;
    QString error;
    bool outdated = false;
    // After a delete cut short was followed: the record of the rescanned
    // scan, the last component of the delete's first path, and what that
    // delete was asked.
    std::optional<SavedScan> saved;
    std::string unfinishedName;
    IndexJournal::DeleteAsked unfinishedAsked;
    // The scan's files before they were read.
    SavedScanStore::Stamp stamp;
    // Changes its journal held could not be read and were set aside.
    bool changesLost = false;
    // Edits that could not be appended for want of room (ENOSPC, EDQUOT),
    // nor followed by a rescan; 0 otherwise.
    int noRoom = 0;
};

Opened tryOpen(const std::function<std::shared_ptr<ScanIndex>()>& open) {
    Opened opened;
    try {
        opened.index = open();
    } catch (const IndexError& error) {
        opened.outdated = error.which() == IndexError::Case::outdated;
        opened.error = errorText(std::current_exception());
    } catch (...) {
        opened.error = errorText(std::current_exception());
    }
    return opened;
}

struct Rescanned {
    std::optional<PreparedScan::Result> result;
    QString error;
};

bool isFolderOnDisk(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders to rescan after a delete of `paths` cut short: for each path,
// the nearest folder above it that the index holds present and the disk
// holds still (the root at the latest), none below another.
std::vector<std::string> foldersHolding(const ScanIndex& index, const std::vector<std::string>& paths) {
    const std::string root = index.path(0);
    const auto inside = [](const std::string& path, const std::string& folder) {
        return folder.empty() || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                  path[folder.size()] == '/');
    };
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        std::string folder = Paths::parentFolder(path);
        while (folder != root && inside(folder, root)) {
            const std::optional<uint32_t> node = index.nodeAtPath(folder);
            if (node && (index.flags()[*node] & NodeFlags::typeMask) == NodeFlags::folder && isFolderOnDisk(folder))
                break;
            std::string above = Paths::parentFolder(folder);
            if (above == folder) break;  // "/" or ".", the top
            folder = std::move(above);
        }
        folders.push_back(inside(folder, root) ? folder : root);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<std::string> outermost;
    for (const std::string& folder : folders) {
        if (outermost.empty() || (folder != outermost.back() && !inside(folder, outermost.back())))
            outermost.push_back(folder);
    }
    return outermost;
}

// Rescans the folders of `index` (the open index of `current`) that hold
// `paths` (foldersHolding), one after the other; `current` and `index`
// become the scan that comes out.
void rescanHolding(ScanStore& store, SavedScan& current, std::shared_ptr<ScanIndex>& index,
                   const std::vector<std::string>& paths, FullDiskAccess access, const std::string& home) {
    for (const std::string& folder : foldersHolding(*index, paths)) {
        const std::optional<uint32_t> node = folder == index->path(0) ? 0 : index->nodeAtPath(folder);
        if (!node) continue;
        PreparedScan::Result rescanned = store.rescan(*node, current, *index, access, home);
        current = std::move(rescanned.saved);
        index = std::move(rescanned.index);
    }
}

// The full paths that `edits` of `index` name: what each edited item was,
// and where a moved one went.
std::vector<std::string> pathsOf(const std::vector<IndexEdit>& edits, const ScanIndex& index) {
    std::vector<std::string> paths;
    const auto valid = [&](uint32_t node) { return node != 0 && int64_t(node) < index.count(); };
    for (const IndexEdit& edit : edits) {
        if (!valid(edit.node)) continue;
        paths.push_back(index.path(edit.node));
        if (edit.operation == IndexEdit::Operation::move && (edit.folder == 0 || valid(edit.folder))) {
            const std::string folder = edit.folder == 0 ? index.path(0) : index.path(edit.folder);
            paths.push_back(folder + "/" + edit.name.value_or(std::string(index.name(edit.node))));
        }
    }
    return paths;
}

// Opens the scan; when its journal holds deletes begun and never finished
// (the process that deleted was killed), the folders they touched are
// rescanned, so the scan shows what the disk holds, and the deletes are
// closed. A scan made as administrator is left as it is: a rescan with this
// process's rights would not see what it saw.
Opened openFollowingDeletes(ScanStore& store, const SavedScan& saved, FullDiskAccess access,
                            const std::string& home, bool followingDeletes) {
    const SavedScanStore::Stamp stamp = store.stamp(saved);
    Opened opened = tryOpen([&] { return store.open(saved); });
    opened.stamp = stamp;
    if (opened.index) opened.changesLost = store.journalWasSetAside(saved);
    if (!opened.index || saved.asAdministrator || !followingDeletes) return opened;
    if (store.unfinishedDeletes(saved).empty()) return opened;
    // A delete at work (in another process, or this one) holds its intent:
    // only one whose process is gone is followed. Held from here on, no
    // delete starts while its folders are rescanned.
    std::shared_ptr<void> held;
    try {
        held = store.holdDeletes(saved, false);
    } catch (...) {
    }
    if (!held) return opened;
    const std::vector<std::string> unfinished = store.unfinishedDeletes(saved);
    if (unfinished.empty()) return opened;
    const std::vector<IndexJournal::DeleteAsked> asked = store.unfinishedAsked(saved);
    try {
        SavedScan current = saved;
        // What the journal holds now: a delete may have ended since the open.
        std::shared_ptr<ScanIndex> index = store.open(saved);
        rescanHolding(store, current, index, unfinished, access, home);
        // A move cut short may have written the Trash record of an item it
        // never moved: those records of its items go with it.
        Deleter::removeTrashInfoLeftBy(unfinished);
        // Each delete has a path at least: no more closes than paths.
        for (size_t k = 0; k < unfinished.size() && !store.unfinishedDeletes(current).empty(); ++k)
            store.recordDeleteFinished(current, *index);
        opened.index = std::move(index);
        opened.saved = std::move(current);
        opened.unfinishedName = Paths::lastComponent(unfinished.front());
        if (!asked.empty()) opened.unfinishedAsked = asked.front();
    } catch (...) {
        // The scan opens as it was saved; the deletes stay unfinished, to be
        // followed at the next open.
        opened.error = errorText(std::current_exception());
    }
    return opened;
}

// What the window says of a delete cut short that it followed: what was
// asked, by its count of items, or by its one item's name (also for a delete
// recorded without what it was asked).
QString unfinishedMessage(const IndexJournal::DeleteAsked& asked, const std::string& firstName) {
    using Action = IndexJournal::DeleteAsked::Action;
    const QString one = QStringLiteral("\u201C") + Formats::display(firstName) + QStringLiteral("\u201D");
    const QString what = asked.items == 1 || asked.action == Action::unknown
                             ? one
                             : QLocale().toString(qulonglong(asked.items)) + QStringLiteral(" items");
    QString told;
    switch (asked.action) {
    case Action::moveToTrash: told = QStringLiteral("A move of %1 to the Trash did not finish.").arg(what); break;
    case Action::emptyTrash: told = QStringLiteral("Emptying the Trash did not finish."); break;
    case Action::deleteImmediately:
    case Action::unknown: told = QStringLiteral("A delete of %1 did not finish.").arg(what); break;
    }
    return told + QStringLiteral(" Varnel rescanned what it touched.");
}

template <typename T>
std::vector<T> take(std::vector<T>& from) {
    std::vector<T> taken;
    taken.swap(from);
    return taken;
}

}  // namespace

void ScanModel::open(const SavedScan& saved, bool keepingMessage) { open(saved, keepingMessage, true); }

void ScanModel::followSavedScan() {
    if (!services_.store || closed_ || !open_ || opening_ || running_ || rescanning_ || editing_ ||
        deletes_->holdsNodes())
        return;
    const SavedScanStore::Stamp now = services_.store->stamp(open_->saved);
    if (seen_ == now) return;
    seen_ = now;
    open(services_.store->recordOnDisk(open_->saved.id).value_or(open_->saved), true, false);
}

void ScanModel::open(const SavedScan& saved, bool keepingMessage, bool followingDeletes) {
    if (!services_.store || closed_) return;
    measurements_->request(clock_.mediaSeconds());
    const uint64_t serial = ++openSerial_;
    if (assignChanged(opening_, std::optional<SavedScan>(saved))) Q_EMIT openingChanged();
    background<Opened>([store = services_.store, saved, access = decideAccess(), home = services_.home,
                        followingDeletes] {
                           return openFollowingDeletes(*store, saved, access, home, followingDeletes);
                       },
                       [this, serial, saved, keepingMessage](Opened opened) {
                           if (serial != openSerial_) return;  // overtaken
                           if (assignChanged(opening_, std::optional<SavedScan>())) Q_EMIT openingChanged();
                           std::vector<PathChange> changes = take(changesWhileOpening_);
                           if (opened.index) {
                               show(opened.saved.value_or(saved), std::move(opened.index), false);
                               // What another process wrote after that is
                               // followed next time.
                               if (!opened.saved) seen_ = opened.stamp;
                               if (opened.saved) {
                                   setMessage(unfinishedMessage(opened.unfinishedAsked, opened.unfinishedName) +
                                              (opened.changesLost ? QStringLiteral(" ") + changesLostMessage
                                                                  : QString()));
                               } else if (!opened.error.isEmpty()) {
                                   setMessage(QStringLiteral("The folder could not be rescanned: ") + opened.error);
                               } else if (const int because = services_.store->unsavedBecause(saved.id);
                                          because != 0 && !(keepingMessage && message_)) {
                                   qCWarning(scanLog).noquote()
                                       << "the saved scan" << QString::fromStdString(saved.id)
                                       << "is copied into memory, its folder cannot take changes:"
                                       << QString::fromLocal8Bit(std::strerror(because));
                                   setMessage(unsavedMessage(because, true));
                               } else if (opened.changesLost) {
                                   setMessage(changesLostMessage);
                               }
                               reopen(take(folderToReopen_));
                               applyExternal(changes);
                               return;
                           }
                           if (!(keepingMessage && message_)) {
                               setMessage(opened.outdated
                                              ? Formats::display(rootTitle(saved)) +
                                                    QStringLiteral(" was saved by an older version of Varnel. "
                                                                   "Rescan it to open it.")
                                              : QStringLiteral("The saved scan could not be opened: ") + opened.error);
                           }
                           // The scan shown before stays; the changes that
                           // came meanwhile belong to it.
                           if (open_) applyExternal(changes);
                       });
}

void ScanModel::reopen(const std::vector<std::string>& folder) {
    if (folder.empty()) return;
    if (!open_) {
        folderToReopen_ = folder;
        return;
    }
    if (auto node = map_->node(folder)) map_->zoom(*node);
}

void ScanModel::showSavedFirst() {
    if (running_ || open_ || opening_) return;
    auto saved = app_.saved(key_);
    if (saved && app_.isPresent(*saved)) open(*saved, false);
}

void ScanModel::showSavedAgain() {
    // After close() the window is gone: nothing is mapped for it any more.
    if (closed_ || open_) return;
    if (auto saved = app_.saved(key_)) open(*saved, true);
}

void ScanModel::dropOpening() {
    ++openSerial_;
    if (assignChanged(opening_, std::optional<SavedScan>())) Q_EMIT openingChanged();
    folderToReopen_.clear();
    changesWhileOpening_.clear();
}

void ScanModel::close() {
    closed_ = true;
    if (abandonStart_) *abandonStart_ = true;
    if (running_) running_->scanner->cancel();
    stopPolling();
    dropOpening();
    if (open_) {
        open_.reset();
        Q_EMIT openChanged();
    }
    find_->reset();
    map_->clear();
}

const QString ScanModel::changesLostMessage =
    QStringLiteral("Some changes to this scan could not be read, so it may still show items that are gone. "
                   "Rescan it to bring it up to date.");

const QString ScanModel::changedOnDiskMessage =
    QStringLiteral("The saved scan changed on disk while it was open, so Varnel closed it. Scan again to see it.");

bool ScanModel::closeIfChangedOnDisk() {
    if (!open_ || !open_->index->changedOnDisk()) return false;
    // Work under way on that index ends in nothing: its results would be
    // made of the pages the file lost.
    dropOpening();
    changesWaiting_.clear();
    open_.reset();
    find_->reset();
    map_->clear();
    setMessage(changedOnDiskMessage);
    Q_EMIT openChanged();
    return true;
}

void ScanModel::rescan(const SavedScan& saved, const std::string& title, int64_t used) {
    if (isReadOnly_) return;
    if (!saved.asAdministrator) {
        scan(saved.rootPath, title, used);
        return;
    }
    // A scan made as administrator is rescanned the same way when the helper
    // can; else the window asks. The helper's state is read afresh first.
    QPointer<ScanModel> self(this);
    app_.helper().refresh([self, saved, title, used] {
        if (!self || self->closed_) return;
        const PrivilegedHelper& helper = self->app_.helper();
        if (helper.isReady() && helper.starts() != false)
            self->scanAsAdministrator(saved.rootPath, title, used);
        else
            self->setAskingHelper(AdministratorRescan{saved, title, used});
    });
}

bool ScanModel::canRescanFolders() const {
    // A rescan renumbers the nodes that a plan on show or a delete at work
    // names, and its index would replace the one their edits go to.
    return open_ && !open_->saved.asAdministrator && !isReadOnly_ && !rescanning_ && !running_ && !editing_ &&
           !deletes_->holdsNodes();
}

bool ScanModel::canDelete() const { return open_ && !isReadOnly_ && !running_ && !rescanning_ && !editing_; }

std::optional<uint32_t> ScanModel::folderToRescan() const {
    if (!canRescanFolders()) return std::nullopt;
    if (const auto& selected = map_->selection(); selected && map_->isFolder(*selected)) return selected;
    if (map_->path().empty()) return std::nullopt;
    return map_->path().back();
}

void ScanModel::rescan(uint32_t folder) {
    if (!services_.store || !open_ || !canRescanFolders() || !map_->isFolder(folder)) return;
    setRescanning(true);
    // The scan as it is now; nothing may edit it until the rescan is shown.
    background<Rescanned>(
        [store = services_.store, folder, saved = open_->saved, index = open_->index, access = decideAccess(),
         home = services_.home] {
            Rescanned rescanned;
            try {
                rescanned.result = store->rescan(folder, saved, *index, access, home);
            } catch (...) {
                rescanned.error = errorText(std::current_exception());
            }
            return rescanned;
        },
        [this, source = open_->index](Rescanned rescanned) {
            if (source->changedOnDisk()) {
                // Built from what the file lost: not the scan.
                if (!closeIfChangedOnDisk()) setMessage(changedOnDiskMessage);
            } else if (!rescanned.result) {
                setMessage(QStringLiteral("The folder could not be rescanned: ") + rescanned.error);
            } else if (!closed_) {
                show(rescanned.result->saved, std::move(rescanned.result->index), false);
            }
            setRescanning(false);
            applyWaitingChanges();
        });
}

void ScanModel::applyExternal(const std::vector<PathChange>& changes) {
    if (opening_ && !running_) {
        changesWhileOpening_.insert(changesWhileOpening_.end(), changes.begin(), changes.end());
        return;
    }
    if (!open_ || running_ || isReadOnly_) return;
    // A rescan writes the scan from the index it started with, a journal
    // write is under way, or a delete works on the index: these changes
    // wait for the scan that comes out.
    if (rescanning_ || editing_ || deletes_->working()) {
        changesWaiting_.insert(changesWaiting_.end(), changes.begin(), changes.end());
        return;
    }
    auto [edits, cameIn] = DeleteWorker::follow(changes, *open_->index);
    if (cameIn) setMessage(QStringLiteral("Another window moved items into this scan. Rescan to see them."));
    if (!edits.empty()) reload(open_->saved, open_->index, std::move(edits), true);
}

void ScanModel::reload(const SavedScan& saved, std::shared_ptr<ScanIndex> index, std::vector<IndexEdit> edits,
                       bool keepUndo, std::function<void()> then, Recorded recorded, std::vector<std::string> touched) {
    if (!services_.store) {
        if (then) then();
        return;
    }
    editing_ = true;
    const uint64_t serial = ++openSerial_;
    background<std::pair<Opened, SavedScan>>(
        [store = services_.store, edits = std::move(edits), saved, index = std::move(index),
         recorded = std::move(recorded), touched = std::move(touched), access = decideAccess(),
         home = services_.home] {
            SavedScan summarized = saved;
            const bool lostBefore = store->journalWasSetAside(saved);
            bool appended = false;
            int noRoom = 0;
            Opened opened = tryOpen([&] {
                try {
                    store->record(edits, saved, *index);
                } catch (...) {
                    const int code = SavedScanStore::refusalIn(std::current_exception());
                    if (code == ENOSPC || code == EDQUOT) noRoom = code;
                    throw;
                }
                appended = true;
                if (recorded) recorded(*store, saved, *index);
                auto reopened = store->open(saved);
                // The record's summary only mirrors the index: one that
                // cannot be written leaves the old one, and the edited scan
                // is shown all the same.
                try {
                    summarized = store->refreshSummary(saved, *reopened);
                } catch (...) {
                }
                return reopened;
            });
            if (!opened.index && !appended) {
                // The edits could not be appended: the scan as its files hold
                // it now, with what they touched rescanned.
                Opened followed = tryOpen([&] {
                    SavedScan current = store->recordOnDisk(saved.id).value_or(saved);
                    std::shared_ptr<ScanIndex> now = store->open(current);
                    std::vector<std::string> paths = pathsOf(edits, *index);
                    paths.insert(paths.end(), touched.begin(), touched.end());
                    rescanHolding(*store, current, now, paths, access, home);
                    if (recorded) recorded(*store, current, *now);
                    summarized = std::move(current);
                    return now;
                });
                if (followed.index) opened = std::move(followed);
            }
            if (opened.index) opened.changesLost = !lostBefore && store->journalWasSetAside(summarized);
            else opened.noRoom = noRoom;
            return std::make_pair(std::move(opened), std::move(summarized));
        },
        [this, serial, keepUndo, then = std::move(then),
         source = open_ ? open_->index : std::shared_ptr<ScanIndex>()](std::pair<Opened, SavedScan> reopened) {
            editing_ = false;
            Opened& opened = reopened.first;
            if (serial == openSerial_ && !closed_) {
                if (source && source->changedOnDisk()) {
                    if (!closeIfChangedOnDisk()) setMessage(changedOnDiskMessage);
                } else if (opened.index) {
                    show(reopened.second, std::move(opened.index), keepUndo);
                    if (opened.changesLost) setMessage(changesLostMessage);
                } else if (opened.noRoom != 0) {
                    setMessage((opened.noRoom == EDQUOT ? QStringLiteral("Your disk quota is used up")
                                                        : QStringLiteral("Your disk is full")) +
                               QStringLiteral(", so this scan's changes are not saved, and it may still show what "
                                              "you deleted. Free some space and rescan it to bring it up to date."));
                } else {
                    setMessage(QStringLiteral("The scan could not be updated after the delete: ") + opened.error +
                               QStringLiteral(". Rescan it to bring it up to date."));
                }
            }
            if (then) then();
            applyWaitingChanges();
        });
}

void ScanModel::applyWaitingChanges() {
    if (rescanning_ || editing_ || deletes_->working() || changesWaiting_.empty()) return;
    applyExternal(take(changesWaiting_));
}

}  // namespace varnel
