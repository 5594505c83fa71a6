// The map canvas's input: hover, clicks and double-clicks, drag-out, the
// context menu's nodes and the keys, with moving the selection by arrows.
// Every handler reads only the layout that takes input (`layout()`), so a
// stale layout answers nothing.

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QMimeData>

#include "Varnel/Map/MapCanvas.h"

namespace varnel {

// Takes a point in layout space. A tile wins over the folder around it, so the folder answers only
// where no tile lies, and a stale layout gives no node at all.
std::optional<uint32_t> MapCanvas::nodeAt(const std::array<float, 2>& point) const {
    const MapLayout* current = layout();
    if (!current) return std::nullopt;
    if (auto tile = current->tileAt(point[0], point[1])) return current->tileNodes[size_t(*tile)];
    if (auto folder = current->folderAt(point[0], point[1])) return current->folderNodes[size_t(*folder)];
    return std::nullopt;
}

void MapCanvas::mouseMoved(QPointF at) {
    const MapLayout* current = layout();
    if (animation_ || !current) return;
    // Kept in layout space and updated before the tile comparison, so it follows the pointer even
    // while that stays within one tile.
    pointer_ = layoutPoint(at);
    const std::optional<int64_t> tile = current->tileAt((*pointer_)[0], (*pointer_)[1]);
    if (tile == hovered_) return;  // within one tile the wait goes on and the card stays
    hovered_ = tile;
    hideTip();
    if (tile) scheduleTip(*tile, at);
    Q_EMIT redrawRequested();
}

void MapCanvas::mouseExited() {
    hideTip();
    pointer_.reset();
    // With no tile hovered the picture is unchanged, so no frame is asked for.
    if (!hovered_) return;
    hovered_.reset();
    Q_EMIT redrawRequested();
}

void MapCanvas::mousePressed(QPointF at, int clickCount) {
    Q_EMIT focusRequested();
    hideTip();
    // Cleared before the early return, so a press during a zoom or on a stale layout cannot leave
    // an earlier press's node to be dragged.
    dragStart_.reset();
    const MapLayout* current = layout();
    if (animation_ || !current) return;
    const std::array<float, 2> point = layoutPoint(at);
    const std::optional<int32_t> tile = current->tileAt(point[0], point[1]);
    const std::optional<int32_t> folder = current->folderAt(point[0], point[1]);
    if (tile) {
        const uint32_t node = current->tileNodes[size_t(*tile)];
        // Special nodes and small-items tiles can still be selected below, but they never start a
        // drag.
        if (!MapNode::isSpecial(node) && current->tileSlots[size_t(*tile)] != uint8_t(MapSlot::smallItems)) {
            dragStart_ = DragStart{at, node};
        }
    } else if (folder) {
        dragStart_ = DragStart{at, current->folderNodes[size_t(*folder)]};
    }
    // Read before the state changes: selecting tells the canvas, which may
    // drop what it shows.
    const std::optional<uint32_t> tileNode = tile ? std::optional<uint32_t>(current->tileNodes[size_t(*tile)])
                                                  : std::nullopt;
    const std::optional<uint32_t> folderNode =
        folder ? std::optional<uint32_t>(current->folderNodes[size_t(*folder)]) : std::nullopt;
    if (clickCount < 2) {
        // A press on neither a tile nor a folder passes an empty selection.
        state_.select(tileNode ? tileNode : folderNode);
        return;
    }
    // The outermost folder under the point goes first, so a double-click deep inside nested
    // folders enters that one rather than the tile's own node. The tile is tried only where no
    // such folder is found.
    if (const std::optional<int32_t> outer = current->outermostFolderAt(point[0], point[1])) {
        state_.zoom(current->folderNodes[size_t(*outer)]);
    } else if (tileNode && state_.isFolder(*tileNode)) {
        state_.zoom(*tileNode);
    }
}

std::optional<MapDragOut> MapCanvas::mouseDragged(QPointF at) {
    if (!dragStart_) return std::nullopt;
    if (state_.fileUrls({dragStart_->node}).isEmpty()) return std::nullopt;
    const QPointF moved = at - dragStart_->point;
    // The distance is a straight line and must exceed the limit: a move of (3, 2) is about 3.6 and
    // waits, (4, 0) still waits, and (3, 3) is about 4.2 and starts the drag.
    if (std::hypot(moved.x(), moved.y()) <= dragDistance) return std::nullopt;
    const uint32_t node = dragStart_->node;
    dragStart_.reset();
    hideTip();
    return MapDragOut{node, state_.isFolder(node), QRectF(at.x() - 16, at.y() - 16, 32, 32)};
}

std::vector<uint32_t> MapCanvas::contextMenuNodes(QPointF at) {
    hideTip();
    const std::optional<uint32_t> node = nodeAt(layoutPoint(at));
    if (!node) return {};
    const auto& selected = state_.selected();
    // A node already selected leaves a multiple selection whole, so the menu acts on all of it.
    if (std::find(selected.begin(), selected.end(), *node) == selected.end()) state_.select(*node);
    return state_.selected();
}

bool MapCanvas::keyPressed(int key, Qt::KeyboardModifiers modifiers) {
    // Qt reports the Command key as ControlModifier on macOS by default.
    const bool command = modifiers & Qt::ControlModifier;
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Down || key == Qt::Key_Up;
    if (arrow && !command) {
        switch (key) {
        case Qt::Key_Left: moveSelection({-1, 0}); break;
        case Qt::Key_Right: moveSelection({1, 0}); break;
        case Qt::Key_Down: moveSelection({0, 1}); break;
        default: moveSelection({0, -1}); break;
        }
        // Taken even when no tile lies that way, so the parent never sees a plain arrow key.
        return true;
    }
    if (key == Qt::Key_Escape) {
        state_.escape();
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && state_.selection()) {
        state_.zoom(*state_.selection());
        return true;
    }
    if (key == Qt::Key_Up && command) {
        // The index of the path's second-last entry: a path of 3 gives 1. The signed cast makes a
        // path of 1 give -1 instead of wrapping round.
        state_.zoomOut(int64_t(state_.path().size()) - 2);
        return true;
    }
    return false;
}

void MapCanvas::moveSelection(std::array<float, 2> d) {
    const MapLayout* current = layout();
    if (!current || current->tileRects.empty()) return;
    const std::optional<uint32_t> selection = state_.selection();
    const std::optional<MapRect> from = selection ? current->frameOf(*selection) : std::nullopt;
    // With nothing selected, or a selection that has no frame in this layout, an arrow picks the
    // largest tile whatever its direction; among equals the first wins.
    if (!from) {
        size_t largest = 0;
        for (size_t i = 1; i < current->tileRects.size(); ++i) {
            const MapRect& r = current->tileRects[i];
            const MapRect& best = current->tileRects[largest];
            if (double(r.w) * r.h > double(best.w) * best.h) largest = i;
        }
        state_.select(current->tileNodes[largest]);
        return;
    }
    const float cx = from->x + from->w / 2, cy = from->y + from->h / 2;
    std::optional<size_t> winner;
    float best = 0;
    for (size_t i = 0; i < current->tileRects.size(); ++i) {
        const MapRect& r = current->tileRects[i];
        if (r == *from) continue;
        const float dx = r.x + r.w / 2 - cx, dy = r.y + r.h / 2 - cy;
        const float along = d[0] * dx + d[1] * dy;
        // Leaves out tiles whose centre is level with or behind the current one in the direction
        // of travel.
        if (!(along > 0)) continue;
        const float across = std::fabs(d[1] * dx + d[0] * dy);
        // Sideways distance counts double, so tiles straight ahead are preferred. Moving right, a
        // centre 100 ahead and level scores 100, while one 40 ahead and 40 lower scores 40 + 80 =
        // 120 and loses although it is nearer.
        const float score = along + 2 * across;
        if (!winner || score < best) {
            winner = i;
            best = score;
        }
    }
    if (winner) state_.select(current->tileNodes[*winner]);
    // Made after the selection call, so that the value is read from the state as it then stands.
    QAccessibleValueChangeEvent changed(accessibleObject(), accessibleValue());
    if (postAccessible) postAccessible(changed);
    Q_EMIT selectionValueChanged();
}

}  // namespace varnel
