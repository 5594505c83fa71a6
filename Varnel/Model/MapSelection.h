#pragma once
// The one selection of a scan window: the nodes selected in map, outline and
// found tables, in the order they were selected, the last one primary. An
// object of its own, so that every view that shows the selection follows
// its signals and none is told by another in a fixed order.
//
// The map state writes it (select, selectAll, and as part of replacing its
// content) and announces each change once the rest of the state is in
// place: `selectionChanged` when the primary node changed and
// `selectedChanged` when the list did, only on a real change, just before
// the state's own `stateChanged`.
//
// GUI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>

namespace varnel {

class MapSelection final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // All selected nodes, the primary last.
    const std::vector<uint32_t>& selected() const { return selected_; }
    // The primary node: the last of `selected`, none when nothing is selected.
    const std::optional<uint32_t>& primary() const { return primary_; }
    bool contains(uint32_t node) const;

Q_SIGNALS:
    void selectionChanged();
    void selectedChanged();

private:
    friend class MapState;
    // Puts `nodes` in place; whether anything changed. Signals are sent
    // now, or when `announce` is called for a held change.
    bool assign(std::vector<uint32_t> nodes);
    void hold() { held_ = true; }
    void announce();

    std::vector<uint32_t> selected_;
    std::optional<uint32_t> primary_;
    bool held_ = false;
    bool primaryPending_ = false, listPending_ = false;
};

}  // namespace varnel
