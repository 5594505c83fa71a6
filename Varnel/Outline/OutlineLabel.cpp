/*
 * Measures, shortens and paints one line of text, giving each ASCII digit an equal slot when
 * tabular digits are asked for and the font's own digits differ. Measuring and painting both split
 * the text with forEachRun and take the slot from digitSlot, so the width reported is the width
 * drawn. Text that does not fit is shortened and painted with the font's plain advances instead.
 */
#include "Varnel/Outline/OutlineLabel.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

namespace varnel::OutlineLabel {

namespace {

// The slot of one digit when the font's digits differ in advance; 0 when
// they are already tabular (or the font has no digits to speak of).
qreal digitSlot(const QFont& font) {
    // A result of 0 is stored too, so a font whose digits already match is measured only once.
    static QHash<QString, qreal> slotsByFont;
    const QString key = font.key();
    const auto found = slotsByFont.constFind(key);
    if (found != slotsByFont.cend()) return *found;
    const QFontMetricsF metrics(font);
    qreal narrowest = metrics.horizontalAdvance(QLatin1Char('0')), widest = narrowest;
    for (char digit = '1'; digit <= '9'; ++digit) {
        const qreal advance = metrics.horizontalAdvance(QLatin1Char(digit));
        narrowest = std::min(narrowest, advance);
        widest = std::max(widest, advance);
    }
    // Differences up to 0.01 count as equal: advances from 7.0 to 7.005 give 0, advances from 6.2
    // to 7.4 give a slot of 7.4.
    const qreal slot = widest - narrowest > 0.01 ? widest : 0;
    slotsByFont.insert(key, slot);
    return slot;
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Calls `run(start, length, digit)` for each stretch of `text`: a single
// digit, or a run of characters that are not digits.
template <typename Run>
void forEachRun(const QString& text, Run run) {
    qsizetype start = 0;
    while (start < text.size()) {
        if (isAsciiDigit(text[start])) {
            run(start, 1, true);
            ++start;
            continue;
        }
        qsizetype end = start;
        while (end < text.size() && !isAsciiDigit(text[end])) ++end;
        run(start, end - start, false);
        start = end;
    }
}

// With a slot of 8, "12 MB" takes 8 + 8 plus the advance of " MB", which is measured as one piece.
qreal tabularWidth(const QString& text, const QFontMetricsF& metrics, qreal slot) {
    qreal total = 0;
    forEachRun(text, [&](qsizetype start, qsizetype length, bool digit) {
        total += digit ? slot : metrics.horizontalAdvance(text.mid(start, length));
    });
    return total;
}

}  // namespace

qreal width(const QString& text, const QFont& font, bool tabular) {
    const QFontMetricsF metrics(font);
    const qreal slot = tabular ? digitSlot(font) : 0;
    return slot > 0 ? tabularWidth(text, metrics, slot) : metrics.horizontalAdvance(text);
}

QString fitted(const QString& text, const QFont& font, qreal available, bool tabular) {
    if (width(text, font, tabular) <= available) return text;
    // Elision measures plain advances, so text that is too wide only because of its slots can come
    // back whole. A negative width counts as 0.
    return QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, std::max<qreal>(0, available));
}

void draw(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, bool trailing,
          bool tabular, Qt::LayoutDirection direction) {
    if (text.isEmpty() || rect.width() <= 0) return;
    const QFontMetricsF metrics(font);
    const qreal slot = tabular ? digitSlot(font) : 0;
    const qreal full = slot > 0 ? tabularWidth(text, metrics, slot) : metrics.horizontalAdvance(text);
    const bool fits = full <= rect.width();
    const QString shown = fits ? text : metrics.elidedText(text, Qt::ElideMiddle, rect.width());
    const qreal shownWidth = fits ? full : metrics.horizontalAdvance(shown);
    // Trailing means right in a left-to-right layout and left in a right-to-left one.
    const bool atRight = trailing != (direction == Qt::RightToLeft);
    // QRect::right() is left + width - 1, hence the + 1: a rect from 10, 100 wide, puts text of 30
    // at 80.
    const qreal x = atRight ? rect.right() + 1 - shownWidth : rect.left();
    // The line box (ascent + descent) centred in the rect, on a whole pixel.
    const qreal baseline =
        std::round(rect.top() + (rect.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent());
    painter.setFont(font);
    if (!fits || slot <= 0) {
        painter.drawText(QPointF(x, baseline), shown);
        return;
    }
    qreal pen = x;
    forEachRun(text, [&](qsizetype start, qsizetype length, bool digit) {
        const QString part = text.mid(start, length);
        const qreal advance = metrics.horizontalAdvance(part);
        // A digit 6 wide in a slot of 8 starts 1 past the pen, and the pen still moves by 8.
        painter.drawText(QPointF(digit ? pen + (slot - advance) / 2 : pen, baseline), part);
        pen += digit ? slot : advance;
    });
}

}  // namespace varnel::OutlineLabel
