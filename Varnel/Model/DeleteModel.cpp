// Deleting from a scan window: a request becomes a plan off the GUI thread,
// the sheet confirms it, the worker carries it out, the edits are journaled
// and the scan reopened, the other windows follow, and the last move to the
// Trash can be put back.

#include "Varnel/Model/DeleteModel.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <QLocale>
#include <QPointer>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeletePlanner.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Platform/Observable.h"
#include "VarnelCore/Saved/SavedScanStore.h"

namespace varnel {
namespace {

// The delete's edits are in the journal: its intent is closed. One that
// cannot be closed stays open, and the next open rescans what it names.
void closeIntent(ScanStore& store, const SavedScan& saved, const ScanIndex& index) {
    try {
        store.recordDeleteFinished(saved, index);
    } catch (...) {
    }
}

// A delete not started because the scan's folder had no room to note it
// first (more items than the room kept for that on a full disk).
QString notStartedForRoomMessage(int code) {
    const QString why = code == EDQUOT ? QStringLiteral("Your disk quota is used up")
                                       : QStringLiteral("Your disk is full");
    return why + QStringLiteral(", so Varnel didn't start the delete: it could not note first what it was about to "
                                "delete. Delete fewer items at once, or free some space another way, and try again. "
                                "Nothing was changed.");
}

// What the toast runs while the worker works, the count in plain digits.
QString workingText(DeleteAction action, int64_t count) {
    switch (action) {
    case DeleteAction::emptyTrash: return QStringLiteral("Emptying the Trash");
    case DeleteAction::deleteImmediately:
        return (count == 1 ? QStringLiteral("Deleting %1 item") : QStringLiteral("Deleting %1 items")).arg(count);
    case DeleteAction::moveToTrash: break;
    }
    return (count == 1 ? QStringLiteral("Moving %1 item to the Trash") : QStringLiteral("Moving %1 items to the Trash"))
        .arg(count);
}

}  // namespace

DeleteModel::DeleteModel(ScanModel& scan) : QObject(&scan), scan_(scan) {}

bool DeleteModel::canAsk() const { return scan_.canDelete() && !working(); }

HelperDelete DeleteModel::helperDelete() const {
    if (services_.helperDelete) return services_.helperDelete;
    return [environment = scan_.services().helperEnvironment](const std::vector<std::string>& paths,
                                                       std::atomic<int64_t>* progress) {
        return PrivilegedHelper::deleteItems(paths, progress,
                                             environment ? environment() : HelperEnvironment::installed());
    };
}

std::string DeleteModel::trashFolder() const {
    if (services_.trash) return *services_.trash;
    const std::string root = scan_.open() ? scan_.open()->saved.rootPath : scan_.key().rootPath;
    // Finding a volume's Trash looks at the disk: once per root.
    if (trashFolder_.second.empty() || trashFolder_.first != root) trashFolder_ = {root, DeletePlanner::trashFolder(root, scan_.services().home)};
    return trashFolder_.second;
}

void DeleteModel::ask(DeleteAction action, const std::vector<uint32_t>& nodes, std::optional<QString> label,
                    std::optional<IndexIdentity> generation) {
    if (action == DeleteAction::emptyTrash) return askEmptyTrash();
    if (!canAsk()) return;
    // Ids of an index since renumbered would name other items.
    if (generation && *generation != scan_.open()->index->identity()) return;
    setLabel(std::move(label));
    const uint64_t serial = ++planSerial_;
    planning_ = true;
    scan_.background<DeletePlan>(
        [index = scan_.open()->index, action, nodes, home = scan_.services().home, user = services_.user.value_or(::getuid())] {
            return DeletePlanner::plan(action, nodes, *index, home, user);
        },
        [this, serial, id = scan_.open()->saved.id](DeletePlan plan) { present(std::move(plan), serial, id); });
}

void DeleteModel::askEmptyTrash() {
    if (!canAsk()) return;
    const uint64_t serial = ++planSerial_;
    planning_ = true;
    using Listed = std::variant<DeletePlan, DeleteFailure>;
    scan_.background<Listed>(
        [index = scan_.open()->index, trash = trashFolder(), home = scan_.services().home,
         user = services_.user.value_or(::getuid())] { return DeletePlanner::emptyTrashPlan(trash, *index, home, user); },
        [this, serial, id = scan_.open()->saved.id](Listed listed) {
            if (serial != planSerial_) return;
            planning_ = false;
            // Listed for the scan open then: its nodes are that index's.
            if (!scan_.open() || scan_.open()->saved.id != id) return;
            if (const auto* failure = std::get_if<DeleteFailure>(&listed)) {
                scan_.showMessage(QString::fromStdString(failure->reason));
                return;
            }
            DeletePlan& plan = std::get<DeletePlan>(listed);
            if (plan.items.empty()) {
                scan_.showMessage(QStringLiteral("The Trash is empty."));
                return;
            }
            present(std::move(plan), serial, id);
        });
}

void DeleteModel::present(DeletePlan plan, uint64_t serial, std::string savedID) {
    if (serial != planSerial_) return;  // a later request, or a delete that started, overtook it
    planning_ = false;
    const auto current = [this, savedID](const DeletePlan& made) {
        return scan_.open() && scan_.open()->saved.id == savedID && scan_.open()->index->identity() == made.generation &&
               !made.items.empty();
    };
    if (!current(plan)) return;
    // The helper's state is read afresh before the sheet tells what it can do.
    planning_ = true;
    QPointer<DeleteModel> self(this);
    scan_.app().helper().refresh([self, plan = std::move(plan), serial, current]() mutable {
        if (!self || serial != self->planSerial_) return;
        self->planning_ = false;
        if (!current(plan)) return;
        const PrivilegedHelper& helper = self->scan_.app().helper();
        plan.helperReady = helper.isReady();
        plan.helperNote = helper.explanation();
        self->setPlan(std::move(plan));
    });
}

void DeleteModel::confirm() {
    if (!plan_ || !scan_.open() || !canAsk()) return;
    const DeletePlan plan = *plan_;
    setPlan(std::nullopt);
    // Items already in the Trash never go there again: what removes them is
    // a delete at once, confirmed in a sheet of its own.
    if (plan.offersDeleteInstead()) {
        std::vector<uint32_t> nodes;
        for (const DeleteItem& item : plan.items)
            if (item.node && !item.refusal) nodes.push_back(*item.node);
        return ask(DeleteAction::deleteImmediately, nodes, label_, plan.generation);
    }
    // A plan with nothing that can go now touches nothing.
    if (plan.deletable().empty()) return setLabel(std::nullopt);
    perform(plan);
}

void DeleteModel::cancel() {
    setPlan(std::nullopt);
    setLabel(std::nullopt);
}

void DeleteModel::perform(const DeletePlan& plan) {
    // Plans asked for before now are of the index this delete changes.
    ++planSerial_;
    planning_ = false;
    const std::vector<DeleteItem> acted = plan.actionable();
    int64_t entries = 0;
    for (const DeleteItem& item : acted) entries += item.entries;
    auto progress = std::make_shared<DeleteProgress>(std::max<int64_t>(1, entries));
    setStatus(DeleteStatus::working(workingText(plan.action, int64_t(acted.size())), progress));
    QString label;
    if (label_) label = *label_;
    else if (acted.size() == 1) label = QStringLiteral("\u201C") + QString::fromStdString(acted.front().name) + QStringLiteral("\u201D");
    else label = QLocale().toString(qlonglong(acted.size())) + QStringLiteral(" items");
    setLabel(std::nullopt);

    const SavedScan saved = scan_.open()->saved;
    const std::shared_ptr<ScanIndex> index = scan_.open()->index;
    std::vector<std::string> paths;
    for (const DeleteItem& item : acted) {
        paths.push_back(item.id);
        for (const DeleteCompanion& companion : item.companions) paths.push_back(companion.id);
    }
    // What was asked, so that a delete cut short is named by it.
    IndexJournal::DeleteAsked asked{IndexJournal::DeleteAsked::Action::moveToTrash, uint32_t(acted.size())};
    if (plan.action == DeleteAction::deleteImmediately) asked.action = IndexJournal::DeleteAsked::Action::deleteImmediately;
    if (plan.action == DeleteAction::emptyTrash) asked.action = IndexJournal::DeleteAsked::Action::emptyTrash;
    // The delete's hold on its intent: taken on the worker before the
    // intent is recorded, let go once the intent is closed (or the delete
    // ends without), so that an open in another process never takes a
    // delete at work for one cut short.
    auto held = std::make_shared<std::shared_ptr<void>>();
    scan_.background<Performed>(
        [plan, index, saved, paths, asked, store = scan_.services().store, volume = saved.rootPath, progress,
         helper = helperDelete(), held] {
            // What is about to go is in the journal before the first item
            // is touched, so that a delete cut short is known at the next open.
            if (store) {
                try {
                    *held = store->holdDeletes(saved, true);
                    store->recordDeleteIntent(paths, saved, *index, asked);
                } catch (...) {
                    held->reset();
                    Performed refused;
                    refused.notStarted = errorText(std::current_exception());
                    const int code = SavedScanStore::refusalIn(std::current_exception());
                    if (code == ENOSPC || code == EDQUOT) refused.notStartedForRoom = code;
                    return refused;
                }
            }
            return DeleteWorker::perform(plan, *index, volume, *progress, helper);
        },
        [this, plan, saved, index, label, paths, held](Performed performed) {
            if (!performed.notStarted.isEmpty()) {
                setStatus(std::nullopt);
                scan_.showMessage(performed.notStartedForRoom != 0
                                      ? notStartedForRoomMessage(performed.notStartedForRoom)
                                      : QStringLiteral("Varnel didn't start the delete, because it could not note it "
                                                       "in the scan's journal: ") +
                                            performed.notStarted + QStringLiteral(". Nothing was changed."));
                scan_.deleteEnded();
                scan_.applyWaitingChanges();
                return;
            }
            const std::vector<PathChange> changes = performed.changes;
            const bool trashing = plan.action == DeleteAction::moveToTrash;
            if (plan.action != DeleteAction::emptyTrash) {
                // What went leaves the lists before they are made again for
                // the reopened scan: the rows after it are chosen, and what
                // now lies in the Trash is not listed there.
                std::unordered_set<std::string> failed;
                for (const DeleteFailure& failure : performed.failures) failed.insert(failure.path);
                std::vector<uint32_t> gone;
                for (const DeleteItem& item : plan.items)
                    if (item.node && !item.refusal && !failed.count(item.id)) gone.push_back(*item.node);
                std::vector<std::string> trashed;
                for (const TrashedItem& item : performed.trashed)
                    if (item.inIndex) trashed.push_back(item.trashed);
                scan_.find().itemsLeft(gone, trashed);
            }
            auto edits = performed.edits;
            scan_.reload(saved, index, std::move(edits), !trashing,
                   [this, plan, label, changes, performed = std::move(performed), trashing] {
                       scan_.app().broadcast(changes, &scan_);
                       bool outside = false;
                       if (trashing) {
                           setLastTrash(performed.trashed);
                           for (const TrashedItem& item : performed.trashed) outside = outside || !item.inIndex;
                           // The selection does not follow the items into the
                           // Trash: there it would offer to empty the Trash as
                           // the next step, and Delete would act on nothing.
                       }
                       if (assignChanged(lastDeletedLabel_, std::optional<QString>(label))) {
                           Q_EMIT lastDeletedLabelChanged();
                       }
                       finish({plan.action, performed.done, performed.bytes, plan.freedNow(), performed.measured,
                                     performed.failures, false, outside});
                   },
                   [held](ScanStore& store, const SavedScan& saved, const ScanIndex& index) {
                       closeIntent(store, saved, index);
                       held->reset();
                   },
                   paths);
        });
}

const QString DeleteModel::undoWaitsMessage =
    QStringLiteral("Varnel can't put the items back while the scan is being updated. Undo when it has finished.");

void DeleteModel::undoTrash() {
    if (lastTrash_.empty()) return;
    // A scan, a folder rescan or a journal write would lose the put-back's
    // edits: the list stays for a later try, and the window says why.
    if (!scan_.open() || working() || scan_.updating()) {
        return scan_.showMessage(undoWaitsMessage);
    }
    // Records of an index since renumbered are put back by path all the same.
    const std::shared_ptr<ScanIndex> index = scan_.open()->index;
    std::vector<TrashedItem> items = lastTrash_;
    setLastTrash({});
    std::vector<std::string> back;
    for (const TrashedItem& item : items) back.push_back(item.trashed);
    scan_.find().itemsBack(back);
    const int64_t count = int64_t(items.size());
    setStatus(DeleteStatus::working(
        (count == 1 ? QStringLiteral("Putting back %1 item") : QStringLiteral("Putting back %1 items")).arg(count), nullptr));
    ++planSerial_;
    planning_ = false;
    const SavedScan saved = scan_.open()->saved;
    scan_.background<PutBack>(
        [items = std::move(items), index] { return DeleteWorker::putBack(items, *index); },
        [this, saved, index](PutBack back) {
            const std::vector<PathChange> changes = back.changes;
            auto edits = back.edits;
            scan_.reload(saved, index, std::move(edits), false, [this, changes, back] {
                scan_.app().broadcast(changes, &scan_);
                // The selection goes to what came back: the first item of the move.
                if (!back.returned.empty()) selectFirst({back.returned.back()});
                if (back.unseen) {
                    scan_.showMessage(QStringLiteral("Some items came back where this scan does not show them. "
                                                     "Rescan to see them."));
                }
                finish({DeleteAction::moveToTrash, int64_t(back.returned.size()), 0, 0, std::nullopt, back.failures,
                        true, false});
            });
        });
}

void DeleteModel::selectFirst(const std::vector<std::string>& paths) {
    if (scan_.closed() || !scan_.open() || paths.empty()) return;
    if (auto node = scan_.open()->index->nodeAtEitherPath(paths.front())) scan_.map().select(*node);
}

void DeleteModel::finish(DeleteOutcome outcome) {
    setStatus(DeleteStatus::finished(std::move(outcome)));
    scan_.deleteEnded();
}

void DeleteModel::dismissStatus() {
    if (status_ && !status_->isWorking()) setStatus(std::nullopt);
}

void DeleteModel::setPlan(std::optional<DeletePlan> plan) {
    const bool changed = plan.has_value() != plan_.has_value() || (plan && plan->id != plan_->id);
    plan_ = std::move(plan);
    if (changed) Q_EMIT planChanged();
}

void DeleteModel::setStatus(std::optional<DeleteStatus> status) {
    if (assignChanged(status_, std::move(status))) Q_EMIT statusChanged();
}

void DeleteModel::setLabel(std::optional<QString> label) {
    if (assignChanged(label_, std::move(label))) Q_EMIT labelChanged();
}

void DeleteModel::setLastTrash(std::vector<TrashedItem> items) {
    lastTrash_ = std::move(items);
    Q_EMIT lastTrashChanged();
}

}  // namespace varnel
