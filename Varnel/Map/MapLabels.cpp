/*
 * Paints the names and sizes of the map's large tiles over the canvas. The list handed to
 * setLabels and the current appearance are its only state; a change to either schedules a repaint,
 * and paintEvent then walks the list once. Positions and faintness come from MapLabelPlacement, so
 * nothing here decides where a label belongs.
 */
#include "Varnel/Map/MapLabels.h"

#include <QPaintEvent>
#include <QPainter>

#include "Varnel/Design/Palette.h"

namespace varnel {

MapLabels::MapLabels(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MapLabels"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    appearance_ = currentAppearance();
}

void MapLabels::setLabels(std::vector<MapLabel> labels) {
    labels_ = std::move(labels);
    update();
}

void MapLabels::setAppearance(Appearance appearance) {
    // The colour on kinds is looked up at paint time, so a changed appearance needs a repaint and
    // nothing else.
    if (appearance == appearance_) return;
    appearance_ = appearance;
    update();
}

void MapLabels::paintEvent(QPaintEvent* event) {
    if (labels_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont nameFont = font();
    nameFont.setPixelSize(12);
    nameFont.setWeight(QFont::DemiBold);
    QFont sizeFont = font();
    sizeFont.setPixelSize(12);
    sizeFont.setWeight(QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont, this), sizeMetrics(sizeFont, this);
    const QColor onKind = Palette::onKind.in(appearance_);
    const QRect dirty = event->rect();
    for (const MapLabel& label : labels_) {
        if (!label.rect.intersects(dirty)) continue;
        QColor name = label.light ? QColor(Qt::white) : onKind;
        QColor size = name;
        // An undimmed label has its name at 1.0 and its size at 0.85; a dimmed one has 0.22 and
        // 0.22 * 0.85 = 0.187.
        name.setAlphaF(float(MapLabelPlacement::nameAlpha(label.dim)));
        size.setAlphaF(float(MapLabelPlacement::sizeAlpha(label.dim)));
        // Each line is one line, cut with an ellipsis, and clipped to its 15 pixels.
        const QRectF nameRect = MapLabelPlacement::nameRect(label.rect);
        const QRectF sizeRect = MapLabelPlacement::sizeRect(label.rect);
        painter.save();
        painter.setClipRect(nameRect);
        painter.setFont(nameFont);
        painter.setPen(name);
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         nameMetrics.elidedText(label.name, Qt::ElideRight, nameRect.width()));
        // This replaces the name's clip instead of narrowing it; the two lines do not overlap, so
        // an intersection would hide the size.
        painter.setClipRect(sizeRect);
        painter.setFont(sizeFont);
        painter.setPen(size);
        painter.drawText(sizeRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         sizeMetrics.elidedText(label.size, Qt::ElideRight, sizeRect.width()));
        painter.restore();
    }
}

}  // namespace varnel
