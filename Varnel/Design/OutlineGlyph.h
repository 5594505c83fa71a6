#pragma once
// The symbols of "name" cells: a filled folder, a document outline and a
// filled document, drawn at a fixed size in one colour. Each picture is
// rendered once per shape, colour and pixel density into an image and
// kept, so painting a row is one image copy. The cache is shared and
// locked: any thread may ask for a picture (the start-up warm-up renders
// the usual ones on a pool thread); only QImage and QPainter-on-QImage
// work happens here, which Qt allows off the GUI thread.

#include <cstdint>

#include <QColor>
#include <QImage>

namespace varnel::OutlineGlyph {

enum class Shape : uint8_t { folderFill, doc, docFill };

// Logical pixels of a picture's square. The shapes fill about 14 x 12
// (folder) and 10 x 14 (document) of it, the size a symbol font at 13
// points gives those glyphs.
inline constexpr int side = 16;

// The picture of `shape` in `color`, `side` logical pixels square, with
// `scale` device pixels per logical pixel (its devicePixelRatio is set).
QImage image(Shape shape, const QColor& color, qreal scale);

// Pictures held by the cache now; for tests of the warm-up.
int cachedCount();

}  // namespace varnel::OutlineGlyph
