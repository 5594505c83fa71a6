#include "Varnel/Outline/OutlineTable.h"

#include <algorithm>
#include <cstdlib>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/RowMenu.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/TableSelection.h"
#include "Varnel/Outline/OutlineController.h"

namespace varnel {

OutlineTable::OutlineTable(OutlineController& controller, QWidget* parent) : QTreeView(parent), controller_(controller) {
    setObjectName(QStringLiteral("outline table"));
    setAccessibleName(QStringLiteral("Folder contents"));
    OutlineCell::dress(this);
    setUniformRowHeights(true);
    setIndentation(14);
    setRootIsDecorated(true);
    // A double-click zooms the map; it must not also open or close the row.
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAllColumnsShowFocus(true);

    setModel(&controller);
    QItemSelectionModel* given = selectionModel();
    selection_ = new TableSelection(
        controller.state(), &controller,
        {[this](uint32_t node) { return controller_.place(node); },
         [](const QModelIndex& row) -> std::optional<uint32_t> { return OutlineController::nodeOf(row); }},
        TableSelection::Follow::caller, this);
    setSelectionModel(selection_);
    delete given;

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
    connect(&controller, &OutlineController::rebuilt, this, [this] {
        deepestName_ = 0;
        fitColumns();
    });
    connect(&controller, &OutlineController::rowsReady, this, &OutlineTable::showSelection);
    connect(&controller, &OutlineController::sorted, this, &OutlineTable::showSortIndicator);
    connect(&controller, &OutlineController::carryingOver, this,
            [this] { carriedOffset_ = verticalScrollBar()->value(); });
    connect(&controller, &OutlineController::carriedOver, this, [this] {
        const int offset = carriedOffset_;
        QTimer::singleShot(0, this, [this, offset] {
            doItemsLayout();
            verticalScrollBar()->setValue(offset);
        });
    });
    connect(selection_, &TableSelection::followed, this, [this](const QModelIndexList& rows) {
        if (rows.isEmpty()) return;
        // The current row only while the table has the focus.
        if (hasFocus()) selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
        scrollToRow(rows.first());
    });
    // The outline shows its focus before anything in it is selected.
    new FocusRing(this, this, 10);
}

void OutlineTable::showSelection() { selection_->follow(); }

void OutlineTable::showSortIndicator() {
    QHeaderView* header = this->header();
    header->blockSignals(true);
    header->setSortIndicator(controller_.sortedSection(),
                             controller_.currentSort().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->blockSignals(false);
    header->viewport()->update();
}

void OutlineTable::showStatusColumn() {
    if (isColumnHidden(OutlineController::statusColumn) == !controller_.isLive()) return;
    setColumnHidden(OutlineController::statusColumn, !controller_.isLive());
    fitColumns();
}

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
    const int limit = header->sectionPosition(OutlineController::shareColumn) +
                      header->sectionSize(OutlineController::shareColumn) - viewport()->width();
    const int target = std::max(0, std::min(limit, left - 8));
    if (std::abs(bar->value() - target) >= 1) bar->setValue(target);
}

void OutlineTable::fitColumns() {
    QHeaderView* header = this->header();
    int others = 0;
    for (int i = 0; i < OutlineController::columnTotal; ++i) {
        if (i != OutlineController::nameColumn && !header->isSectionHidden(i)) others += header->sectionSize(i);
    }
    const int available = viewport()->width() - others;
    const int target = std::max({available, deepestName_, OutlineController::columnWidth(OutlineController::nameColumn)});
    if (std::abs(header->sectionSize(OutlineController::nameColumn) - target) >= 1) {
        header->resizeSection(OutlineController::nameColumn, target);
    }
}

void OutlineTable::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid()) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (!rows.isEmpty()) selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
    }
    QTreeView::focusInEvent(event);
}

void OutlineTable::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    // A menu of the table's own keeps its row.
    if (event->reason() == Qt::PopupFocusReason) return;
    if (currentIndex().isValid()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

bool OutlineTable::handleKey(const QKeyEvent& event) {
    MapState& state = controller_.state();
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!state.selection()) return false;
        if (state.isFolder(*state.selection())) state.zoom(*state.selection());
        else Q_EMIT openRequested();
        return true;
    case Qt::Key_Space: Q_EMIT quickLookRequested(); return true;
    case Qt::Key_Escape: state.escape(); return true;
    case Qt::Key_Up:
        // Command-Up elsewhere: one level up.
        if (!(event.modifiers() & Qt::ControlModifier)) return false;
        state.zoomOut(int64_t(state.path().size()) - 2);
        return true;
    default: return false;
    }
}

void OutlineTable::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        MapState& state = controller_.state();
        if (std::unique_ptr<QMimeData> data = state.pathsData(state.selected())) {
            QGuiApplication::clipboard()->setMimeData(data.release());
        }
        event->accept();
        return;
    }
    if (asksForMenu(*event)) {
        event->accept();
        requestMenuByKey(*this);
        return;
    }
    if (handleKey(*event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

std::vector<uint32_t> OutlineTable::menuNodes(const QModelIndex& row) {
    if (!row.isValid()) return {};
    if (!selectionModel()->isRowSelected(row.row(), row.parent())) {
        const QModelIndex first = row.siblingAtColumn(0);
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    return controller_.state().selected();
}

void OutlineTable::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    const RowMenuPlace place = rowMenuPlace(*this, *event);
    const std::vector<uint32_t> nodes = menuNodes(place.row);
    if (!nodes.empty()) Q_EMIT contextMenuRequested(nodes, place.globalPos);
}

void OutlineTable::paintEvent(QPaintEvent* event) {
    followAppearance();
    QTreeView::paintEvent(event);
}

bool OutlineTable::event(QEvent* event) {
    // The table's own paint, which draws the corner where its scroll bars
    // meet, comes before its viewport's.
    if (event->type() == QEvent::Paint) followAppearance();
    return QTreeView::event(event);
}

void OutlineTable::followAppearance() { OutlineCell::followAppearance(this); }

void OutlineTable::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

}  // namespace varnel
