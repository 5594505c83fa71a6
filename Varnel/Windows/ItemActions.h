#pragma once
// The file actions of one window's items: file URLs of nodes, the drag data
// of one node, copying paths and the context menu (so far holding only
// "Copy Path"). Quick Look, reveal and the other item commands come with
// the item commands; until then toggleQuickLook() does nothing. One per
// scan window, made by it over the window's map state, which outlives it;
// the map, the outline and the inspector ask for these through the window.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QUrl>

class QMenu;
class QMimeData;
class QWidget;

namespace varnel {

class MapState;

class ItemActions final : public QObject {
    Q_OBJECT
public:
    explicit ItemActions(MapState& state, QObject* parent = nullptr);

    MapState& state;

    // file:// URLs of the nodes' display paths, made from their raw bytes;
    // nodes without a path (map-only ids, no content, live nodes before the
    // first snapshot) are left out.
    QList<QUrl> urls(const std::vector<uint32_t>& nodes) const;
    // The drag data of one node (its file URL), or null when it has no path.
    std::unique_ptr<QMimeData> pasteboardWriter(uint32_t node) const;
    // Drags one node out of `source` (a copy, whatever the destination).
    void drag(uint32_t node, QWidget* source) const;
    // Puts the nodes' paths on the clipboard, one a line (and their URLs);
    // nothing when none has a path.
    void copyPaths(const std::vector<uint32_t>& nodes) const;
    // The context menu of item commands for the nodes; never null.
    std::unique_ptr<QMenu> menu(const std::vector<uint32_t>& nodes, QWidget* parent) const;
    // Shows the context menu of the nodes at a point of the screen.
    void showMenu(const std::vector<uint32_t>& nodes, QPoint globalPos, QWidget* parent) const;
    // Shows or hides the preview of the selection; no previewer yet.
    void toggleQuickLook() {}

Q_SIGNALS:
    // After every change of the state's content, zoom path or selection.
    void selectionFollowed();
};

}  // namespace varnel
