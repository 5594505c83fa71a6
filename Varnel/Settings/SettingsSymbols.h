#pragma once
// The small pictures of the settings window that the kit's symbol set does
// not have: the helper's lock, closed and open, and the updates' arrow in a
// ring, outlined and filled. Drawn like the kit's symbols, on a 20-unit grid
// in one colour, for a SymbolView; decorative (the text beside each says
// what it means). Main thread.

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace varnel {

enum class SettingsGlyph { lock, lockOpen, arrowDownCircle, arrowDownCircleFill };

void drawSettingsGlyph(QPainter& painter, SettingsGlyph glyph, const QPointF& center, qreal size,
                       const QColor& color);

}  // namespace varnel
