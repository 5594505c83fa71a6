#pragma once
// The words the map says about one tile, for its hover card and for
// assistive technology, and where the hover card goes. Plain values and pure
// functions; GUI thread for describe() (it reads the map state), any thread
// for the rest.
//
// The card's width (the widest it may be over a canvas, and its narrowest)
// belongs with the label placement; the card's host asks that for the card's
// size and hands it to placeTip().

#include <cstdint>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "VarnelCore/Map/MapLayout.h"

namespace varnel {

class MapState;

// What a tile is: four texts, any of them possibly empty.
struct MapTileDescription {
    QString name;
    QString size;  // its bytes, formatted; "about …" for space not scanned yet
    // The kind's word; "in <folder>" for smaller items; "Not read: <cause>"
    // for a folder the scan could not list.
    QString kind;
    QString path;  // display path

    bool operator==(const MapTileDescription&) const = default;
};

// The hover card's three lines; an empty path leaves the third line out.
struct MapTipInfo {
    QString name;
    QString detail;  // the size, then " · " and the kind when there is one
    QString path;

    bool operator==(const MapTipInfo&) const = default;
};

// The description of tile `tile` of `layout`, whose nodes belong to the
// content `state` shows. `tile` must be below the layout's tile count.
MapTileDescription describeTile(const MapState& state, const MapLayout& layout, size_t tile);

MapTipInfo tipInfo(const MapTileDescription& description);

// The non-empty ones of `parts`, joined by ", ": how labels are spoken.
QString joinSpoken(std::initializer_list<QString> parts);

// The card's frame in view space (logical pixels, origin top left, y
// downwards) for a pointer at `pointer` in a view `bounds` big, `card` being
// the card's size with its transparent 16-pixel margin on every side. The
// visible card begins 12 right of and 12 below the pointer, or as far on the
// other side where it would not fit, and never reaches farther out than its
// margin; where the view is narrower than that allows, the frame starts 16
// left of (or above) the view.
QRectF placeTip(QPointF pointer, QSizeF card, QSizeF bounds);

inline constexpr double tipMargin = 16;  // the card's transparent margin, holding its shadow
inline constexpr double tipDelay = 0.3;  // seconds on one tile before its card shows

}  // namespace varnel
