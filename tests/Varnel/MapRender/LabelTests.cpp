// Label placement, the hover card's width bounds and the frame report line.
#include <gtest/gtest.h>

#include <QLocale>

#include "Varnel/Map/MapFrameStats.h"
#include "Varnel/Map/MapLabel.h"

using namespace varnel;

// Tiles are given in pixels and `scale` is pixels per point, so 151 pixels at scale 2 count as
// 75.5 points. The cases at 75.9 and 35.9 shorten one side at a time, so a check that ignored
// either side would fail here.
TEST(MapLabelPlacement, OnlyTilesOfSeventySixByThirtySixPointsGetLabels) {
    struct Case {
        MapRect tile;
        float scale;
        bool fits;
    } cases[] = {
        {{0, 0, 76, 36}, 1, true},       // exactly the minimum
        {{0, 0, 75.9f, 36}, 1, false},   // a tenth too narrow
        {{0, 0, 76, 35.9f}, 1, false},
        {{0, 0, 152, 72}, 2, true},      // the same tile at 2×
        {{0, 0, 151, 72}, 2, false},     // 75.5 points
        {{0, 0, 100, 60}, 2, false},     // wide enough in pixels, not in points
        {{0, 0, 0, 0}, 1, false},
        {{10, 10, 500, 400}, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapLabelPlacement::fits(c.tile, c.scale), c.fits) << c.tile.w << "x" << c.tile.h << " @" << c.scale;
}

TEST(MapLabelPlacement, LinesSitInsideTheTile) {
    const QRectF tile(100, 50, 120, 40);
    // 7 in from both sides leaves 120 - 14 = 106 of width. The name line starts 5 down and ends at
    // 70, one point above the size line, which starts 21 down.
    EXPECT_EQ(MapLabelPlacement::nameRect(tile), QRectF(107, 55, 106, 15));
    EXPECT_EQ(MapLabelPlacement::sizeRect(tile), QRectF(107, 71, 106, 15));
    // The smallest labelled tile still holds both lines, with 0 to spare below.
    const QRectF smallest(0, 0, MapLabelPlacement::minimumWidth, MapLabelPlacement::minimumHeight);
    // `QRectF::bottom()` is y + height, so the size line ends at 21 + 15 = 36. Moving or enlarging
    // either line means raising the minimum height too.
    EXPECT_LE(MapLabelPlacement::sizeRect(smallest).bottom(), smallest.bottom());
    EXPECT_GT(MapLabelPlacement::nameRect(smallest).width(), 0);

    // The size line has 0.85 of the name's alpha: 0.22 × 0.85 = 0.187 when dim. That product may
    // round differently from the literal, hence the tolerance below.
    struct Case {
        bool dim;
        double name, size;
    } cases[] = {{false, 1.0, 0.85}, {true, 0.22, 0.187}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(MapLabelPlacement::nameAlpha(c.dim), c.name);
        EXPECT_NEAR(MapLabelPlacement::sizeAlpha(c.dim), c.size, 1e-12);
    }
}

// The widest is the canvas less 24, held within 120 to 380: 174 gives 150, 404 gives 380.
TEST(MapLabelPlacement, CardWidthStaysBetweenItsBounds) {
    struct Case {
        double canvas, widest, narrowest;
    } cases[] = {
        {0, 120, 120},      // no room at all: still 120
        {100, 120, 120},
        {144, 120, 120},
        {174, 150, 150},    // below 180 the narrowest follows the widest
        {204, 180, 180},
        {300, 276, 180},
        {404, 380, 180},
        {2000, 380, 180},   // never wider than 380
    };
    for (const Case& c : cases) {
        const double widest = MapLabelPlacement::cardWidest(c.canvas);
        EXPECT_DOUBLE_EQ(widest, c.widest) << c.canvas;
        // Takes the widest just computed, not the canvas, and returns the smaller of it and 180.
        EXPECT_DOUBLE_EQ(MapLabelPlacement::cardNarrowest(widest), c.narrowest) << c.canvas;
        EXPECT_LE(MapLabelPlacement::cardNarrowest(widest), widest);
    }
}

TEST(MapFrameStats, ReportLine) {
    struct Case {
        MapFrameStats stats;
        QLocale locale;
        QString text;
    } cases[] = {
        {{}, QLocale::c(), QStringLiteral("0 frames, 0 animated, 0 missed, longest 0.00 ms")},
        {{120, 0.00735, 42, 1, 0}, QLocale::c(), QStringLiteral("120 frames, 42 animated, 1 missed, longest 7.35 ms")},
        {{3, 0.0123, 0, 0, 0}, QLocale(QLocale::German), QStringLiteral("3 frames, 0 animated, 0 missed, longest 12,30 ms")},
        {{3, 0.0123, 0, 0, 0}, QLocale(QLocale::English, QLocale::UnitedStates),
         QStringLiteral("3 frames, 0 animated, 0 missed, longest 12.30 ms")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.stats.text(c.locale), c.text);
}
