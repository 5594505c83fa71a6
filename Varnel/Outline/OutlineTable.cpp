/*
 * Shows the controller's model as a tree and keeps columns, selection and scroll position steady
 * while the content changes under it. Expanding, sorting and zooming go out to the controller and
 * the map state; the controller's signals come back to refit columns, follow the selection or
 * restore the scroll offset. Between those signals the table remembers the row held in view, the
 * name width a deep row needed, and what to select once chosen rows have left. Selection and
 * shared key handling run through rows_, which must exist before selection() is called.
 */
#include "Varnel/Outline/OutlineTable.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QHeaderView>
#include <QKeyEvent>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

#include "Varnel/Design/ColumnFit.h"
#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/TableController.h"
#include "Varnel/Model/TableSelection.h"
#include "Varnel/Outline/OutlineController.h"
#include "VarnelCore/Map/MapTree.h"

namespace varnel {

OutlineTable::OutlineTable(OutlineController& controller, QWidget* parent) : QTreeView(parent), controller_(controller) {
    setObjectName(QStringLiteral("outline table"));
    setAccessibleName(QStringLiteral("Folder contents"));
    // The selection is left to its caller to follow, which is why showSelection calls follow()
    // itself. The two row functions translate between map nodes and model rows; place() may ask
    // for folders to be expanded on the way.
    rows_ = std::make_unique<TableController>(
        *this, controller.state(), &controller,
        TableSelection::Rows{
            [this](uint32_t node) { return controller_.place(node); },
            [](const QModelIndex& row) -> std::optional<uint32_t> { return OutlineController::nodeOf(row); }},
        TableSelection::Follow::caller,
        TableController::Own{[this] { return controller_.state().selected(); },
                             [this](const QKeyEvent& event) { return ownKey(event); }});
    connect(rows_.get(), &TableController::contextMenuRequested, this, &OutlineTable::contextMenuRequested);
    connect(rows_.get(), &TableController::quickLookRequested, this, &OutlineTable::quickLookRequested);
    setUniformRowHeights(true);
    setIndentation(14);
    setRootIsDecorated(true);
    // A double-click zooms the map; it must not also open or close the row.
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAllColumnsShowFocus(true);

    QHeaderView* header = this->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(50);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(false);
    // The cell painter keeps half of the 12 points between columns at each
    // end of a cell, so a section is its column's width and that spacing.
    for (int i = 0; i < OutlineController::columnTotal; ++i) {
        header->resizeSection(i, OutlineController::columnWidth(i) +
                                     (i == OutlineController::nameColumn ? 0 : 2 * OutlineCell::padding));
    }
    setColumnHidden(OutlineController::statusColumn, !controller.isLive());
    showSortIndicator();
    fitColumns();

    connect(this, &QTreeView::expanded, &controller, &OutlineController::didExpand);
    connect(this, &QTreeView::collapsed, &controller, &OutlineController::didCollapse);
    connect(header, &QHeaderView::sortIndicatorChanged, &controller, &OutlineController::sortClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) controller_.state().zoom(OutlineController::nodeOf(index));
    });

    connect(&controller, &OutlineController::expandRequested, this, &QTreeView::expand);
    connect(&controller, &OutlineController::contentChanged, this, &OutlineTable::showStatusColumn);
    // The extra name width was needed by a row of the earlier content, so it is dropped before the
    // columns are fitted again.
    connect(&controller, &OutlineController::rebuilt, this, [this] {
        deepestName_ = 0;
        fitColumns();
    });
    connect(&controller, &OutlineController::rowsReady, this, &OutlineTable::showSelection);
    connect(&controller, &OutlineController::sorted, this, &OutlineTable::showSortIndicator);
    // The offset is taken while the old rows are still laid out; carriedOver puts it back after
    // the folders have been reopened.
    connect(&controller, &OutlineController::carryingOver, this,
            [this] { carriedOffset_ = verticalScrollBar()->value(); });
    connect(&controller, &OutlineController::carriedOver, this, [this] {
        const int offset = carriedOffset_;
        // Posted to run after the current signal handling. The layout comes first because the
        // scroll bar clamps its value to its range, which must already cover the reopened rows.
        QTimer::singleShot(0, this, [this, offset] {
            doItemsLayout();
            verticalScrollBar()->setValue(offset);
        });
    });
    connect(&selection(), &TableSelection::followed, this, [this](const QModelIndexList& rows) {
        if (rows.isEmpty()) return;
        rows_->showCurrent(rows.first());
        scrollToRow(rows.first());
    });
    // The user scrolls (bar, wheel, keys on the bar): the chosen row is no
    // longer held in view.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { kept_ = QPersistentModelIndex(); });
    // The outline shows its focus before anything in it is selected.
    new FocusRing(this, this, 10);
}

OutlineTable::~OutlineTable() = default;

