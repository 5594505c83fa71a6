/*
 * Sits as an event filter on a table view and its viewport and turns input into selection changes,
 * clipboard data and signals. An event reaches eventFilter first; true ends it there, false lets
 * the widget handle it too. Row choices go through the TableSelection, which passes them on to the
 * MapState; a menu reads own_.chosen only afterwards, so it gets the nodes of the new choice.
 * Whether the view has the keyboard decides if a chosen row also becomes current.
 */
#include "Varnel/Model/TableController.h"

#include <memory>
#include <utility>

#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>

#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/RowMenu.h"
#include "Varnel/Model/MapState.h"

namespace varnel {

TableController::TableController(QAbstractItemView& view, MapState& state, QAbstractItemModel* model,
                                 TableSelection::Rows rows, TableSelection::Follow follow, Own own)
    : QObject(nullptr), view_(view), state_(state), own_(std::move(own)) {
    OutlineCell::dress(&view_);
    // One Tab stop, as every list: Tab goes on to the next control rather
    // than from cell to cell through every row; the arrows move inside.
    view_.setTabKeyNavigation(false);
    view_.setModel(model);
    // setModel has just given the view a default selection model, and setSelectionModel does not
    // delete the one it replaces, so it is remembered here and deleted once the view has let go of
    // it. A later setModel would displace the TableSelection.
    QItemSelectionModel* given = view_.selectionModel();
    selection_ = new TableSelection(state_, model, std::move(rows), follow, &view_);
    view_.setSelectionModel(selection_);
    delete given;
    // The view takes the keys, focus and paints; its viewport the pointer's
    // menus and its own paints.
    view_.installEventFilter(this);
    view_.viewport()->installEventFilter(this);
}

TableController::~TableController() {
    view_.removeEventFilter(this);
    view_.viewport()->removeEventFilter(this);
}

bool TableController::eventFilter(QObject* watched, QEvent* event) {
    const bool onView = watched == &view_;
    switch (event->type()) {
    case QEvent::KeyPress: return onView && keyPress(static_cast<const QKeyEvent&>(*event));
    case QEvent::ContextMenu:
        // Consumed even when no row is found and no menu is asked for, so the event does not
        // travel on to a parent widget.
        event->accept();
        contextMenu(static_cast<const QContextMenuEvent&>(*event));
        return true;
    case QEvent::FocusIn:
        if (onView) focusIn(static_cast<const QFocusEvent&>(*event));
        return false;
    case QEvent::FocusOut:
        if (onView) focusOut(static_cast<const QFocusEvent&>(*event));
        return false;
    case QEvent::Polish:
        if (onView) OutlineCell::followAppearance(&view_);
        return false;
    case QEvent::Paint:
        // The table's own paint (the corner between its scroll bars) comes
        // before its viewport's; both take the appearance's colours first.
        OutlineCell::followAppearance(&view_);
        return false;
    default: return false;
    }
}

bool TableController::keyPress(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Copy)) {
        // With no data the clipboard keeps its contents, yet the key still counts as handled.
        // setMimeData takes ownership, hence the release.
        if (std::unique_ptr<QMimeData> data = state_.pathsData(own_.chosen()))
            QGuiApplication::clipboard()->setMimeData(data.release());
        return true;
    }
    if (asksForMenu(event)) {
        requestMenuByKey(view_);
        return true;
    }
    return handleKey(event);
}

bool TableController::handleKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Space: Q_EMIT quickLookRequested(); return true;
    case Qt::Key_Escape: state_.escape(); return true;
    // False hands the key back to the view for its own handling, such as moving by the arrows. An
    // empty keys function counts as not handled.
    default: return own_.keys && own_.keys(event);
    }
}

void TableController::contextMenu(const QContextMenuEvent& event) {
    const RowMenuPlace place = rowMenuPlace(view_, event);
    const std::vector<uint32_t> nodes = menuNodes(place.row);
    if (!nodes.empty()) Q_EMIT contextMenuRequested(nodes, place.globalPos);
}

std::vector<uint32_t> TableController::menuNodes(const QModelIndex& row) {
    if (!row.isValid()) return {};
    // The selection's signal puts the row on the map before the menu is built.
    if (!selection_->isRowSelected(row.row(), row.parent())) choose(row);
    return own_.chosen();
}

void TableController::choose(const QModelIndex& row) {
    const QModelIndex first = row.siblingAtColumn(0);
    const auto command = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    // setCurrentIndex with this command also selects the row, through TableSelection's select, so
    // both branches reach the map state. Without the keyboard no row becomes current.
    if (view_.hasFocus()) {
        selection_->setCurrentIndex(first, command);
    } else {
        selection_->select(first, command);
    }
}

void TableController::showCurrent(const QModelIndex& row) {
    if (view_.hasFocus()) selection_->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
}

void TableController::focusIn(const QFocusEvent& event) {
    const Qt::FocusReason reason = event.reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !selection_->hasSelection()) {
        const QModelIndex current = view_.currentIndex();
        // In an empty table index(0, 0) is invalid and nothing is chosen.
        const QModelIndex row = current.isValid() ? current : view_.model()->index(0, 0);
        if (row.isValid()) {
            choose(row);
            view_.scrollTo(row);
        }
        return;
    }
    if (view_.currentIndex().isValid()) return;
    const QModelIndexList rows = selection_->selectedRows();
    // NoUpdate moves only the current index, so taking the focus sends no selection to the map
    // state.
    if (!rows.isEmpty()) selection_->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
}

void TableController::focusOut(const QFocusEvent& event) {
    // A menu of the table's own keeps its row.
    if (event.reason() == Qt::PopupFocusReason) return;
    if (view_.currentIndex().isValid()) selection_->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

}  // namespace varnel
