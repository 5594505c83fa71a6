#pragma once
// The delete half of one scan window: a request becomes a plan off the GUI
// thread, the sheet shows it (`plan`), the worker carries it out while the
// toast shows `status`, the edits are journaled and the scan reopened
// through the window's ScanModel, the other windows follow, and the last
// move to the Trash can be put back (`lastTrash`). The views, the item
// actions, the inspector, the find panes and the quick-wins page ask it
// directly.
//
// One per ScanModel, made by it and living as long as it; its background
// work goes through the scan model's pool and mailbox, so a result that
// comes after the window went is dropped like any other. A delete at work
// keeps a released scan model alive until it has ended.
//
// GUI thread only.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Varnel/Model/DeleteAction.h"
#include "Varnel/Model/DeletePlan.h"
#include "Varnel/Model/DeleteWorker.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

class ScanModel;

class DeleteModel final : public QObject {
    Q_OBJECT
public:
    // What deletes reach besides the store (tests give their own).
    struct Services {
        // Deletes as root, on the delete's worker; through the helper of
        // the scan model's `helperEnvironment` when empty.
        HelperDelete helperDelete;
        // The uid whose folders need no administrator; getuid() when absent.
        std::optional<uid_t> user;
        // The Trash that Empty Trash empties; when absent, the one a move out
        // of the scan's root would use (`DeletePlanner::trashFolder`).
        std::optional<std::string> trash;
    };

    explicit DeleteModel(ScanModel& scan);

    void setServices(Services services) { services_ = std::move(services); }
    ScanModel& scan() const { return scan_; }

    // Requests that may not run now (no open scan, read-only, a scan,
    // folder rescan, journal write or delete under way) do nothing. Node
    // ids are the open index's; a caller holding ids from earlier passes
    // their `generation`, and the request is refused when the index was
    // renumbered since.
    void ask(DeleteAction action, const std::vector<uint32_t>& nodes, std::optional<QString> label = std::nullopt,
             std::optional<IndexIdentity> generation = std::nullopt);
    void askEmptyTrash();
    // The sheet's two answers: carry out the plan shown (for a move of items
    // already in the Trash, ask to delete them immediately instead), or drop it.
    void confirm();
    void cancel();
    // Puts the items of the last move to the Trash back.
    void undoTrash();
    // Removes a finished delete's status (the toast's Dismiss).
    void dismissStatus();

    const std::optional<DeletePlan>& plan() const { return plan_; }
    const std::optional<DeleteStatus>& status() const { return status_; }
    bool working() const { return status_ && status_->isWorking(); }
    // A plan is being made or shown, or a delete works: its node ids must
    // keep their meaning.
    bool holdsNodes() const { return planning_ || plan_ || working(); }
    const std::optional<QString>& label() const { return label_; }
    const std::optional<QString>& lastDeletedLabel() const { return lastDeletedLabel_; }
    const std::vector<TrashedItem>& lastTrash() const { return lastTrash_; }
    // Forgets the undo list (the scan shown was replaced).
    void forgetUndo() { setLastTrash({}); }
    // The Trash that Empty Trash empties for this scan.
    std::string trashFolder() const;
    static const QString undoWaitsMessage;

Q_SIGNALS:
    void planChanged();
    void statusChanged();
    void labelChanged();
    void lastDeletedLabelChanged();
    void lastTrashChanged();

private:
    bool canAsk() const;
    HelperDelete helperDelete() const;
    void perform(const DeletePlan& plan);
    void present(DeletePlan plan, uint64_t serial, std::string savedID);
    void setPlan(std::optional<DeletePlan> plan);
    void setStatus(std::optional<DeleteStatus> status);
    void setLabel(std::optional<QString> label);
    void setLastTrash(std::vector<TrashedItem> items);
    // The end of a delete or put-back: its outcome shown, the window's
    // waiting changes applied.
    void finish(DeleteOutcome outcome);
    // Selects the first path's node in the scan shown, when it has one.
    void selectFirst(const std::vector<std::string>& paths);

    ScanModel& scan_;
    Services services_;
    std::optional<DeletePlan> plan_;
    std::optional<DeleteStatus> status_;
    std::optional<QString> label_;
    std::optional<QString> lastDeletedLabel_;
    std::vector<TrashedItem> lastTrash_;
    uint64_t planSerial_ = 0;  // raised by every request; only the latest plan is shown
    bool planning_ = false;    // a plan is being made
    mutable std::pair<std::string, std::string> trashFolder_;  // what it was found for, and the Trash
};

}  // namespace varnel
