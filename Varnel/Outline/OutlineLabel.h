#pragma once
// The one line of text of an outline cell: shortened in the middle when it
// does not fit, vertically centred, aligned to the cell's leading or
// trailing edge.
//
// Figures that must line up on their digits (sizes, counts, percents) are
// drawn with tabular digits. Qt 6.4 cannot switch a font's "tnum" feature
// on, and the desktop's font may have proportional digits (Inter and
// Cantarell do; Noto Sans and DejaVu Sans do not), so when a font's ten
// digits differ in advance each digit is drawn centred in a slot as wide
// as the widest digit; other characters keep their own advances.
//
// GUI thread (the per-font digit measure is cached without a lock).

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

// Draws `text` fitted to `rect`, centred vertically, at the rect's left
// or right edge (`trailing` with `direction` says which), in the
// painter's pen.
void draw(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, bool trailing,
          bool tabular, Qt::LayoutDirection direction);

}  // namespace varnel::OutlineLabel
