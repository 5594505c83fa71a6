#pragma once
// The outline's tree view. The controller decides what rows exist and which
// folders are open; the table does the view's work: it opens the rows the
// controller asks for, shows the map's selection through its own
// selection model (TableSelection: the map's selection in rows, and the
// user's selections back to the map state), scrolls a selected row into
// view, fits the name column to the width, shows the sort in the header,
// keeps the scroll offset across a content replacement, and turns keys,
// context menus, Copy and double-clicks into what they mean for the map
// state or into signals for the window.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QTreeView>

namespace varnel {

class OutlineController;
class TableSelection;

class OutlineTable final : public QTreeView {
    Q_OBJECT
public:
    // `controller` must outlive the table.
    explicit OutlineTable(OutlineController& controller, QWidget* parent = nullptr);

    OutlineController& controller() const { return controller_; }
    TableSelection& selection() const { return *selection_; }

    // The nodes of the context menu for a row (an invalid index: none). A
    // row outside the selection becomes the selection first.
    std::vector<uint32_t> menuNodes(const QModelIndex& row);
    // Scrolls `row` into view, its name readable: the name column widens
    // for a deep row (until the next rebuild) and the view scrolls
    // sideways to the row's indentation.
    void scrollToRow(const QModelIndex& row);
    // The name column fills the visible width, never narrower than 200 and
    // wider when a deep row was scrolled to.
    void fitColumns();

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
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // Qt marks the current cell focused to assistive technology whatever
    // has the keyboard: the table has a current row only while it has the
    // focus (the first selected row when it comes), so that it never claims
    // the focus beside the map's selected tile.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // True when the key was handled; QTreeView handles the others.
    bool handleKey(const QKeyEvent& event);
    // Shows the map's selection in the rows and scrolls to the first.
    void showSelection();
    void showSortIndicator();
    void showStatusColumn();
    // The table's and header's colours from the palette of the current
    // appearance (the platform's palette may not follow it); set before
    // painting the table (the corner between its scroll bars) and its
    // viewport, and only when they changed.
    void followAppearance();

    OutlineController& controller_;
    TableSelection* selection_ = nullptr;
    // How far right a scrolled-to row's name reaches; kept until a rebuild.
    int deepestName_ = 0;
    // The vertical scroll offset carried across a content replacement.
    int carriedOffset_ = 0;
};

}  // namespace varnel