TableSelection& OutlineTable::selection() const { return rows_->selection(); }

// Runs whenever rows are ready: follows the map's selection, then applies the choice noted by
// chooseAfter, if one is waiting.
void OutlineTable::showSelection() {
    selection().follow();
    MapState& state = controller_.state();
    // While the generation is still the one noted, the choice keeps waiting; live refreshes also
    // end in rowsReady and must not use it up.
    if (!successor_ || successor_->generation == state.generation()) return;
    // Taken out before use, so it gets one try and a nested call cannot apply it again. It is
    // dropped when something is already selected or the table is not visible.
    const Successor successor = *std::exchange(successor_, std::nullopt);
    if (!state.selected().empty() || !isVisibleTo(window())) return;
    std::vector<uint32_t> nodes;
    // Looked up by name in the new content; names that no longer lead to a node are skipped.
    for (const std::vector<std::string>& names : successor.names)
        if (const std::optional<uint32_t> node = state.node(names)) nodes.push_back(*node);
    if (!nodes.empty()) state.selectAll(std::move(nodes));
}

// Notes what to select once `nodes` have left, so it must be called while their rows still exist.
// Chosen rows that stay are preferred, then the nearest staying row below, then the nearest above.
// With rows A, B, C, D, losing a chosen B and C picks D; losing a chosen C and D picks B.
void OutlineTable::chooseAfter(const std::vector<uint32_t>& nodes) {
    successor_.reset();
    const MapState& state = controller_.state();
    const std::unordered_set<uint32_t> leaving(nodes.begin(), nodes.end());
    // A row stays when neither it nor a folder above it leaves.
    const auto stays = [&](const QModelIndex& row) {
        std::optional<uint32_t> at = OutlineController::nodeOf(row);
        // The walk starts at the row's own node, and the step limit ends it even if the parents
        // never run out.
        for (int steps = 0; at && steps < 4096; at = state.parent(*at), ++steps)
            if (leaving.count(*at)) return false;
        return true;
    };
    QModelIndexList chosen = selectionModel()->selectedRows();
    // With no chosen row leaving, the selection needs no replacement, and any earlier note has
    // already been cleared.
    if (chosen.isEmpty() || std::all_of(chosen.begin(), chosen.end(), stays)) return;
    Successor successor{{}, state.generation()};
    // The rows left, in the map's order of choice (the primary last).
    for (uint32_t node : state.selected()) {
        const QModelIndex row = controller_.indexOf(node);
        if (row.isValid() && chosen.contains(row) && stays(row)) successor.names.push_back(state.names(node));
    }
    if (!successor.names.empty()) {
        successor_ = std::move(successor);
        return;
    }
    const auto above = [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    };
    // Sorted by position on screen, since the searches below start from the lowest and the highest
    // chosen row.
    std::sort(chosen.begin(), chosen.end(), above);
    QModelIndex next;
    // The rows below an open folder include its children; `stays` rejects them when the folder
    // leaves. A hit here also keeps the upward search from starting.
    for (QModelIndex row = indexBelow(chosen.back()); row.isValid() && !next.isValid(); row = indexBelow(row))
        if (stays(row)) next = row;
    for (QModelIndex row = indexAbove(chosen.front()); row.isValid() && !next.isValid(); row = indexAbove(row))
        if (stays(row)) next = row;
    if (!next.isValid() || MapNode::isSpecial(OutlineController::nodeOf(next))) return;
    successor.names.push_back(state.names(OutlineController::nodeOf(next)));
    successor_ = std::move(successor);
}

