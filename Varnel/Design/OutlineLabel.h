#pragma once
// The one line of text of an outline cell: shortened in the middle when it
// does not fit, vertically centred, aligned to the cell's leading or
// trailing edge.
//
// Figures that must line up on their digits (sizes, counts, percents) are
// drawn with tabular digits. Qt 6.4 cannot switch a font's "tnum" feature
// on, and the desktop's font may have proportional digits (Inter's are;
// Noto Sans and DejaVu Sans have tabular ones), so when a font's ten
// digits differ in advance each digit is drawn centred in a slot as wide
// as the widest digit; other characters keep their own advances.
//
// GUI thread (the per-font digit measure is cached without a lock).

#include <functional>
#include <vector>

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace varnel::OutlineLabel {

// Logical pixels `text` takes in `font`; with `tabular`, as drawn with
// tabular digits.
qreal width(const QString& text, const QFont& font, bool tabular);

// `text` as drawn in `width` logical pixels: itself when it fits, else
// shortened in the middle with an ellipsis, keeping both ends.
QString fitted(const QString& text, const QFont& font, qreal width, bool tabular);

// One stretch of a label drawn with tabular digits: a single digit, whose
// glyph is centred in a slot `slot` wide, or a run of other characters at
// their own advance. `x` is where the stretch's box starts, from the
// label's start; the last box ends at the label's width.
struct LabelRun {
    qsizetype start, length;
    qreal x, width;
};
// The stretches of `text` with digits in slots of `slot`; `advance` gives
// a run's own advance. Pure.
std::vector<LabelRun> tabularRuns(const QString& text, qreal slot,
                                  const std::function<qreal(const QString&)>& advance);

// Draws `text` fitted to `rect`, centred vertically, at the rect's left
// or right edge (`trailing` with `direction` says which), in the
// painter's pen.
void draw(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, bool trailing,
          bool tabular, Qt::LayoutDirection direction);

}  // namespace varnel::OutlineLabel
