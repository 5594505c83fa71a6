#pragma once
// Where a context menu asked of a list or tree view goes: the row it is for
// and the point of the screen it opens at, shared by the outline and the
// found tables so that both read the event alike.
//
// GUI thread only.

#include <QModelIndex>
#include <QPoint>

class QAbstractItemView;
class QContextMenuEvent;
class QKeyEvent;

namespace varnel {

struct RowMenuPlace {
    // The row's first cell; invalid when the menu is for no row (below the
    // last row, or no current row for a key).
    QModelIndex row;
    QPoint globalPos;
};

// By the pointer: the row under it. Qt hands a pointer's context-menu
// event from the viewport to the view unchanged, in the viewport's
// coordinates, so the position is never mapped again (the header's height
// would then be taken off twice and the row above chosen). By the keyboard
// (the Menu key, Shift+F10) or an assistive tool: the current row, else the
// first selected one, scrolled into view; the menu opens at the left edge
// of its first cell, halfway down.
RowMenuPlace rowMenuPlace(QAbstractItemView& view, const QContextMenuEvent& event);

// Whether `event` asks for a context menu that the window system does not
// turn into a context-menu event itself: Shift+F10.
bool asksForMenu(const QKeyEvent& event);

// Asks `view` for its context menu as the keyboard does.
void requestMenuByKey(QAbstractItemView& view);

}  // namespace varnel
