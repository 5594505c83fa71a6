/*
 * Turns fractions into spans along a bar and paints them over a track. The spans are worked out
 * from the current width at each paint and match the parts index for index, so no geometry is
 * stored between paints.
 */
#include "Varnel/Design/Meter.h"

#include <cmath>

#include <QPainter>

#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

std::vector<MeterSpan> meterSpans(const std::vector<MeterPart>& parts, double width) {
    std::vector<MeterSpan> spans;
    spans.reserve(parts.size());
    const double gap = parts.size() >= 2 ? 1 : 0;
    double x = 0;
    for (const MeterPart& part : parts) {
        // NaN fails `< 1` and takes the whole width.
        double partWidth = part.fraction < 1 ? part.fraction * width : width;
        if (partWidth < 0) partWidth = 0;
        spans.push_back({x, partWidth});
        // Halves of a bar 100 wide start at 0 and 51, so the second ends at 101. The gap follows
        // an empty part too.
        x += partWidth + gap;
    }
    return spans;
}

double meterValue(const std::vector<MeterPart>& parts) {
    double sum = 0;
    for (const MeterPart& part : parts) sum += part.fraction;
    // Tested before the clamp, since std::clamp hands NaN back unchanged.
    if (std::isnan(sum)) return 0;
    return std::clamp(sum, 0.0, 1.0);
}

Meter::Meter(std::vector<MeterPart> parts, int height, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), height_(height) {
    ensureKitAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
}

void Meter::setParts(std::vector<MeterPart> parts) {
    parts_ = std::move(parts);
    // The parts do not affect the size hints, so a repaint is enough.
    update();
}

QSize Meter::sizeHint() const { return {120, height_}; }
QSize Meter::minimumSizeHint() const { return {height_, height_}; }

void Meter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), height_);
    const QPainterPath capsule = Shapes::continuousRoundedRect(bar, height_ / 2.0);
    painter.setClipPath(capsule);
    painter.fillRect(bar, Palette::control());
    const std::vector<MeterSpan> spans = meterSpans(parts_, width());
    for (size_t i = 0; i < parts_.size(); ++i) {
        const QRectF rect(spans[i].x, 0, spans[i].width, height_);
        // A part that starts past the end or has no width paints nothing, but still keeps its
        // index in step with `spans`.
        if (rect.left() >= bar.right() || rect.width() <= 0) continue;
        if (parts_[i].hatched)
            paintHatch(painter, rect);
        else
            painter.fillRect(rect, (*parts_[i].color)());
    }
}

}  // namespace varnel
