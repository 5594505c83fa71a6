/*
 * Maps each sidebar glyph to the name of a kit symbol and hands that name, with the centre, size
 * and color unchanged, to Symbols::draw.
 */
#include "Varnel/Workspace/WorkspaceSymbols.h"

#include "Varnel/Design/SymbolView.h"

namespace varnel {

namespace {

QString workspaceSymbol(WorkspaceGlyph glyph) {
    switch (glyph) {
    case WorkspaceGlyph::sparkles: return QStringLiteral("sparkles");
    case WorkspaceGlyph::mapAndOutline: return QStringLiteral("square.split.2x2");
    case WorkspaceGlyph::listBullet: return QStringLiteral("list.bullet");
    case WorkspaceGlyph::moonZzz: return QStringLiteral("moon.zzz");
    case WorkspaceGlyph::checkmarkShield: return QStringLiteral("checkmark.shield.fill");
    }
    // Reached only by a value outside the enum, as every enumerator returns above; the name is
    // then empty.
    return {};
}

}  // namespace

void drawWorkspaceGlyph(QPainter& painter, WorkspaceGlyph glyph, const QPointF& center, qreal size,
                        const QColor& color) {
    Symbols::draw(painter, workspaceSymbol(glyph), center, size, color);
}

}  // namespace varnel
