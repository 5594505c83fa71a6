#pragma once
// Every colour of the interface. A member holds its light and dark values
// (and, for two members, an increased-contrast pair) and is resolved each
// time it is used, so code that kept a member answers correctly after the
// desktop switches appearance. Resolution is pure: any thread may call
// `in`; the call operator reads the current appearance (main thread).

#include <cstdint>

#include <QColor>

#include "Varnel/Design/Appearance.h"

namespace varnel::Palette {

class Color {
public:
    QColor in(Appearance appearance) const;
    QColor operator()() const { return in(currentAppearance()); }

private:
    // 0xRRGGBB values. `increased*` are used only when `hasIncreased`.
    uint32_t light_, dark_;
    float lightAlpha_, darkAlpha_;
    bool hasIncreased_;
    uint32_t increasedLight_, increasedDark_;

    constexpr Color(uint32_t light, uint32_t dark, float lightAlpha, float darkAlpha, bool hasIncreased,
                    uint32_t increasedLight, uint32_t increasedDark)
        : light_(light), dark_(dark), lightAlpha_(lightAlpha), darkAlpha_(darkAlpha), hasIncreased_(hasIncreased),
          increasedLight_(increasedLight), increasedDark_(increasedDark) {}

    friend constexpr Color dynamic(uint32_t, uint32_t, float, float, bool, uint32_t, uint32_t);
};

// The only maker of members; nothing outside this header calls it.
constexpr Color dynamic(uint32_t light, uint32_t dark, float lightAlpha = 1, float darkAlpha = 1,
                        bool hasIncreased = false, uint32_t increasedLight = 0, uint32_t increasedDark = 0) {
    return Color(light, dark, lightAlpha, darkAlpha, hasIncreased, increasedLight, increasedDark);
}

// Raised surfaces: cards, banners, panels and sheets; text of a chip that is on.
inline constexpr Color surface = dynamic(0xFFFFFF, 0x1C1C1E);
// Window backgrounds.
inline constexpr Color surfaceWindow = dynamic(0xF3F3F2, 0x2A2A2C);
// Primary text; text of plain buttons; fill of a chip that is on.
inline constexpr Color ink = dynamic(0x1D1D1F, 0xF2F2F4);
// Secondary text, captions and icons.
inline constexpr Color inkMuted = dynamic(0x5F5F64, 0xA3A3A8, 1, 1, true, 0x3C3C40, 0xCBCBD0);
// Thin borders and outlines.
inline constexpr Color hairline = dynamic(0xDCDCDA, 0x3D3D40, 1, 1, true, 0x8E8E93, 0x8E8E93);
// The accent: primary buttons, the selection, the tint, accent icons.
inline constexpr Color varnel = dynamic(0x02736E, 0x0DCCBE);
// Text and icons on the accent and on danger fills.
inline constexpr Color onVarnel = dynamic(0xFFFFFF, 0x05211F);
// Destructive buttons and low-space warnings.
inline constexpr Color danger = dynamic(0xC13234, 0xFA6863);
// Translucent fill of plain buttons, chips, meter tracks and grouped sections.
inline constexpr Color control = dynamic(0x000000, 0xFFFFFF, 0.055f, 0.08f);
// One-point lines between rows.
inline constexpr Color separator = dynamic(0x000000, 0xFFFFFF, 0.1f, 0.1f);
inline constexpr Color kindApps = dynamic(0x668FEF, 0x5C84E3);
inline constexpr Color kindMedia = dynamic(0xEB883B, 0xDF7D2E);
inline constexpr Color kindDocuments = dynamic(0xD26AA9, 0xCA62A1);
inline constexpr Color kindDeveloper = dynamic(0x43C07A, 0x35B570);
// Also system volumes on volume meters.
inline constexpr Color kindSystem = dynamic(0x8A8A8F, 0x7C7C81);
// Also stripes and border of hatched (unaccounted) space.
inline constexpr Color kindOther = dynamic(0xC4C4C8, 0x4A4A4E);
// Text on kind-coloured fills (map labels), the same in both appearances.
inline constexpr Color onKind = dynamic(0x1D1D1F, 0x1D1D1F);
// The live map's area that is not scanned yet, and the stripes over it.
inline constexpr Color mapPending = dynamic(0xE4E4E2, 0x333336);
inline constexpr Color mapPendingStripe = dynamic(0xF1F1F0, 0x28282A);

// The colour of a kind's raw value: 0 other, 1 apps, 2 media, 3 documents,
// 4 developer; 5 and every unlisted value system.
const Color& kind(uint8_t raw);

}  // namespace varnel::Palette
