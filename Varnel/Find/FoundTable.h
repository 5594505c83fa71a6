#pragma once
// The table of one found list in the find pane: the list counterpart of the
// map. Its selection model is the map's selection both ways
// (TableSelection: it follows the selection's signals, and hands the
// user's changes to the map state, never its own, so nothing echoes); a click
// on a column header sorts by that column (first click in the column's own
// direction, the next flips it); Return, Enter and a double click show the
// item in the map and outline. Its other keys, its menus, its focus and its
// looks are those of every table that follows the map (TableController);
// Copy and its menus are for the rows chosen here (not what the map holds
// beside them). The window adds the table's own "Show in Outline" to its
// menu with `addShowInOutline`.
//
// Rows are the outline's cells (OutlineCell) over a FoundTableModel; the
// table reloads only when a list with a new id arrives or the sort changes.
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QTableView>

#include "Varnel/Find/FoundTableModel.h"

class QMenu;

namespace varnel {

class MapState;
class TableController;

class FoundTable final : public QTableView {
    Q_OBJECT
public:
    using Column = FoundTableModel::Column;

    // `name` is what assistive technology calls it ("Search results",
    // "Largest files", "Unused apps"); its identifier is the same in lower
    // case. `state` must outlive the table.
    FoundTable(MapState& state, bool ranked, bool opened, const QString& name, QWidget* parent = nullptr);
    ~FoundTable() override;

    FoundTableModel& rows() const { return *model_; }
    MapState& state() const { return state_; }

    // Shows `list`; a list with the id of the one shown changes nothing.
    void show(std::shared_ptr<const FoundList> list);
    // Takes the keyboard focus, selecting the first row when none is.
    void focusResults();
    // The rows of `nodes` are about to leave the list (deleted, moved to the
    // Trash): when they are chosen here, the row shown after them (else the
    // one before) is chosen once the next list comes, unless something else
    // is chosen by then.
    void chooseAfter(const std::vector<uint32_t>& nodes);
    // Sorts as a click on the header of `column` does.
    void headerClicked(FoundTableModel::Column column);

    // Puts "Show in Outline" and a separator at the top of `menu` when
    // `nodes` is exactly one node.
    void addShowInOutline(QMenu& menu, const std::vector<uint32_t>& nodes);
    // The selected nodes in row order.
    std::vector<uint32_t> selectedNodes() const;
    // The nodes a context menu on `row` is for: the row becomes the only
    // selection unless it is selected, and then the rows selected here (not
    // what the map holds beside them); none below the last row.
    std::vector<uint32_t> menuNodes(int row);
    // A key as the table takes it after Copy and the menu keys; whether it
    // was handled here.
    bool handleKey(const QKeyEvent& event);

    static constexpr int intercellSpacing = 12;
    // The least width of a column's section, its gap included: what it is
    // still read at.
    static int leastWidth(FoundTableModel::Column column);

Q_SIGNALS:
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);
    void showInOutlineRequested(uint32_t node);
    void quickLookRequested();
    // The rows chosen here (`selectedNodes`) may have changed.
    void chosenChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Return and Enter; true when the key was handled.
    bool ownKey(const QKeyEvent& event);
    void fitColumns();
    void showSortIndicator();

    MapState& state_;
    FoundTableModel* model_;
    // Its selection is the map's selection in rows: follows it, scrolls to
    // its topmost row.
    std::unique_ptr<TableController> rows_;
    std::optional<uint32_t> next_;  // chosen when the next list comes
};

}  // namespace varnel
