#include "Varnel/Design/SymbolView.h"

#include <QPainter>

#include "Varnel/Design/KitAccessibility.h"

namespace varnel {

SymbolView::SymbolView(Shapes::Symbol symbol, int size, const Palette::Color& color, QWidget* parent)
    : SymbolView(
          [symbol](QPainter& painter, const QPointF& center, qreal size, const QColor& color) {
              Shapes::drawSymbol(painter, symbol, center, size, color);
          },
          size, color, parent) {}

SymbolView::SymbolView(Draw draw, int size, const Palette::Color& color, QWidget* parent)
    : QWidget(parent), draw_(std::move(draw)), size_(size), color_(&color) {
    ensureKitAccessibility();
    setFixedSize(size, size);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw_(painter, QRectF(rect()).center(), size_, (*color_)());
}

}  // namespace varnel
