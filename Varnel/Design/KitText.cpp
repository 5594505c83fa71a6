/*
 * Measures and paints text in one of two ways, chosen by the elide mode. Without one,
 * heightForWidth() and paintEvent() break the text through the same helper, so the height given to
 * a layout fits the lines drawn at that width. With one, the text is a single line, cut afresh at
 * each paint to the present width. A setter that can change the size tells the layout and asks for
 * a repaint; a new colour needs the repaint alone.
 */
#include "Varnel/Design/KitText.h"

#include <cmath>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"

namespace varnel {

namespace {

struct Line {
    QString text;
    qreal ascent, height, width;
};

// Breaks `text` into the lines it shows at `width`; the last shown line
// carries the rest of the text, elided to the width.
std::vector<Line> breakLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    std::vector<Line> lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    const QFontMetricsF metrics(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // `lines` holds only the lines before this one: with maxLines 2 the second pass sees size
        // 1 and is the last. With maxLines 0 no line counts as the last.
        const bool last = maxLines > 0 && int(lines.size()) + 1 == maxLines;
        if (last && line.textStart() + line.textLength() < text.size()) {
            // Folds line separators and runs of spaces into single spaces, so that the remainder
            // can stand on one line.
            const QString rest = text.mid(line.textStart()).simplified();
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
            // Measured again, because the layout's natural width belongs to the uncut line and
            // would misplace centred or right-aligned text.
            lines.push_back({elided, line.ascent(), line.height(), metrics.horizontalAdvance(elided)});
            break;
        }
        const QString part = text.mid(line.textStart(), line.textLength());
        lines.push_back({part, line.ascent(), line.height(), line.naturalTextWidth()});
        if (last) break;
    }
    layout.endLayout();
    return lines;
}

}  // namespace

KitText::KitText(QString text, const QFont& font, const Palette::Color& color, int maxLines,
                 Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(font), color_(&color), maxLines_(maxLines),
      alignment_(alignment) {
    ensureKitAccessibility();
    setFont(font_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

KitText::KitText(QString text, const QFont& font, const Palette::Color& color, Qt::TextElideMode elide,
                 QWidget* parent, Qt::Alignment alignment)
    : KitText(std::move(text), font, color, 1, alignment, parent) {
    // The constructor above has already set the wrapping size policy; this replaces it with the
    // one for `elide`.
    setElide(elide);
}

void KitText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // A spoken text outlives a change of the shown text until setSpoken() clears it.
    setAccessibleName(spoken_.isEmpty() ? text_ : spoken_);
    if (tipShowsText_) setToolTip(text_);
    updateGeometry();
    update();
}

void KitText::setColor(const Palette::Color& color) {
    // Compares addresses, not colour values. The widget keeps only the pointer, so the palette
    // member must outlive it.
    if (&color == color_) return;
    color_ = &color;
    update();
}

void KitText::setElide(Qt::TextElideMode mode) {
    elide_ = mode;
    // A line is as high as the font's line; a layout gives it the width it
    // has, since the text is cut to fit.
    QSizePolicy policy = elide_ == Qt::ElideNone ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                                  : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHeightForWidth(elide_ == Qt::ElideNone);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void KitText::setTipShowsText(bool shows) {
    // Remembered so that setText() can renew the tip. Turning it off clears the tip, whoever set
    // it.
    tipShowsText_ = shows;
    setToolTip(shows ? text_ : QString());
}

void KitText::setSpoken(const QString& spoken) {
    spoken_ = spoken;
    setAccessibleName(spoken_.isEmpty() ? text_ : spoken_);
}

QString KitText::shown() const { return QFontMetrics(font_).elidedText(text_, elide_, width()); }

QSize KitText::sizeHint() const {
    // Rounded up, 80.2 to 81, so that a missing fraction of a pixel does not wrap or cut the text.
    const int width = int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_)));
    if (elide_ != Qt::ElideNone) return {width, QFontMetrics(font_).height()};
    return {width, heightForWidth(width)};
}

QSize KitText::minimumSizeHint() const {
    if (elide_ != Qt::ElideNone) return {0, QFontMetrics(font_).height()};
    // Wrapping text can go as narrow as its caller makes it; one line of
    // text may not be squeezed vertically.
    const int lineHeight = int(std::ceil(QFontMetricsF(font_).height()));
    // A text of at most one line keeps room for its ellipsis; other wrapping text may shrink to 0
    // wide.
    return {maxLines_ == 1 ? int(std::ceil(QFontMetricsF(font_).horizontalAdvance(QStringLiteral("…")))) : 0,
            lineHeight};
}

int KitText::heightForWidth(int width) const {
    if (elide_ != Qt::ElideNone) return QFontMetrics(font_).height();
    qreal height = 0;
    // A width of 0 or less counts as 1, here and in paintEvent(), so both break the text alike.
    for (const Line& line : breakLines(text_, font_, std::max(1, width), maxLines_)) height += line.height;
    // At least one font line, rounded up: three lines of 15.4 make 46.2 and ask for 47.
    return int(std::ceil(std::max(height, QFontMetricsF(font_).height())));
}

void KitText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    // The palette member is called at each paint, so a repaint is enough to pick up its current
    // colour.
    painter.setPen((*color_)());
    if (elide_ != Qt::ElideNone) {
        painter.drawText(rect(), alignment_ | Qt::AlignVCenter | Qt::TextSingleLine, shown());
        return;
    }
    qreal y = 0;
    for (const Line& line : breakLines(text_, font_, std::max(1, width()), maxLines_)) {
        qreal x = 0;
        if (alignment_ & Qt::AlignHCenter) x = (width() - line.width) / 2;
        if (alignment_ & Qt::AlignRight) x = width() - line.width;
        // Whole-pixel baselines keep the glyphs sharp.
        painter.drawText(QPointF(std::round(x), std::round(y + line.ascent)), line.text);
        // Adds the unrounded height, so that rounding one baseline does not shift the lines below
        // it.
        y += line.height;
    }
}

Eyebrow::Eyebrow(const QString& text, QWidget* parent)
    : KitText(text, Font::varnelEyebrow(), Palette::inkMuted, 0, Qt::AlignLeft, parent) {}

}  // namespace varnel
