#include "Varnel/Outline/OutlineTable.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/RowMenu.h"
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
    QHeaderView* header = this->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(50);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(false);
    controller.setTable(this);

    connect(this, &QTreeView::expanded, &controller, &OutlineController::didExpand);
    connect(this, &QTreeView::collapsed, &controller, &OutlineController::didCollapse);
    connect(this, &QAbstractItemView::doubleClicked, &controller, &OutlineController::openRow);
    connect(header, &QHeaderView::sortIndicatorChanged, &controller, &OutlineController::sortClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, &controller,
            &OutlineController::tableSelectionChanged);
    // The outline shows its focus before anything in it is selected.
    new FocusRing(this, this, 10);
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

void OutlineTable::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        controller_.copy();
        event->accept();
        return;
    }
    if (asksForMenu(*event)) {
        event->accept();
        requestMenuByKey(*this);
        return;
    }
    if (controller_.handleKey(*event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void OutlineTable::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    const RowMenuPlace place = rowMenuPlace(*this, *event);
    const std::vector<uint32_t> nodes = controller_.menuNodes(place.row);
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
    controller_.fitColumns();
}

}  // namespace varnel
