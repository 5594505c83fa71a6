#pragma once
// What every table that follows the map does alike (the outline, the
// search results, the largest files, the unused apps), written once: each
// table makes one controller for itself and keeps only what is its own
// (its columns and their widths, its Return, its double click).
//
// - Looks: the outline's cells (OutlineCell), and the colours of the
//   current appearance taken before the table and its viewport paint.
// - Selection: the view's selection model is a TableSelection, the map's
//   selection in rows.
// - Keys: Copy puts the paths of the chosen nodes on the clipboard;
//   Shift+F10 and the Menu key ask for the menu of the current row; Space
//   asks for the preview; Escape goes to the map state; the table's own
//   keys come after these. Tab goes on to the next control (one stop).
// - Context menu: by the pointer for the row under it, by the keyboard for
//   the current row; a row outside the selection becomes the selection
//   first; the window is asked for the menu of the chosen nodes.
// - Focus: the table has a current row only while it has the keyboard
//   (Qt tells assistive technology the current cell is focused whatever has
//   the keyboard, and the table must not claim the focus beside the map's
//   selected tile). When the keyboard comes, the first selected row becomes
//   current; by Tab or Shift+Tab with nothing selected, the current row (the
//   first) is selected too, as a click would, since a current row alone
//   shows nothing in these rows. A menu of the table's own keeps the row.
//
// The table holds the controller and lets it go before the view is taken
// down (a member of the table, not a child object of the view), so that no
// event of a view half gone reaches it.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QPoint>

#include "Varnel/Model/TableSelection.h"

class QAbstractItemModel;
class QAbstractItemView;
class QContextMenuEvent;
class QFocusEvent;
class QKeyEvent;

namespace varnel {

class MapState;

class TableController final : public QObject {
    Q_OBJECT
public:
    struct Own {
        // The nodes Copy and a context menu are for.
        std::function<std::vector<uint32_t>()> chosen;
        // The table's own keys; whether one was handled.
        std::function<bool(const QKeyEvent&)> keys;
    };

    // Dresses `view`, shows `model` in it through a TableSelection made
    // with `rows` and `follow`, and takes the view's input. `view` and
    // `state` must outlive the controller.
    TableController(QAbstractItemView& view, MapState& state, QAbstractItemModel* model, TableSelection::Rows rows,
                    TableSelection::Follow follow, Own own);
    ~TableController() override;

    TableSelection& selection() const { return *selection_; }

    // Space, Escape, then the table's own keys; whether one was handled.
    bool handleKey(const QKeyEvent& event);
    // The nodes of the context menu for `row` (an invalid index: none). A
    // row outside the selection becomes the selection first.
    std::vector<uint32_t> menuNodes(const QModelIndex& row);
    // Makes `row` the one selected row, as a click would, and the current
    // one while the table has the keyboard.
    void choose(const QModelIndex& row);
    // Makes `row`, where the map's selection now shows, the current row
    // while the table has the keyboard; the selection stays.
    void showCurrent(const QModelIndex& row);

Q_SIGNALS:
    // The user asked for the item menu of `nodes` (selected by now) at a
    // point of the screen: the window answers.
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);
    // Space: the window shows or hides the preview of the selection.
    void quickLookRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyPress(const QKeyEvent& event);
    void contextMenu(const QContextMenuEvent& event);
    void focusIn(const QFocusEvent& event);
    void focusOut(const QFocusEvent& event);

    QAbstractItemView& view_;
    MapState& state_;
    Own own_;
    TableSelection* selection_ = nullptr;
};

}  // namespace varnel
