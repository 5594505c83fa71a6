// The map's colours from the design kit's palette, and the text colour
// chosen for each slot by contrast.
#include <gtest/gtest.h>

#include "Varnel/Design/Palette.h"
#include "Varnel/Map/MapColors.h"

using namespace varnel;

namespace {

MapColor hex(uint32_t rgb) {
    return {float((rgb >> 16) & 0xFF) / 255, float((rgb >> 8) & 0xFF) / 255, float(rgb & 0xFF) / 255, 1};
}

}  // namespace

TEST(MapColors, ContrastIsTheWcagRatio) {
    // Reference values published with WCAG 2 and by common checkers.
    struct Case {
        uint32_t a, b;
        float ratio;
    } cases[] = {
        {0x000000, 0xFFFFFF, 21.0f},
        {0xFFFFFF, 0x000000, 21.0f},  // order does not matter
        {0x777777, 0x777777, 1.0f},
        {0x767676, 0xFFFFFF, 4.54f},  // the lightest grey that passes AA on white
        {0x0000FF, 0xFFFFFF, 8.59f},
        {0xFF0000, 0x000000, 5.25f},
    };
    for (const Case& c : cases) EXPECT_NEAR(contrast(hex(c.a), hex(c.b)), c.ratio, 0.01f) << std::hex << c.a << " " << c.b;
    // Alpha is ignored.
    EXPECT_FLOAT_EQ(contrast({0, 0, 0, 0}, {1, 1, 1, 0.3f}), 21.0f);
}

TEST(MapColors, SlotsStripesRingAndBackgroundComeFromThePalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Appearance appearance{dark, false};
        const MapColors colors = resolveColors(appearance);
        auto same = [&](const MapColor& got, const Palette::Color& want) {
            const QColor c = want.in(appearance);
            return std::abs(got[0] - float(c.redF())) < 1e-6f && std::abs(got[1] - float(c.greenF())) < 1e-6f &&
                   std::abs(got[2] - float(c.blueF())) < 1e-6f && std::abs(got[3] - float(c.alphaF())) < 1e-6f;
        };
        for (uint8_t kind = 0; kind < 6; ++kind) EXPECT_TRUE(same(colors.slots[kind], Palette::kind(kind))) << int(kind);
        EXPECT_TRUE(same(colors.slots[6], Palette::kindOther));
        EXPECT_TRUE(same(colors.slots[7], Palette::mapPending));
        EXPECT_TRUE(same(colors.slots[8], Palette::kindOther));
        EXPECT_TRUE(same(colors.unaccountedStripe, Palette::surface));
        EXPECT_TRUE(same(colors.pendingStripe, Palette::mapPendingStripe));
        EXPECT_TRUE(same(colors.ring, Palette::varnel));
        EXPECT_TRUE(same(colors.background, Palette::surface));
        for (const MapColor& c : colors.slots) EXPECT_EQ(c[3], 1.0f);
    }
}

TEST(MapColors, LabelTextIsWhiteWhereItContrastsMore) {
    // Worked out from the palette's values: the light kinds carry dark text,
    // the darker ones white; unaccounted and pending tiles are judged on the
    // background, white in light mode and near black in dark mode.
    struct Case {
        bool dark;
        std::array<bool, 9> white;
    } cases[] = {
        //        other  apps  media  docs   dev    system unacc  pend   small
        {false, {false, false, false, false, false, false, false, false, false}},
        {true, {true, false, false, false, false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        const MapColors colors = resolveColors({c.dark, false});
        for (size_t slot = 0; slot < 9; ++slot) {
            EXPECT_EQ(colors.lightText[slot], c.white[slot]) << (c.dark ? "dark" : "light") << " slot " << slot;
            // Independently: the chosen colour is never the weaker one.
            const MapColor& under = (slot == 6 || slot == 7) ? colors.background : colors.slots[slot];
            const float onWhite = contrast(under, {1, 1, 1, 1}), onInk = contrast(under, hex(0x1D1D1F));
            EXPECT_GE(colors.lightText[slot] ? onWhite : onInk, colors.lightText[slot] ? onInk : onWhite);
        }
    }
}
