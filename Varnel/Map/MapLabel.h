#pragma once
// Where the map's text goes: which tiles get a label, where a label's two
// lines sit in its tile, how faint they are under a highlight, and how wide
// the hover card may be. Pure functions in logical pixels, so the overlay and
// the canvas only draw what these decide. Any thread.

#include <algorithm>

#include <QRectF>
#include <QString>

#include "VarnelCore/Map/MapLayout.h"

namespace varnel {

// One labelled tile, in the overlay's logical pixels (origin top left).
struct MapLabel {
    QRectF rect;
    QString name;
    QString size;
    bool light = false;  // white text, else the palette's text on kinds
    bool dim = false;    // an unlit tile under a highlight
};

namespace MapLabelPlacement {

// A tile gets a label when it is at least this big, in logical pixels.
inline constexpr double minimumWidth = 76, minimumHeight = 36;

// `tile` in drawable pixels, `scale` pixels per logical pixel.
inline bool fits(const MapRect& tile, float scale) {
    return double(tile.w) / double(scale) >= minimumWidth && double(tile.h) / double(scale) >= minimumHeight;
}

// The name's line: 7 in from the left, 5 below the top, 15 high.
inline QRectF nameRect(const QRectF& tile) { return {tile.x() + 7, tile.y() + 5, tile.width() - 14, 15}; }
// The size's line, 16 below the name's.
inline QRectF sizeRect(const QRectF& tile) { return {tile.x() + 7, tile.y() + 21, tile.width() - 14, 15}; }

inline double nameAlpha(bool dim) { return dim ? 0.22 : 1.0; }
inline double sizeAlpha(bool dim) { return nameAlpha(dim) * 0.85; }

// The widest the hover card may be over a canvas `canvasWidth` wide:
// 24 short of the canvas, but 120 to 380.
inline double cardWidest(double canvasWidth) { return std::min(std::max(canvasWidth - 24, 120.0), 380.0); }
// Its narrowest: 180, unless the widest is less.
inline double cardNarrowest(double widest) { return std::min(widest, 180.0); }

}  // namespace MapLabelPlacement

}  // namespace varnel
