/*
 * Turns a member's stored values into a QColor for one appearance, and maps raw kind numbers to
 * members.
 */
#include "Varnel/Design/Palette.h"

namespace varnel::Palette {

QColor Color::in(Appearance appearance) const {
    uint32_t value = appearance.dark ? dark_ : light_;
    // Increased contrast swaps only the RGB value; the alpha below still follows light or dark
    // alone.
    if (appearance.highContrast && hasIncreased_) value = appearance.dark ? increasedDark_ : increasedLight_;
    QColor color = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    color.setAlphaF(appearance.dark ? darkAlpha_ : lightAlpha_);
    return color;
}

const Color& kind(uint8_t raw) {
    switch (raw) {
    case 0: return kindOther;
    case 1: return kindApps;
    case 2: return kindMedia;
    case 3: return kindDocuments;
    case 4: return kindDeveloper;
    default: return kindSystem;
    }
}

}  // namespace varnel::Palette
