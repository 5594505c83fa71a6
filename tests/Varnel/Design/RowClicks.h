#pragma once
// A user's buttons and wheel on the rows of a list or tree view, as
// this desktop's window system delivers them to the view's viewport (the
// widget under the pointer, below the view's header), at pixels the tests
// work out from the row height and the scroll offset alone.

#include <array>

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "Varnel/Design/OutlineCell.h"

namespace varnel::test {

// The top, middle and bottom pixel rows of a row whose top lies at `top`.
inline std::array<int, 3> pixelRowsOf(int top) {
    return {top, top + OutlineCell::rowHeight / 2, top + OutlineCell::rowHeight - 1};
}

// The row (counted from the first, scrolled away or not) that the viewport's
// pixel row `y` shows, from the row height and the scroll offset only.
inline int rowAtPixel(const QAbstractItemView& view, int y) {
    return (y + view.verticalScrollBar()->value()) / OutlineCell::rowHeight;
}

// The top of row `row` in the viewport.
inline int topOfRow(const QAbstractItemView& view, int row) {
    return row * OutlineCell::rowHeight - view.verticalScrollBar()->value();
}

// The context-menu event of the right button at `at` in the viewport: sent
// to the viewport, in its coordinates, right after the press.
inline void menuEventAt(QAbstractItemView& view, QPoint at) {
    QWidget* viewport = view.viewport();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at), Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &menu);
}

// A whole right click: the press (which selects the row), the context-menu
// event, the release.
inline void rightClick(QAbstractItemView& view, QPoint at) {
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
    menuEventAt(view, at);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
}

// A double click of the left button at `at` in the viewport, as a window
// system delivers it: press, release, double-click, release.
inline void doubleClick(QAbstractItemView& view, QPoint at) {
    QWidget* viewport = view.viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &twice);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// `notches` turns of a mouse wheel towards the user over the viewport.
inline void wheelDown(QAbstractItemView& view, int notches) {
    QWidget* viewport = view.viewport();
    const QPoint at = viewport->rect().center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

}  // namespace varnel::test
