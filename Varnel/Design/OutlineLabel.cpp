/*
 * Measures, shortens and paints one line of text, with digits in equal slots where the font needs
 * them. A slot of 0 means plain font advances; anything else sends the text through tabularRuns,
 * whose boxes give both the total width and the drawing positions. Because width and draw share
 * that calculation, a column sized with width fits what draw paints. Shortened text is the
 * exception: it is measured and drawn as one plain string.
 */
#include "Varnel/Design/OutlineLabel.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

namespace varnel::OutlineLabel {

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

std::vector<LabelRun> tabularRuns(const QString& text, qreal slot,
                                  const std::function<qreal(const QString&)>& advance) {
    std::vector<LabelRun> runs;
    qreal pen = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        const bool digit = isAsciiDigit(text[start]);
        qsizetype end = start + 1;
        // A digit stands alone in its box, while other characters run on to the next digit and are
        // measured together. With slot 8, "12 kB" gives boxes at 0, 8 and 16, the last holding "
        // kB".
        if (!digit)
            while (end < text.size() && !isAsciiDigit(text[end])) ++end;
        const qreal width = digit ? slot : advance(text.mid(start, end - start));
        runs.push_back({start, end - start, pen, width});
        pen += width;
        start = end;
    }
    return runs;
}

namespace {

// The slot of one digit when the font's digits differ in advance; 0 when
// they are already tabular (or the font has no digits to speak of).
qreal digitSlot(const QFont& font) {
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
    // Differences up to 0.01 count as equal: advances from 7 to 8.5 give 8.5, identical ones give
    // 0, which is cached as well.
    const qreal slot = widest - narrowest > 0.01 ? widest : 0;
    slotsByFont.insert(key, slot);
    return slot;
}

qreal tabularWidth(const QString& text, const QFontMetricsF& metrics, qreal slot) {
    const std::vector<LabelRun> runs =
        tabularRuns(text, slot, [&](const QString& part) { return metrics.horizontalAdvance(part); });
    // The boxes adjoin, so the last one's end is the whole width; empty text has no last box.
    return runs.empty() ? 0 : runs.back().x + runs.back().width;
}

}  // namespace

qreal width(const QString& text, const QFont& font, bool tabular) {
    const QFontMetricsF metrics(font);
    const qreal slot = tabular ? digitSlot(font) : 0;
    return slot > 0 ? tabularWidth(text, metrics, slot) : metrics.horizontalAdvance(text);
}

QString fitted(const QString& text, const QFont& font, qreal available, bool tabular) {
    if (width(text, font, tabular) <= available) return text;
    return QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, std::max<qreal>(0, available));
}

void draw(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, bool trailing,
          bool tabular, Qt::LayoutDirection direction) {
    if (text.isEmpty() || rect.width() <= 0) return;
    const QFontMetricsF metrics(font);
    const qreal slot = tabular ? digitSlot(font) : 0;
    const qreal full = slot > 0 ? tabularWidth(text, metrics, slot) : metrics.horizontalAdvance(text);
    const bool fits = full <= rect.width();
    // elidedText measures plain advances, so text too wide only through its slots can come back
    // whole.
    const QString shown = fits ? text : metrics.elidedText(text, Qt::ElideMiddle, rect.width());
    const qreal shownWidth = fits ? full : metrics.horizontalAdvance(shown);
    const bool atRight = trailing != (direction == Qt::RightToLeft);
    // QRect::right() is left + width - 1, hence the 1: left 10, width 50 and text 20 wide give 60
    // - 20 = 40.
    const qreal x = atRight ? rect.right() + 1 - shownWidth : rect.left();
    // The line box (ascent + descent) centred in the rect, on a whole pixel.
    const qreal baseline =
        std::round(rect.top() + (rect.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent());
    painter.setFont(font);
    if (!fits || slot <= 0) {
        painter.drawText(QPointF(x, baseline), shown);
        return;
    }
    const std::vector<LabelRun> runs =
        tabularRuns(text, slot, [&](const QString& part) { return metrics.horizontalAdvance(part); });
    for (const LabelRun& run : runs) {
        const bool digit = run.length == 1 && isAsciiDigit(text[run.start]);
        // A digit 5 wide in a slot of 8 starts 1.5 in.
        const qreal start = digit ? run.x + (slot - metrics.horizontalAdvance(text[run.start])) / 2 : run.x;
        painter.drawText(QPointF(x + start, baseline), text.mid(run.start, run.length));
    }
}

}  // namespace varnel::OutlineLabel
