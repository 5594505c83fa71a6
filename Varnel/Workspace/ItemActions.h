#pragma once
// The file actions of one window's selection: file URLs of nodes, the drag
// data of one node, copying paths and the context menu (so far holding
// only "Copy Path"). Quick Look, reveal and the other item commands come
// with the item commands; until then selectionChanged() only announces
// that the selection moved and toggleQuickLook() does nothing. One per MapState, made by it; `state` is the map
// state that owns it and outlives it. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QUrl>

class QMenu;
class QMimeData;
class QWidget;

namespace varnel {

class MapState;

class ItemActions final : public QObject {
    Q_OBJECT
public:
    explicit ItemActions(MapState& state) : state(state) {}

    MapState& state;

    // Called last by every MapState::changed().
    void selectionChanged() { Q_EMIT selectionFollowed(); }
    // file:// URLs of the nodes' display paths, made from their raw bytes;
    // nodes without a path (map-only ids, no content, live nodes before the
    // first snapshot) are left out.
    QList<QUrl> urls(const std::vector<uint32_t>& nodes) const;
    // The drag data of one node (its file URL), or null when it has no path.
    std::unique_ptr<QMimeData> pasteboardWriter(uint32_t node) const;
    // Puts the nodes' paths on the clipboard, one a line (and their URLs);
    // nothing when none has a path.
    void copyPaths(const std::vector<uint32_t>& nodes) const;
    // The context menu of item commands for the nodes; never null.
    std::unique_ptr<QMenu> menu(const std::vector<uint32_t>& nodes, QWidget* parent) const;
    // Shows or hides the preview of the selection; no previewer yet.
    void toggleQuickLook() {}

Q_SIGNALS:
    void selectionFollowed();
};

}  // namespace varnel
