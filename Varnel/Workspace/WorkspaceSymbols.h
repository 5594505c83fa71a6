#pragma once
// The small pictures of the scan view and its sidebar that the kit's symbol
// set does not have: the explore views' marks and the shield of the Full
// Disk Access bar. Drawn like the kit's symbols, on a 20-unit grid in one
// palette colour, and as decorative for assistive technology (the text
// beside each says what it means). Main thread.

#include <QWidget>

#include "Varnel/Design/Palette.h"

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

class WorkspaceSymbol : public QWidget {
    Q_OBJECT
public:
    WorkspaceSymbol(WorkspaceGlyph glyph, int size, const Palette::Color& color, QWidget* parent = nullptr);
    WorkspaceGlyph glyph() const { return glyph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceGlyph glyph_;
    int size_;
    const Palette::Color* color_;
};

}  // namespace varnel
