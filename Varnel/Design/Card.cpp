/*
 * Stacks a card's children in one top-aligned column and paints the rounded surface behind them.
 * The fill covers the whole widget, so the padding exists only as the layout's margins.
 */
#include "Varnel/Design/Card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitLayout.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

Card::Card(int padding, QWidget* parent) : QWidget(parent), content_(new QVBoxLayout(this)) {
    ensureKitAccessibility();
    content_->setContentsMargins(padding, padding, padding, padding);
    content_->setSpacing(10);
    // Keeps the children together at the top when the card is given more height than they need.
    content_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::add(QWidget* child) { addLeading(*content_, child); }

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::continuousRoundedRect(rect(), 12), Palette::surface());
}

}  // namespace varnel
