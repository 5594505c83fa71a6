#include "Varnel/Design/OutlineGlyph.h"

#include <cmath>
#include <mutex>

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "Varnel/Design/Shapes.h"

namespace varnel::OutlineGlyph {

namespace {

struct GlyphKey {
    Shape shape;
    QRgb color;
    int scaleHundredths;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

size_t qHash(const GlyphKey& key, size_t seed = 0) {
    return ::qHash(key.color, seed) ^ ::qHash((int(key.shape) << 16) ^ key.scaleHundredths, seed);
}

struct GlyphCache {
    std::mutex lock;
    QHash<GlyphKey, QImage> images;
};

// Never destroyed: the warm-up may still be rendering on a pool thread
// while the process exits, after function-local statics have gone.
GlyphCache& glyphCache() {
    static auto* cache = new GlyphCache;
    return *cache;
}

// Colours come from a small palette, so the cache stays small; the bound
// only guards against a caller passing arbitrary colours.
constexpr int glyphCacheLimit = 256;

// The shapes on a 20-unit grid centred on the origin, as the kit's symbols
// (the folder is the kit's own).

// A page with its top trailing corner folded over.
QPainterPath pageOutline() {
    QPainterPath path;
    const qreal left = -6.5, right = 6.5, top = -9, bottom = 9, fold = 5, round = 1.8;
    path.moveTo(left + round, top);
    path.lineTo(right - fold, top);
    path.lineTo(right, top + fold);
    path.lineTo(right, bottom - round);
    path.quadTo(right, bottom, right - round, bottom);
    path.lineTo(left + round, bottom);
    path.quadTo(left, bottom, left, bottom - round);
    path.lineTo(left, top + round);
    path.quadTo(left, top, left + round, top);
    path.closeSubpath();
    return path;
}

QPainterPath pageFold() {
    QPainterPath path;
    path.moveTo(1.5, -9);
    path.lineTo(1.5, -5.5);
    path.quadTo(1.5, -4, 3, -4);
    path.lineTo(6.5, -4);
    return path;
}

// Each shape is stretched a little on one axis so that its edges fall on
// whole pixels of the 16-pixel square (the folder fills 1-15 across and
// 2-14 down; the page's outline runs along pixel centres, 3.5-12.5 across
// and 1.5-14.5 down) and stays crisp at 1x and 2x alike.
QTransform placement(Shape shape) {
    QTransform transform;
    transform.translate(side / 2.0, side / 2.0);
    if (shape == Shape::folderFill)
        transform.scale(14.0 / 18, 12.0 / 15);
    else
        transform.scale(9.0 / 13, 13.0 / 18);
    return transform;
}

void drawShape(QPainter& painter, Shape shape, const QColor& color) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform transform = placement(shape);
    switch (shape) {
    case Shape::folderFill:
        painter.fillPath(transform.map(Shapes::folderOutline()), color);
        break;
    case Shape::doc: {
        painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(transform.map(pageOutline()));
        painter.drawPath(transform.map(pageFold()));
        break;
    }
    case Shape::docFill: {
        // The fold is cut out of the page, so it reads on any background.
        QPainterPathStroker stroker;
        stroker.setWidth(1);
        stroker.setCapStyle(Qt::FlatCap);
        const QPainterPath page = transform.map(pageOutline());
        painter.fillPath(page.subtracted(stroker.createStroke(transform.map(pageFold()))), color);
        break;
    }
    }
}

QImage render(Shape shape, const QColor& color, qreal scale) {
    const int pixels = int(std::ceil(side * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    drawShape(painter, shape, color);
    return image;
}

}  // namespace

QImage image(Shape shape, const QColor& color, qreal scale) {
    if (!(scale > 0) || scale > 16) scale = 1;
    const GlyphKey key{shape, color.rgba(), int(std::lround(scale * 100))};
    GlyphCache& cache = glyphCache();
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.images.constFind(key);
        if (found != cache.images.cend()) return *found;
    }
    // Rendered outside the lock: two threads may render the same picture
    // at once, and the second simply replaces the first's equal copy.
    QImage made = render(shape, color, scale);
    std::lock_guard guard(cache.lock);
    if (cache.images.size() >= glyphCacheLimit) cache.images.clear();
    cache.images.insert(key, made);
    return made;
}

int cachedCount() {
    GlyphCache& cache = glyphCache();
    std::lock_guard guard(cache.lock);
    return int(cache.images.size());
}

}  // namespace varnel::OutlineGlyph
