#include "Varnel/Design/OutlineRowView.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>

#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/Palette.h"

namespace varnel {

namespace outline_row_style {

// The table's own style. Qt's tree view paints the branch area of a row
// with PE_PanelItemViewRow (selected only when the style asks to show the
// decoration selected), then each cell's background with the same element
// without the selected state, then hands the cell to the delegate.
class OutlineRowStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_ItemView_ShowDecorationSelected) return 1;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
        case PE_PanelItemViewRow: {
            const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            if (!item) break;
            if ((item->state & State_Selected) && item->showDecorationSelected)
                OutlineRowView::drawSelection(*painter, item->rect);
            else if (item->features & QStyleOptionViewItem::Alternate)
                OutlineRowView::drawAlternate(*painter, item->rect);
            return;
        }
        case PE_IndicatorBranch:
            if (option->state & State_Children)
                OutlineRowView::drawDisclosure(*painter, option->rect, option->state & State_Open,
                                               option->state & State_Selected, option->direction);
            return;
        case PE_FrameFocusRect:
            // The accent row shows where the user is; a dotted frame on it
            // only adds noise.
            return;
        case PE_PanelScrollAreaCorner:
            // Where the thin scroll bars meet: the table's surface, without
            // the frame the style draws for its own bars.
            painter->fillRect(option->rect, option->palette.window());
            return;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // A header's title stands as far in as its cells' texts, so that a
        // right-aligned title and a left-aligned one beside it keep the
        // cells' gap instead of touching.
        if (element == CE_HeaderLabel) {
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                const int inset = std::max(0, OutlineCell::padding - pixelMetric(PM_HeaderMargin, option, widget));
                QStyleOptionHeader inside = *header;
                inside.rect = header->rect.adjusted(inset, 0, -inset, 0);
                QProxyStyle::drawControl(element, &inside, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace outline_row_style

void OutlineRowView::drawSelection(QPainter& painter, const QRect& rect) { painter.fillRect(rect, Palette::varnel()); }

void OutlineRowView::drawAlternate(QPainter& painter, const QRect& rect) { painter.fillRect(rect, alternateColor()); }

QColor OutlineRowView::alternateColor() {
    QColor color = Palette::ink();
    color.setAlphaF(currentAppearance().dark ? 0.035f : 0.03f);
    return color;
}

void OutlineRowView::drawDisclosure(QPainter& painter, const QRect& rect, bool open, bool selected,
                                    Qt::LayoutDirection direction) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(selected ? Palette::onVarnel() : Palette::inkMuted(), 1.5, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = QRectF(rect).center();
    // 4.5 x 8 logical pixels, turned down when open.
    QPainterPath chevron;
    if (open) {
        chevron.moveTo(centre + QPointF(-4, -2.2));
        chevron.lineTo(centre + QPointF(0, 2.2));
        chevron.lineTo(centre + QPointF(4, -2.2));
    } else {
        const qreal toward = direction == Qt::RightToLeft ? -1 : 1;
        chevron.moveTo(centre + QPointF(-2.2 * toward, -4));
        chevron.lineTo(centre + QPointF(2.2 * toward, 0));
        chevron.lineTo(centre + QPointF(-2.2 * toward, 4));
    }
    painter.drawPath(chevron);
    painter.restore();
}

void OutlineRowView::install(QAbstractItemView* table) {
    auto* style = new outline_row_style::OutlineRowStyle;
    style->setParent(table);
    // A new style makes a tree view lay its rows out at once, with the
    // settings it has now; a uniform row height set after that is never
    // measured (Qt 6.4), and every row would be -1 high until the next full
    // layout. One more layout once the caller has finished setting the
    // table up measures it.
    table->setStyle(style);
    // Its header draws its titles with the same style.
    if (auto* tree = qobject_cast<QTreeView*>(table)) tree->header()->setStyle(style);
    if (auto* grid = qobject_cast<QTableView*>(table)) grid->horizontalHeader()->setStyle(style);
    QMetaObject::invokeMethod(table, &QAbstractItemView::doItemsLayout, Qt::QueuedConnection);
}

}  // namespace varnel
