/*
 * Sizes and paints the map's hover card. set() measures the full texts, fixes the card's width
 * from them and resizes the widget; sizeHint(), lines() and paintEvent() all work from that stored
 * width, so set() comes first. sizeHint() adds up the same paddings, spacing and line heights that
 * paintEvent() steps through, so a change to the layout in one needs the same change in the other.
 */
#include "Varnel/Map/MapTipView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {
namespace {

const QFont& nameFont() {
    static const QFont font = Font::system(12, QFont::DemiBold);
    return font;
}
const QFont& detailFont() {
    static const QFont font = Font::system(12);
    return font;
}

// Rounded up to whole pixels, so the lines below the first start on whole pixels too.
double lineHeight(const QFont& font) {
    return std::ceil(QFontMetricsF(font).height());
}

}  // namespace

MapTipView::MapTipView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Assistive technology hears the same words from the tile elements.
    setProperty("varnelDecorative", true);
}

void MapTipView::set(const MapTipInfo& info, double widest, double narrowest) {
    info_ = info;
    double text = std::max(QFontMetricsF(nameFont()).horizontalAdvance(info.name),
                           QFontMetricsF(detailFont()).horizontalAdvance(info.detail));
    if (!info.path.isEmpty()) text = std::max(text, QFontMetricsF(Font::varnelPath()).horizontalAdvance(info.path));
    // Text 100.3 wide gives 101 + 20 = 121. The inner min keeps the lower limit from passing the
    // upper, which std::clamp requires: with limits 180 and 150 the card is 150 wide.
    width_ = std::clamp(std::ceil(text) + 2 * padX, std::min(narrowest, widest), widest);
    resize(sizeHint());
    updateGeometry();
    update();
}

// The order matters: paintEvent() picks font and colour by index, and index 2 is the path.
QStringList MapTipView::lines() const {
    const double inner = width_ - 2 * padX;
    QStringList lines{QFontMetricsF(nameFont()).elidedText(info_.name, Qt::ElideRight, inner),
                      QFontMetricsF(detailFont()).elidedText(info_.detail, Qt::ElideRight, inner)};
    if (!info_.path.isEmpty()) lines << QFontMetricsF(Font::varnelPath()).elidedText(info_.path, Qt::ElideMiddle, inner);
    return lines;
}

QSize MapTipView::sizeHint() const {
    double height = 2 * padY + lineHeight(nameFont()) + spacing + lineHeight(detailFont());
    if (!info_.path.isEmpty()) height += spacing + lineHeight(Font::varnelPath());
    return {int(std::ceil(width_ + 2 * tipMargin)), int(std::ceil(height + 2 * tipMargin))};
}

void MapTipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(tipMargin, tipMargin, -tipMargin, -tipMargin);
    // A soft shadow 10 below the card: 12 % black at its edge, fading out
    // over what is left of the margin, made of rings that each add a little.
    constexpr int rings = 8;
    constexpr double reach = tipMargin - 10;
    // 0.12 * 255 / 8 = 3.8, so alpha 4 per ring; all eight overlap under the card and add up to
    // about 12 %.
    const QColor ringColor(0, 0, 0, int(std::lround(0.12 * 255 / rings)));
    for (int ring = rings; ring >= 1; --ring) {
        // The outermost ring spreads 6, which with the shift of 10 just fills the 16-pixel margin
        // below; more would be cut off at the widget's edge.
        const double spread = reach * ring / rings;
        const QRectF shadow = card.translated(0, 10).adjusted(-spread, -spread, spread, spread);
        painter.fillPath(Shapes::continuousRoundedRect(shadow, cornerRadius + spread), ringColor);
    }
    // Nearly opaque: without a blur behind it, the labels of the tiles
    // beneath would read through a lighter card as ghost text.
    QColor material = Palette::surface();
    material.setAlphaF(0.985f);
    const QPainterPath shape = Shapes::continuousRoundedRect(card, cornerRadius);
    painter.fillPath(shape, material);
    painter.setPen(QPen(Palette::hairline(), 0.5));
    // Inset by half the pen's width, so the hairline's outer side meets the card's edge.
    painter.drawPath(Shapes::continuousRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25));

    const QStringList shown = lines();
    double y = card.top() + padY;
    const QFont* fonts[3] = {&nameFont(), &detailFont(), &Font::varnelPath()};
    for (int i = 0; i < shown.size(); ++i) {
        painter.setFont(*fonts[i]);
        painter.setPen(i == 2 ? Palette::inkMuted() : Palette::ink());
        const double h = lineHeight(*fonts[i]);
        painter.drawText(QRectF(card.left() + padX, y, card.width() - 2 * padX, h), Qt::AlignLeft | Qt::AlignVCenter,
                         shown[i]);
        y += h + spacing;
    }
}

}  // namespace varnel
