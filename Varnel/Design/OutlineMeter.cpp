#include "Varnel/Design/OutlineMeter.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace varnel {

qreal OutlineMeter::filledWidth(qreal width, double fraction) {
    if (std::isnan(fraction) || !(width > 0)) return 0;
    return width * std::clamp(fraction, 0.0, 1.0);
}

void OutlineMeter::draw(QPainter& painter, const QRectF& bounds, Qt::LayoutDirection direction) const {
    if (bounds.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = selected ? QColor(255, 255, 255) : Palette::control();
    if (selected) track.setAlphaF(0.28f);
    painter.setBrush(track);
    painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    // The fill starts at the leading end and is at most the track's width;
    // Qt shrinks the corners of a sliver narrower than 6 to fit it.
    const qreal filled = filledWidth(bounds.width(), fraction);
    if (filled > 0) {
        const qreal left = direction == Qt::RightToLeft ? bounds.right() - filled : bounds.left();
        painter.setBrush(selected ? Palette::onVarnel() : (*color)());
        painter.drawRoundedRect(QRectF(left, bounds.top(), filled, bounds.height()), cornerRadius, cornerRadius);
    }
    painter.restore();
}

}  // namespace varnel
