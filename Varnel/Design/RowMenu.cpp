/*
 * Turns a context-menu event into a row and a screen point: a mouse event is resolved by
 * hit-testing, anything else from the current or selected row, and requestMenuByKey sends an event
 * that takes the second path.
 */
#include "Varnel/Design/RowMenu.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace varnel {

RowMenuPlace rowMenuPlace(QAbstractItemView& view, const QContextMenuEvent& event) {
    QWidget* viewport = view.viewport();
    if (event.reason() == QContextMenuEvent::Mouse) {
        const QModelIndex under = view.indexAt(event.pos());
        return {under.isValid() ? under.siblingAtColumn(0) : QModelIndex(), event.globalPos()};
    }
    QModelIndex row = view.currentIndex();
    if (!row.isValid() && view.selectionModel()) {
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        if (!selected.isEmpty()) row = *std::min_element(selected.begin(), selected.end());
    }
    if (!row.isValid()) return {QModelIndex(), event.globalPos()};
    row = row.siblingAtColumn(0);
    // Scrolling comes first because visualRect answers for the current scroll position.
    view.scrollTo(row);
    const QRect cell = view.visualRect(row);
    // A cell scrolled off to the left, say at -40, opens at 0; the inner max keeps clamp's bounds
    // ordered when the viewport has no width.
    const QPoint at(std::clamp(cell.left(), 0, std::max(0, viewport->width() - 1)), cell.center().y());
    return {row, viewport->mapToGlobal(at)};
}

bool asksForMenu(const QKeyEvent& event) {
    // Shift must be the only modifier besides the keypad flag: Ctrl+Shift+F10 does not match.
    return event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

void requestMenuByKey(QAbstractItemView& view) {
    // As the window system sends the Menu key's: to the view, at its own
    // idea of where the keyboard is (the view reads its current row anyway).
    const QPoint at = view.viewport()->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, view.mapToGlobal(at), Qt::ShiftModifier);
    QCoreApplication::sendEvent(&view, &menu);
}

}  // namespace varnel
