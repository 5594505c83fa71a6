#pragma once
// The Item menu of a window's menu bar, and Edit ▸ Undo: the item
// operations of the window's scan with their keys, the same as its context
// menu, plus undo of the last move to the Trash. Titles and enabled states
// are worked out from the window's models whenever one of the values they
// read changes (the selection, the read-only flag, the open and running
// scan, the delete status and the last Trash moves); the window without a
// scan (the start window) has them all disabled.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;

namespace varnel {

class ItemActions;
class ScanModel;

class ItemCommands final : public QObject {
    Q_OBJECT
public:
    // What the enabling rules read of the window.
    struct Inputs {
        bool model = false;       // the window has a scan model
        bool readOnly = false;    // its scan's disk is away
        bool items = false;       // the selection has files (file URLs)
        bool open = false;        // a scan is open
        bool running = false;     // a scan runs
        bool deleting = false;    // a delete or put-back works
        bool trashAlone = false;  // the one selected item is the Trash
        bool lastTrash = false;   // a move to the Trash can be undone
        bool refused = false;     // a selected item may not be deleted here (a Flatpak app)
    };
    struct States {
        bool quickLook = false, open = false, reveal = false, copyPath = false;
        bool moveToTrash = false, deleteImmediately = false, emptyTrash = false, undo = false;
        QString undoTitle;
    };
    static States evaluate(const Inputs& inputs);

    // `model` and `actions` are the window's (both null for a window
    // without a scan); they must outlive the commands.
    ItemCommands(ScanModel* model, ItemActions* actions, QObject* parent = nullptr);

    // The "Item" menu, and the undo entry for the Edit menu.
    QMenu* itemMenu() const { return item_; }
    QAction* undo() const { return undo_; }
    // The inputs for what is chosen where the keyboard is
    // (ItemActions::chosen), which the entries show and act on, or for
    // `nodes` (what the delete entries check again when chosen).
    Inputs inputs() const;
    Inputs inputs(const std::vector<uint32_t>& nodes) const;
    // Works the titles and enabled states out again.
    void refresh();

    QAction *quickLook, *open, *reveal, *copyPath, *moveToTrash, *deleteImmediately, *emptyTrash;
    // The programs that open what is chosen, filled as the menu opens.
    QMenu* openWith;

private:
    void fillOpenWith();

    QPointer<ScanModel> model_;
    QPointer<ItemActions> actions_;
    QMenu* item_;
    QAction* undo_;
};

}  // namespace varnel
