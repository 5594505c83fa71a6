#include "Varnel/Design/SymbolView.h"

#include <QPainter>

#include "Varnel/Design/KitAccessibility.h"

namespace varnel {

SymbolView::SymbolView(Shapes::Symbol symbol, int size, const Palette::Color& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), color_(&color) {
    ensureKitAccessibility();
    setFixedSize(size, size);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Shapes::drawSymbol(painter, symbol_, QRectF(rect()).center(), size_, (*color_)());
}

}  // namespace varnel
