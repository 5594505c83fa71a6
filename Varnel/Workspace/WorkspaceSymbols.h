#pragma once
// The marks of the sidebar's explore rows, by what they stand for: the
// kit's symbols (Design/SymbolView) named for the explore views. Main thread.

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace varnel {

enum class WorkspaceGlyph {
    sparkles,         // Quick Wins
    mapAndOutline,    // a square split in four: Map & Outline
    listBullet,       // Largest Files
    moonZzz,          // Unused Apps
    checkmarkShield,  // access granted
};

// Draws `glyph` to fit a square of `size` centred on `center`.
void drawWorkspaceGlyph(QPainter& painter, WorkspaceGlyph glyph, const QPointF& center, qreal size,
                        const QColor& color);

}  // namespace varnel
