#include "Varnel/Find/FoundTable.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include "Varnel/Design/ColumnFit.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/TableController.h"
#include "Varnel/Model/TableSelection.h"

namespace varnel {

FoundTable::FoundTable(MapState& state, bool ranked, bool opened, const QString& name, QWidget* parent)
    : QTableView(parent), state_(state), model_(new FoundTableModel(ranked, opened, this)) {
    setObjectName(name.toLower());
    setAccessibleName(name);
    rows_ = std::make_unique<TableController>(
        *this, state_, model_,
        TableSelection::Rows{[this](uint32_t node) {
                                 const std::optional<int> row = model_->rowOf(node);
                                 return row ? model_->index(*row, 0) : QModelIndex();
                             },
                             [this](const QModelIndex& index) -> std::optional<uint32_t> {
                                 if (index.row() >= model_->rows()) return std::nullopt;
                                 return model_->nodeAt(index.row());
                             }},
        TableSelection::Follow::selectionSignal,
        TableController::Own{[this] { return selectedNodes(); },
                             [this](const QKeyEvent& event) { return ownKey(event); }});
    connect(rows_.get(), &TableController::contextMenuRequested, this, &FoundTable::contextMenuRequested);
    connect(rows_.get(), &TableController::quickLookRequested, this, &FoundTable::quickLookRequested);
    TableSelection* selection = &rows_->selection();
    // Rows are not dragged out of the table.
    setDragEnabled(false);
    // A search or a kind that leaves a chosen row out changes what is
    // chosen here too, which the selection model does not signal.
    connect(selection, &QItemSelectionModel::selectionChanged, this, &FoundTable::chosenChanged);
    const auto rowsChanged = [this] { Q_EMIT chosenChanged(); };
    connect(model_, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(model_, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this, rowsChanged);

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(30);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (size_t i = 0; i < model_->columns().size(); ++i) {
        const Column column = model_->columns()[i];
        header->resizeSection(int(i), FoundTableModel::width(column) + intercellSpacing);
    }
    // Sorted by hand: the model decides how, the header only shows it.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < int(model_->columns().size())) headerClicked(model_->columns()[size_t(section)]);
    });
    showSortIndicator();

    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < model_->rows()) Q_EMIT showInOutlineRequested(model_->nodeAt(index.row()));
    });
    // The map follows the chosen rows: one out of its sight takes it out to
    // the level that holds it.
    connect(selection, &TableSelection::pushed, this, [this](const std::vector<uint32_t>& nodes) {
        for (uint32_t node : nodes) state_.zoomOutToHold(node);
    });
    connect(selection, &TableSelection::followed, this, [this](const QModelIndexList& rows) {
        if (rows.isEmpty()) return;
        // The topmost row shows, current while the table has the keyboard.
        const QModelIndex top = *std::min_element(
            rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        rows_->showCurrent(top);
        scrollTo(top);
    });
}

FoundTable::~FoundTable() = default;

void FoundTable::show(std::shared_ptr<const FoundList> list) {
    if (!model_->show(std::move(list))) return;
    scrollToTop();
    rows_->selection().follow();
    const std::optional<uint32_t> next = std::exchange(next_, std::nullopt);
    if (!next || !state_.selected().empty()) return;
    if (const std::optional<int> row = model_->rowOf(*next)) {
        // Chosen as a user's click would: the map follows.
        rows_->choose(model_->index(*row, 0));
        scrollTo(model_->index(*row, 0));
    }
}

void FoundTable::chooseAfter(const std::vector<uint32_t>& nodes) {
    const std::unordered_set<uint32_t> leaving(nodes.begin(), nodes.end());
    std::vector<int> chosen;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (index.row() < model_->rows()) chosen.push_back(index.row());
    if (chosen.empty()) return;
    std::sort(chosen.begin(), chosen.end());
    bool goes = false;
    for (int row : chosen) goes = goes || leaving.count(model_->nodeAt(row)) != 0;
    if (!goes) return;
    // A row stays when neither it nor a folder above it leaves.
    const auto stays = [&](int row) {
        std::optional<uint32_t> at = model_->nodeAt(row);
        for (int steps = 0; at && steps < 4096; at = state_.parent(*at), ++steps)
            if (leaving.count(*at)) return false;
        return true;
    };
    next_.reset();
    for (int row = chosen.back() + 1; row < model_->rows() && !next_; ++row)
        if (stays(row)) next_ = model_->nodeAt(row);
    for (int row = chosen.front() - 1; row >= 0 && !next_; --row)
        if (stays(row)) next_ = model_->nodeAt(row);
}

