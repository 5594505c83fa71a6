/*
 * Resolves the palette for one appearance into the float colours the renderer takes, then decides
 * slot by slot whether white or the palette's onKind colour reads better as label text. The label
 * choice runs last because it reads the slots and background filled in before it.
 */
#include "Varnel/Map/MapColors.h"

#include <algorithm>
#include <cmath>

#include "Varnel/Design/Palette.h"

namespace varnel {

namespace {

MapColor toMap(const QColor& color) {
    if (!color.isValid()) return {0, 0, 0, 1};
    const QColor rgb = color.toRgb();
    return {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF())};
}

float luminance(const MapColor& c) {
    // Weights apply to linear light, so the sRGB curve is undone first: 0.5 becomes about 0.214.
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c[0]) + 0.7152f * linear(c[1]) + 0.0722f * linear(c[2]);
}

}  // namespace

float contrast(const MapColor& a, const MapColor& b) {
    const float la = luminance(a), lb = luminance(b);
    // Larger over smaller makes the argument order irrelevant, and 0.05 keeps the divisor above
    // zero: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

MapColors resolveColors(Appearance appearance) {
    auto read = [&](const Palette::Color& color) { return toMap(color.in(appearance)); };
    MapColors colors;
    // Position is the slot index; the label loop below singles out 6 and 7, so reordering must
    // update it too.
    const Palette::Color* slots[9] = {&Palette::kindOther,     &Palette::kindApps,   &Palette::kindMedia,
                                      &Palette::kindDocuments, &Palette::kindDeveloper, &Palette::kindSystem,
                                      &Palette::kindOther,     &Palette::mapPending, &Palette::kindOther};
    for (size_t i = 0; i < 9; ++i) colors.slots[i] = read(*slots[i]);
    colors.unaccountedStripe = read(Palette::surface);
    colors.pendingStripe = read(Palette::mapPendingStripe);
    colors.ring = read(Palette::varnel);
    colors.background = read(Palette::surface);

    // Unaccounted and pending tiles show stripes of the background, so their
    // labels are judged against it. A tie gives white.
    const MapColor white{1, 1, 1, 1};
    const MapColor onKind = read(Palette::onKind);
    for (size_t i = 0; i < 9; ++i) {
        const MapColor& under = (i == 6 || i == 7) ? colors.background : colors.slots[i];
        colors.lightText[i] = contrast(under, white) >= contrast(under, onKind);
    }
    return colors;
}

}  // namespace varnel
