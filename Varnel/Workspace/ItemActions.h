#pragma once
// The file actions of one window's selection: file URLs of nodes, and the
// drag data of one node. Quick Look, reveal, copy and the context menu come
// with the item commands; until then selectionChanged() only announces that
// the selection moved. One per MapState, made by it; `state` is the map
// state that owns it and outlives it. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QUrl>

class QMimeData;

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

Q_SIGNALS:
    void selectionFollowed();
};

}  // namespace varnel
