/*
 * Carries the selection both ways between a table's rows and the map state. Inwards, follow turns
 * the state's nodes into rows and selects them; outwards, selectionChanged runs push, which turns
 * the rows into nodes and hands them over. following_ and selecting_ tell push which changes to
 * pass: it goes on only inside a select call that follow did not make.
 */
#include "Varnel/Model/TableSelection.h"

#include <algorithm>
#include <utility>

#include "Varnel/Model/MapSelection.h"
#include "Varnel/Model/MapState.h"

namespace varnel {

TableSelection::TableSelection(MapState& state, QAbstractItemModel* model, Rows rows, Follow follow, QObject* parent)
    : QItemSelectionModel(model, parent), state_(state), rows_(std::move(rows)) {
    connect(this, &QItemSelectionModel::selectionChanged, this, &TableSelection::push);
    if (follow == Follow::selectionSignal) {
        connect(&state_.selectionModel(), &MapSelection::selectedChanged, this, [this] { this->follow(); });
    }
}

std::vector<uint32_t> TableSelection::selectedNodes() const {
    // Rows in the order they stand in the table: by their row paths.
    std::vector<std::pair<std::vector<int>, uint32_t>> rows;
    for (const QModelIndex& index : selectedRows(0)) {
        const std::optional<uint32_t> node = rows_.nodeOf(index);
        if (!node) continue;
        std::vector<int> path;
        // Collected from the row upwards, then reversed: row 2 under row 0 gives {0, 2}, which
        // sorts after its parent {0} and before {1}.
        for (QModelIndex at = index; at.isValid(); at = at.parent()) path.push_back(at.row());
        std::reverse(path.begin(), path.end());
        rows.emplace_back(std::move(path), *node);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> nodes;
    nodes.reserve(rows.size());
    for (auto& row : rows) nodes.push_back(row.second);
    return nodes;
}

bool TableSelection::follow() {
    const std::vector<uint32_t>& wanted = state_.selected();
    std::vector<uint32_t> have = selectedNodes();
    if (have == wanted) return false;
    QModelIndexList rows;
    std::vector<uint32_t> listed;
    for (uint32_t node : wanted) {
        const QModelIndex row = rows_.rowOf(node);
        if (!row.isValid() || std::find(listed.begin(), listed.end(), node) != listed.end()) continue;
        rows.push_back(row);
        listed.push_back(node);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(have.begin(), have.end());
    // Order and unlisted nodes make no difference here: with 7, 3, 9 wanted, 9 not listed and 3, 7
    // selected, both lists are 3, 7 and the rows stay untouched.
    if (listed == have) return false;
    QItemSelection selection;
    for (const QModelIndex& row : rows) {
        selection.select(row, row.siblingAtColumn(model()->columnCount(row.parent()) - 1));
    }
    // The select below raises selecting_ just as a user's choice does; push reads this flag during
    // the call and stops the echo.
    following_ = true;
    select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    following_ = false;
    Q_EMIT followed(rows);
    return true;
}

void TableSelection::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) {
    // A depth, not a flag: the base version for one index calls the virtual overload for a
    // selection, so the two nest.
    ++selecting_;
    QItemSelectionModel::select(index, command);
    --selecting_;
}

void TableSelection::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    ++selecting_;
    QItemSelectionModel::select(selection, command);
    --selecting_;
}

void TableSelection::push() {
    if (following_ || selecting_ == 0) return;
    const std::vector<uint32_t> nodes = selectedNodes();
    state_.selectAll(nodes);
    Q_EMIT pushed(nodes);
}

}  // namespace varnel
