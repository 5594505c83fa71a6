/*
 * A fixed-size tool button that opens its menu at once when pressed. It paints itself without the
 * style, so the pressed and focused looks are drawn here too.
 */
#include "Varnel/Design/MoreButton.h"

#include <QPainter>
#include <QPen>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/SymbolView.h"

namespace varnel {

MoreButton::MoreButton(QMenu* menu, QWidget* parent) : QToolButton(parent) {
    // setMenu() does not take ownership; the menu needs an owner elsewhere.
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MoreButton::sizeHint() const { return {22, 22}; }

void MoreButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = Palette::inkMuted();
    if (isDown()) color.setAlphaF(0.6f);
    Symbols::draw(painter, QStringLiteral("ellipsis.circle"), QRectF(rect()).center(), 15, color);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::varnel(), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1.5, the pen of 2 covers 0.5 to 2.5 from the edge and is not clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

}  // namespace varnel
