#pragma once
// What deleting passes around: a proposed delete as the confirmation sheet
// shows it (DeletePlan with its rows), and the state and result of a delete
// or put-back as the toast shows it (DeleteStatus, DeleteProgress,
// DeleteOutcome), with the undo record of one item moved to the Trash.
//
// Node ids in a plan and in an undo record belong to one state of the saved
// scan's index file, its `generation` (the file's identity when it was
// mapped): journal replays keep ids, a rescan or compaction renumbers them.
// Whoever acts on ids of another generation finds the items again by path.
//
// Values, except DeleteProgress, which the worker, the helper client's
// polling and the toast share across threads through its atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Varnel/Model/DeleteAction.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

// What goes with an item without being a row of its own: an AppImage's
// launchers in the person's applications folder, which would run nothing
// once it is gone. Acted on right after the item, only when the item went,
// and only while it is still what the plan saw.
struct DeleteCompanion {
    std::string id;                // the full path
    std::optional<uint32_t> node;  // absent when the scan does not hold it
    std::optional<ItemIdentity> identity;
    bool operator==(const DeleteCompanion&) const = default;
};

// One row of a plan.
struct DeleteItem {
    std::string id;                 // the full path as the index stores it; for a Trash entry the scan
                                    // does not hold, the path of that entry
    std::optional<uint32_t> node;   // absent for a Trash entry the scan does not hold
    std::string name;
    std::string folder;             // where it lies, as shown ("~" for the home folder); "" without a parent
    std::optional<int64_t> bytes;   // the subtree's bytes; absent when the scan does not hold it
    Kind kind = Kind::other;
    bool needsAdministrator = false;
    // It needs an administrator only because of the folder it lies in: the
    // item and every folder in it are the user's, the folder above is not
    // theirs to change. Texts then name that folder (`folder`), not the item.
    bool folderLocked = false;
    std::optional<std::string> refusal;  // why it may not be deleted at all
    // A move to the Trash only: it lies in a Trash folder already (or is
    // one), so it is never moved there again; Delete Immediately or Empty
    // Trash removes it.
    bool inTrash = false;
    int64_t entries = 1;            // index entries of the subtree, the item included
    // What was at `id` when the plan was made; only that item is acted on.
    // Absent when nothing could be looked at there (the item is then left
    // alone as changed).
    std::optional<ItemIdentity> identity;
    // What goes with it; never counted in sizes, items or progress.
    std::vector<DeleteCompanion> companions;
    bool operator==(const DeleteItem&) const = default;
};

struct DeletePlan {
    uint64_t id = 0;  // new for every plan: the sheet is replaced when it changes
    DeleteAction action = DeleteAction::moveToTrash;
    std::vector<DeleteItem> items;  // display order, refused and administrator items included
    int64_t total = 0;              // bytes: of the actionable items, of all items to empty the Trash
    int64_t freed = 0;              // bytes the index predicts the volume gains; 0 to move to the Trash
    int64_t unknownSizes = 0;       // emptying the Trash: entries the scan does not hold
    int64_t userTotal = 0;          // `total` and `freed` of the items that need no administrator
    int64_t userFreed = 0;
    bool helperReady = false;
    QString helperNote;             // the helper client's sentence for its state
    IndexIdentity generation;       // of the index the nodes belong to
    std::string trash;              // emptying the Trash: the Trash folder listed (files/ and info/ in it)

    // The items acted on: no refusal and, to move to the Trash, no administrator
    // needed and not in a Trash already.
    std::vector<DeleteItem> actionable() const;
    // The items of a move to the Trash that are in a Trash already.
    std::vector<DeleteItem> inTrash() const;
    // A move to the Trash of which nothing can go, that holds items already in
    // the Trash: confirming it asks to delete its items immediately instead.
    bool offersDeleteInstead() const;
    // The actionable items that can go now: without a ready helper, none
    // that needs an administrator.
    std::vector<DeleteItem> deletable() const;
    // The bytes the volume gains and the bytes of the items that can go now.
    int64_t freedNow() const { return helperReady ? freed : userFreed; }
    int64_t totalNow() const { return helperReady ? total : userTotal; }
    // A fresh id, unique in this process.
    static uint64_t nextID();
};

// Shared by the worker (the local count), the helper client's polling (the
// helper's count) and the toast, which reads both at any time.
struct DeleteProgress {
    explicit DeleteProgress(int64_t total) : total(total) {}
    const int64_t total;               // at least 1: index entries of the actionable items
    DeleteCounter local;               // entries removed or moved in this process
    std::atomic<int64_t> helper{0};    // entries the helper reports removed
    int64_t done() const { return local.removed() + helper.load(std::memory_order_relaxed); }
};

// The undo record of a companion that went to the Trash with its item.
struct TrashedCompanion {
    std::optional<uint32_t> node;  // absent when the scan does not hold it
    uint32_t parent = 0;
    std::string original;
    std::string trashed;
    bool inIndex = false;
    bool operator==(const TrashedCompanion&) const = default;
};

// The undo record of one item that reached the Trash.
struct TrashedItem {
    uint32_t node = 0;
    uint32_t parent = 0;     // its folder before the move
    std::string name;        // its name before the move
    std::string original;    // its full path before the move
    std::string trashed;     // its full path in the Trash
    bool inIndex = false;    // the Trash folder it went to is a node of the scan
    IndexIdentity generation;
    std::vector<TrashedCompanion> companions;  // what went with it, back with it
    bool operator==(const TrashedItem&) const = default;
};

struct DeleteOutcome {
    DeleteAction action = DeleteAction::moveToTrash;  // moveToTrash for a put-back
    int64_t done = 0;                  // items fully carried out
    int64_t bytes = 0;                 // known bytes of the items done; 0 for a put-back
    int64_t predicted = 0;             // the plan's `freed`
    std::optional<int64_t> measured;   // free space gained on the volume; may be negative
    std::vector<DeleteFailure> failures;
    bool putBack = false;
    bool trashOutsideScan = false;     // some item went to a Trash the scan does not hold
    bool operator==(const DeleteOutcome&) const = default;
};

// What the toast shows: a delete or put-back at work, or the last one's result.
struct DeleteStatus {
    enum class Case { working, finished };
    Case which = Case::working;
    QString text;                               // working: what runs
    std::shared_ptr<DeleteProgress> progress;   // working: present for a delete, absent for a put-back
    DeleteOutcome outcome;                      // finished

    static DeleteStatus working(QString text, std::shared_ptr<DeleteProgress> progress) {
        return {Case::working, std::move(text), std::move(progress), {}};
    }
    static DeleteStatus finished(DeleteOutcome outcome) { return {Case::finished, {}, nullptr, std::move(outcome)}; }
    bool isWorking() const { return which == Case::working; }
    bool operator==(const DeleteStatus& other) const {
        return which == other.which && text == other.text && progress == other.progress && outcome == other.outcome;
    }
};

}  // namespace varnel