void FoundTable::headerClicked(FoundTableModel::Column column) {
    const FoundTableModel::Sort now = model_->currentSort();
    FoundTableModel::Sort next{column, model_->firstAscending(column)};
    if (now.key == column) next.ascending = !now.ascending;
    model_->setSort(next);
    showSortIndicator();
    rows_->selection().follow();
}

void FoundTable::showSortIndicator() {
    QHeaderView* header = horizontalHeader();
    const FoundTableModel::Sort& sort = model_->currentSort();
    const std::optional<int> section = model_->section(sort.key);
    header->blockSignals(true);
    header->setSortIndicator(section.value_or(-1), sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->blockSignals(false);
}

std::vector<uint32_t> FoundTable::selectedNodes() const { return rows_->selection().selectedNodes(); }

void FoundTable::focusResults() {
    setFocus(Qt::OtherFocusReason);
    if (selectionModel()->hasSelection() || model_->rows() == 0) return;
    rows_->choose(model_->index(0, 0));
    scrollTo(model_->index(0, 0));
}

bool FoundTable::handleKey(const QKeyEvent& event) { return rows_->handleKey(event); }

bool FoundTable::ownKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // What the list shows chosen: the map may hold more.
        const std::vector<uint32_t> chosen = selectedNodes();
        if (chosen.size() != 1) return false;
        Q_EMIT showInOutlineRequested(chosen.front());
        return true;
    }
    default: return false;
    }
}

std::vector<uint32_t> FoundTable::menuNodes(int row) {
    // The rows chosen here: the map may hold more than the list shows (an
    // item the search no longer finds stays selected there).
    return rows_->menuNodes(row >= 0 && row < model_->rows() ? model_->index(row, 0) : QModelIndex());
}

void FoundTable::addShowInOutline(QMenu& menu, const std::vector<uint32_t>& nodes) {
    if (nodes.size() != 1) return;
    QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().front();
    auto* show = new QAction(tr("Show in Outline"), &menu);
    const uint32_t node = nodes.front();
    QPointer<FoundTable> self(this);
    connect(show, &QAction::triggered, &menu, [self, node] {
        if (self) Q_EMIT self->showInOutlineRequested(node);
    });
    QAction* separator = new QAction(&menu);
    separator->setSeparator(true);
    menu.insertAction(first, show);
    menu.insertAction(first, separator);
}

void FoundTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void FoundTable::fitColumns() {
    // The table's columns by the rule the outline's follow: Name and
    // Location take the spare width and give first; no column goes below
    // what it is read at; past that the table scrolls.
    const std::vector<Column>& columns = model_->columns();
    const int available = viewport()->width();
    if (available <= 0) return;
    std::vector<ColumnFit::Column> fit;
    for (Column column : columns) {
        const bool text = column == Column::name || column == Column::location;
        fit.push_back({FoundTable::leastWidth(column), FoundTableModel::width(column) + intercellSpacing, text ? 1 : 0});
    }
    const std::vector<int> widths = ColumnFit::widths(available, fit);
    QHeaderView* header = horizontalHeader();
    for (size_t i = 0; i < columns.size(); ++i) header->resizeSection(int(i), widths[i]);
}

int FoundTable::leastWidth(Column column) {
    switch (column) {
    case Column::rank: return 30 + intercellSpacing;
    // A name or a place is read by its words: never fewer than a few.
    case Column::name: return 160 + intercellSpacing;
    case Column::location: return 120 + intercellSpacing;
    // A kind is a word and its dot: its column is never narrower than the
    // longest kind name asks, or "Documents" would show as "Doc…nts".
    case Column::kind: return OutlineCell::kindColumnLeast();
    default: return 50 + intercellSpacing;
    }
}

}  // namespace varnel
