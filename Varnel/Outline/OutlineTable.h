#pragma once
// The outline's tree view. The controller decides what rows exist and which
// folders are open; the table does the view's work: it opens the rows the
// controller asks for, shows the map's selection (a selected row scrolled
// into view), fits the name column to the width, shows the sort in the
// header, keeps the scroll offset across a content replacement, and turns
// Return, Ctrl+Up and double-clicks into what they mean for the map state or
// into a signal for the window. Its keys, menus, focus and looks are those
// of every table that follows the map (TableController); Copy and its
// menus are for the map's selection.
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QPersistentModelIndex>
#include <QTreeView>

namespace varnel {

class OutlineController;
class TableController;
class TableSelection;

class OutlineTable final : public QTreeView {
    Q_OBJECT
public:
    // `controller` must outlive the table.
    explicit OutlineTable(OutlineController& controller, QWidget* parent = nullptr);
    ~OutlineTable() override;

    OutlineController& controller() const { return controller_; }
    TableSelection& selection() const;

    // The nodes of the context menu for a row (an invalid index: none). A
    // row outside the selection becomes the selection first.
    std::vector<uint32_t> menuNodes(const QModelIndex& row);
    // Scrolls `row` wholly into view, its name readable: the name column
    // widens for a deep row (until the next rebuild) and the view scrolls
    // sideways to the row's indentation. The row stays wholly in view
    // through the layouts that follow (a scroll bar that comes, a column
    // that widens) until the user scrolls.
    void scrollToRow(const QModelIndex& row);
    // Fits the columns to the visible width (ColumnFit): the name column
    // takes what is spare, never narrower than 200 nor than a deep row
    // scrolled to needs.
    void fitColumns();
    // A delete or a move to the Trash takes `nodes` (of the content on
    // show) away: when a chosen row goes, what then stands in its place is
    // chosen once the new content comes with nothing chosen in it, as file
    // managers do: the chosen rows the delete left, else the row below the
    // chosen ones that stays (else the one above). The keyboard then goes
    // on from there. Nothing is chosen while the outline is covered: the
    // list on show chooses then.
    void chooseAfter(const std::vector<uint32_t>& nodes);
    // The least width of a column's section, its padding included.
    static int leastWidth(int column);

Q_SIGNALS:
    // The user asked for the item menu of `nodes` (selected by now) at a
    // point of the screen: the window answers.
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);
    // Space: the window shows or hides the preview of the selection.
    void quickLookRequested();
    // Return on a selected file (Return zooms into a folder): the window
    // opens the selection.
    void openRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    // Return and Ctrl+Up; true when the key was handled (the shared keys
    // and QTreeView handle the others).
    bool ownKey(const QKeyEvent& event);
    // Shows the map's selection in the rows and scrolls to the first.
    void showSelection();
    void showSortIndicator();
    void showStatusColumn();
    // Scrolls vertically, as little as it can, so that the kept row lies
    // wholly inside the viewport.
    void keepInView();

    OutlineController& controller_;
    std::unique_ptr<TableController> rows_;
    // How far right a scrolled-to row's name reaches; kept until a rebuild.
    int deepestName_ = 0;
    // The vertical scroll offset carried across a content replacement.
    int carriedOffset_ = 0;
    // The rows to choose after a delete (chooseAfter): their names below
    // the root, and the generation of the content they were read from.
    struct Successor {
        std::vector<std::vector<std::string>> names;
        int64_t generation = 0;
    };
    std::optional<Successor> successor_;
    // The row last scrolled to, kept in view until the user scrolls.
    QPersistentModelIndex kept_;
};

}  // namespace varnel
