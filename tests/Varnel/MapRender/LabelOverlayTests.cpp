// The label overlay's painting, offscreen: where the two lines land in their
// tile, that nothing spills out of them, and how dim and light labels look.
#include <gtest/gtest.h>

#include <algorithm>

#include <QImage>
#include <QWidget>

#include "Varnel/Map/MapLabels.h"

using namespace varnel;

namespace {

struct Painted {
    QRect bounds;    // of every pixel with some alpha
    int maxAlpha = 0;
    int nameRows = 0, sizeRows = 0;  // rows with ink in each line's band
    QColor strongest;                // the most opaque pixel
};

Painted paint(const MapLabel& label) {
    MapLabels overlay;
    overlay.setAppearance({false, false});
    overlay.resize(240, 120);
    overlay.setLabels({label});
    QImage image(240, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    Painted out;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            inked = true;
            out.bounds |= QRect(x, y, 1, 1);
            if (c.alpha() > out.maxAlpha) {
                out.maxAlpha = c.alpha();
                out.strongest = c;
            }
        }
        const double top = label.rect.y();
        if (inked && y >= top + 5 && y < top + 20) ++out.nameRows;
        if (inked && y >= top + 21 && y < top + 36) ++out.sizeRows;
    }
    return out;
}

TEST(MapLabelsPaint, TwoLinesInsideTheirBandsCutAtTheTileWidth) {
    const QRectF tile(10, 10, 120, 60);
    // A name far wider than the tile: cut with an ellipsis, never past the inset.
    const Painted p = paint({tile, QStringLiteral("a-very-long-name-that-cannot-fit-in-the-tile.bin"),
                             QStringLiteral("12.5 MB"), false, false});
    ASSERT_FALSE(p.bounds.isEmpty());
    EXPECT_GE(p.bounds.left(), 17);                  // 7 in from the tile's left
    EXPECT_LE(p.bounds.right(), 10 + 120 - 7);       // 7 short of its right
    EXPECT_GE(p.bounds.top(), 15);                   // 5 below its top
    EXPECT_LT(p.bounds.bottom(), 10 + 21 + 15);      // the size line's 15 pixels
    EXPECT_GT(p.nameRows, 4);
    EXPECT_GT(p.sizeRows, 4);
}

TEST(MapLabelsPaint, DimLabelsAreFaintAndLightOnesWhite) {
    const QRectF tile(10, 10, 160, 60);
    const Painted normal = paint({tile, QStringLiteral("Movies"), QStringLiteral("4 GB"), false, false});
    const Painted dim = paint({tile, QStringLiteral("Movies"), QStringLiteral("4 GB"), false, true});
    const Painted light = paint({tile, QStringLiteral("Movies"), QStringLiteral("4 GB"), true, false});
    EXPECT_GE(normal.maxAlpha, 250);
    EXPECT_LE(dim.maxAlpha, int(0.22 * 255) + 2);
    EXPECT_GE(dim.maxAlpha, int(0.22 * 255) - 2);
    EXPECT_EQ(light.strongest.rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(normal.strongest.rgb(), QColor(Qt::white).rgb());
    // Nothing to draw: nothing drawn.
    MapLabels empty;
    empty.resize(50, 50);
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    empty.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(image, [] { QImage clear(50, 50, QImage::Format_ARGB32); clear.fill(Qt::transparent); return clear; }());
}

}  // namespace