void OutlineTable::showSortIndicator() {
    QHeaderView* header = this->header();
    // Setting the indicator would emit sortIndicatorChanged, which the controller receives as a
    // click on the header. The blocked signals are made up for by the explicit repaint.
    header->blockSignals(true);
    header->setSortIndicator(controller_.sortedSection(),
                             controller_.currentSort().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->blockSignals(false);
    header->viewport()->update();
}

void OutlineTable::showStatusColumn() {
    // Hidden while not live, or shown while live, is already right, so the columns are not
    // refitted.
    if (isColumnHidden(OutlineController::statusColumn) == !controller_.isLive()) return;
    setColumnHidden(OutlineController::statusColumn, !controller_.isLive());
    fitColumns();
}

// Brings the row into view vertically, widens the name column if its depth calls for it, then
// scrolls sideways. The order matters: the horizontal limit is computed from the column widths
// after fitting.
void OutlineTable::scrollToRow(const QModelIndex& row) {
    if (!row.isValid()) return;
    scrollTo(row);
    QHeaderView* header = this->header();
    const QRect cell = visualRect(row.siblingAtColumn(0));
    // The row's indentation and a readable share of its name.
    const int need = cell.left() - header->sectionViewportPosition(OutlineController::nameColumn) + 170;
    if (deepestName_ < need) {
        deepestName_ = need;
        fitColumns();
    }
    QScrollBar* bar = horizontalScrollBar();
    const int left = visualRect(row.siblingAtColumn(0)).left() + bar->value();
    // Scrolls no further than what brings the end of the share column to the viewport's right
    // edge. If that column ends at 500 in a viewport of 400, the limit is 100, so a name at 150
    // gives 100 rather than 142. A negative limit gives 0.
    const int limit = header->sectionPosition(OutlineController::shareColumn) +
                      header->sectionSize(OutlineController::shareColumn) - viewport()->width();
    const int target = std::max(0, std::min(limit, left - 8));
    if (std::abs(bar->value() - target) >= 1) bar->setValue(target);
    // A persistent index, so the hold follows the row when rows are inserted or sorted around it.
    kept_ = row;
    keepInView();
}

// Setting the bar's value does not emit actionTriggered, so the hold survives these corrections
// and ends only when the user scrolls.
void OutlineTable::keepInView() {
    if (!kept_.isValid()) return;
    const QRect place = visualRect(kept_);
    // A row inside a collapsed folder has no rectangle; the hold stays for when it is visible
    // again.
    if (!place.isValid()) return;
    const QRect shown = viewport()->rect();
    QScrollBar* bar = verticalScrollBar();
    // The top wins over the bottom in a viewport lower than a row.
    if (place.top() < shown.top()) {
        bar->setValue(bar->value() + place.top() - shown.top());
    } else if (place.bottom() > shown.bottom()) {
        // In a viewport of 0 to 99, a row from 100 to 119 moves by 20. In one of 0 to 9, a row
        // from 20 to 39 also moves by 20, not 30, which leaves its top at the upper edge.
        bar->setValue(bar->value() + std::min(place.bottom() - shown.bottom(), place.top() - shown.top()));
    }
}

void OutlineTable::updateGeometries() {
    // The base class updates the scroll bars' ranges first, so the correction works within the new
    // ones.
    QTreeView::updateGeometries();
    keepInView();
}

void OutlineTable::fitColumns() {
    // The columns by the rule the found tables' follow: Name takes the
    // spare width and gives first, never below 200 or what a deep row
    // scrolled to needs; the others keep what they are read at; past that
    // the table scrolls.
    QHeaderView* header = this->header();
    // Maps each entry of `fit` back to its header section, as hidden columns are left out: with
    // column 2 hidden, entry 2 is section 3.
    std::vector<int> sections;
    std::vector<ColumnFit::Column> fit;
    for (int i = 0; i < OutlineController::columnTotal; ++i) {
        if (header->isSectionHidden(i)) continue;
        sections.push_back(i);
        if (i == OutlineController::nameColumn) {
            const int least = std::max(deepestName_, OutlineController::columnWidth(i));
            fit.push_back({least, least, 1});
        } else {
            fit.push_back({leastWidth(i), OutlineController::columnWidth(i) + 2 * OutlineCell::padding, 0});
        }
    }
    const std::vector<int> widths = ColumnFit::widths(viewport()->width(), fit);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (std::abs(header->sectionSize(sections[i]) - widths[i]) >= 1) header->resizeSection(sections[i], widths[i]);
    }
}

int OutlineTable::leastWidth(int column) {
    switch (column) {
    case OutlineController::nameColumn: return OutlineController::columnWidth(column);
    // The share's figure (52) and a bar beside it.
    case OutlineController::shareColumn: return 52 + 6 + 24 + 2 * OutlineCell::padding;
    case OutlineController::kindColumn: return OutlineCell::kindColumnLeast();
    default: return 50 + 2 * OutlineCell::padding;
    }
}

// Returns true when the key was handled here. Return without a selection and Up without the
// modifier are declined.
bool OutlineTable::ownKey(const QKeyEvent& event) {
    MapState& state = controller_.state();
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!state.selection()) return false;
        if (state.isFolder(*state.selection())) state.zoom(*state.selection());
        else Q_EMIT openRequested();
        return true;
    case Qt::Key_Up:
        // Command-Up elsewhere: one level up.
        if (!(event.modifiers() & Qt::ControlModifier)) return false;
        // The last entry of the path is the current level, so three levels give 1, the parent. The
        // cast to a signed type makes a path of one give -1 instead of wrapping round.
        state.zoomOut(int64_t(state.path().size()) - 2);
        return true;
    default: return false;
    }
}

std::vector<uint32_t> OutlineTable::menuNodes(const QModelIndex& row) { return rows_->menuNodes(row); }

void OutlineTable::resizeEvent(QResizeEvent* event) {
    // The base class handles the new size before the columns are fitted to the viewport's width.
    QTreeView::resizeEvent(event);
    fitColumns();
}

}  // namespace varnel
