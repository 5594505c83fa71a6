/*
 * Paints a striped, bordered rectangle and two small rounded markers. Stripe positions are
 * computed apart from the painting, relative to the rectangle's left edge. The resizable widget
 * and the unaccounted marker share one paint routine; the kind marker is a plain fill.
 */
#include "Varnel/Design/Hatch.h"

#include <QPainter>
#include <QPainterPath>

#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

std::vector<double> hatchStripeStarts(double width, double height) {
    std::vector<double> starts;
    // For 10 by 10 this gives -10, -5, 0, 5, 10, 15. The negative starts cover the top left
    // corner; what falls outside the rectangle is left to the painter's clip.
    for (double x = -height; x < width + height; x += 5) starts.push_back(x);
    return starts;
}

void paintHatch(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps a clip the caller has set, such as the dot's rounded corners; replacing
    // it would square them.
    painter.setClipRect(rect, Qt::IntersectClip);
    const QColor color = Palette::kindOther();
    // All stripes as one path, stroked once.
    QPainterPath stripes;
    const double h = rect.height();
    for (double x : hatchStripeStarts(rect.width(), h)) {
        stripes.moveTo(rect.left() + x, rect.top() + h);
        stripes.lineTo(rect.left() + x + h, rect.top());
    }
    painter.strokePath(stripes, QPen(color, 2));
    // A 1-wide border inside the bounds.
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so the half inset keeps the border's full width inside the
    // clip.
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

Hatch::Hatch(QWidget* parent) : QWidget(parent) { ensureKitAccessibility(); }

void Hatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintHatch(painter, rect());
}

KindDot::KindDot(uint8_t kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    ensureKitAccessibility();
    setFixedSize(10, 10);
}

void KindDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::continuousRoundedRect(QRectF(0, 0, 10, 10), 3), Palette::kind(kind_)());
}

UnaccountedDot::UnaccountedDot(QWidget* parent) : QWidget(parent) {
    ensureKitAccessibility();
    setFixedSize(10, 10);
}

void UnaccountedDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(Shapes::continuousRoundedRect(QRectF(0, 0, 10, 10), 3));
    paintHatch(painter, QRectF(0, 0, 10, 10));
}

}  // namespace varnel
