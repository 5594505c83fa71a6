/*
 * Places children in a vertical stack by their size policy, and masks a child widget to its card's
 * rounded outline.
 */
#include "Varnel/Design/KitLayout.h"

#include <QBoxLayout>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include "Varnel/Design/Shapes.h"

namespace varnel {

void addLeading(QBoxLayout& stack, QWidget* child) {
    const bool grows = child->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
    stack.addWidget(child, 0, grows ? Qt::Alignment() : Qt::AlignLeft);
}

void clipToCard(QWidget& content, const QWidget& card, double radius) {
    QPainterPath shape = Shapes::continuousRoundedRect(card.rect(), radius);
    // A mask uses the widget's own coordinates, so for a child at (10, 0) the card's x of 10
    // becomes 0.
    shape.translate(-content.pos());
    content.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

}  // namespace varnel
