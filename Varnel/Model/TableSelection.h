#pragma once
// A table's selection model that is the map's selection in rows, one per
// table (the outline and each found table), as QDirStat's tree and treemap
// share one selection. It follows the window's MapSelection, selecting
// exactly the listed rows of its nodes, and hands the selections the view
// makes (clicks, keys, the row of a context menu) to the map state.
//
// Nothing echoes: what it selects while following, and what changes with
// the rows themselves (a reset, a move, rows gone in a live refresh), never
// goes back to the map state; only `select` calls from outside do.
//
// A table whose rows follow the map state by themselves (the outline,
// which must show the map's folder before it can show the selection in it)
// says when to follow by calling `follow`; the others follow the
// selection's signal.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QItemSelectionModel>
#include <QModelIndexList>

namespace varnel {

class MapState;

class TableSelection final : public QItemSelectionModel {
    Q_OBJECT
public:
    struct Rows {
        // The first-column row of a node, invalid when the node is not
        // listed (the outline opens the folders above it).
        std::function<QModelIndex(uint32_t)> rowOf;
        // The node of a row; none for a row that stands for no node.
        std::function<std::optional<uint32_t>(const QModelIndex&)> nodeOf;
    };
    enum class Follow { selectionSignal, caller };

    // `state` must outlive the selection model.
    TableSelection(MapState& state, QAbstractItemModel* model, Rows rows, Follow follow, QObject* parent = nullptr);

    // Selects exactly the listed rows of the map's selection, whole rows,
    // then sends `followed`; nothing when they are the selected rows
    // already. Whether the selection changed.
    bool follow();
    // The selected nodes in the order their rows stand.
    std::vector<uint32_t> selectedNodes() const;

    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

Q_SIGNALS:
    // The rows now selected for the map's selection, in its order: the
    // view scrolls to one of them.
    void followed(const QModelIndexList& rows);
    // The user's choice of rows went to the map state: these nodes.
    void pushed(const std::vector<uint32_t>& nodes);

private:
    void push();

    MapState& state_;
    Rows rows_;
    bool following_ = false;
    // Depth of `select` calls under way: a change outside them is the rows'
    // own, never the user's.
    int selecting_ = 0;
};

}  // namespace varnel
