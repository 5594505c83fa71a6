/*
 * Checks how light or dark and normal or high contrast are resolved from portal values and palette
 * lightness, how a watcher tracks the application palette, and which colours menus, tooltips and
 * the menu bar then take. The colour table is checked in two ways: in() resolves a member for a
 * given appearance, while the call operator reads the current one. Both the current appearance and
 * the application palette are shared by the whole process, so a test that changes them can affect
 * those that run after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>
#include <QPalette>
#include <QSignalSpy>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Palette.h"

using namespace varnel;

namespace {

// The first field is dark, the second highContrast.
constexpr Appearance light{false, false}, dark{true, false}, lightHigh{false, true}, darkHigh{true, true};

// QColor::rgb() sets the top byte to 0xFF whatever the colour's alpha, so it is masked off to
// compare with plain 0xRRGGBB literals. Translucent colours need their alpha checked separately.
uint32_t rgb(const QColor& color) { return color.rgb() & 0xFFFFFF; }

}  // namespace

TEST(Appearance, ResolvesFromPortalThenPalette) {
    // Palette lightness of a light theme (dark text on a light window) and
    // of a dark one.
    const int lightWindow = 240, lightText = 20, darkWindow = 40, darkText = 230;
    struct Case {
        // An empty optional means the portal gave no value, which is a different input from an
        // explicit 0.
        std::optional<uint32_t> colorScheme, contrast;
        int window, text;
        Appearance expected;
    } cases[] = {
        {std::nullopt, std::nullopt, lightWindow, lightText, light},  // no portal, light palette
        {std::nullopt, std::nullopt, darkWindow, darkText, dark},     // no portal, dark palette
        {1u, std::nullopt, lightWindow, lightText, dark},             // portal prefers dark
        {2u, std::nullopt, darkWindow, darkText, light},              // portal prefers light over a dark palette
        {0u, std::nullopt, darkWindow, darkText, dark},               // no preference: the palette decides
        {0u, 0u, lightWindow, lightText, light},
        {7u, std::nullopt, darkWindow, darkText, dark},               // unknown value: the palette decides
        {1u, 1u, lightWindow, lightText, darkHigh},                   // higher contrast
        {std::nullopt, 1u, lightWindow, lightText, lightHigh},        // contrast without a colour scheme
        {2u, 0u, lightWindow, lightText, light},
        {2u, 5u, lightWindow, lightText, light},                      // unknown contrast value: normal
        {std::nullopt, std::nullopt, 128, 128, light},                // a grey palette counts as light
    };
    for (const Case& c : cases) {
        AppearanceInputs inputs{c.colorScheme, c.contrast, c.window, c.text};
        const Appearance got = resolveAppearance(inputs);
        // 99 stands for an absent value in the failure message only; the resolver is given the
        // empty optional.
        EXPECT_EQ(got.dark, c.expected.dark) << c.colorScheme.value_or(99) << " " << c.window;
        EXPECT_EQ(got.highContrast, c.expected.highContrast) << c.contrast.value_or(99);
    }
}

TEST(Appearance, WatcherFollowsThePaletteWithoutAPortal) {
    // The tests run without a session bus, so only the palette speaks.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnel-test-bus");
    // The palette belongs to the whole application, so it is kept here to be put back at the end.
    const QPalette original = QApplication::palette();
    QPalette lightPalette = original;
    lightPalette.setColor(QPalette::Window, QColor(0xF0F0F0));
    lightPalette.setColor(QPalette::WindowText, QColor(0x101010));
    // Set before the watcher exists, so that the watcher starts from a known light state whatever
    // the desktop's theme.
    QApplication::setPalette(lightPalette);

    AppearanceWatcher watcher;
    EXPECT_FALSE(currentAppearance().dark);
    // Attached after construction, so the count starts at zero and covers only the palette changes
    // below.
    QSignalSpy changed(&watcher, &AppearanceWatcher::changed);

    QPalette darkPalette = lightPalette;
    darkPalette.setColor(QPalette::Window, QColor(0x202020));
    darkPalette.setColor(QPalette::WindowText, QColor(0xF0F0F0));
    // No event loop runs between this call and the checks, so the watcher must have updated the
    // appearance and emitted its signal by the time setPalette returns.
    QApplication::setPalette(darkPalette);
    EXPECT_TRUE(currentAppearance().dark);
    // An assertion, because the next line indexes the first recorded signal and needs it to exist.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).value<Appearance>().dark);

    // The same palette again changes nothing and says nothing.
    QApplication::setPalette(darkPalette);
    EXPECT_EQ(changed.count(), 1);

    // The watcher is still alive here, so restoring the palette can move the current appearance
    // once more. The explicit reset therefore comes second.
    QApplication::setPalette(original);
    setCurrentAppearance({});
}

TEST(Appearance, MenusAndToolTipsTakeTheKitsColoursButTheGeneralPaletteStays) {
    // A light platform palette under a dark appearance: Qt would draw the
    // menus light.
    const QColor general = QApplication::palette().color(QPalette::Window);
    // Dark comes twice so that the switch is tested in both directions, not just from the starting
    // state.
    for (const Appearance appearance : {dark, light, dark}) {
        setCurrentAppearance(appearance);
        QMenu menu;
        // Polishing applies the style and palette without the menu having to be shown.
        menu.ensurePolished();
        // Popups use a different member in each mode: surfaceWindow when dark, surface when light.
        const QColor surface = (appearance.dark ? Palette::surfaceWindow : Palette::surface).in(appearance);
        EXPECT_EQ(rgb(menu.palette().color(QPalette::Window)), rgb(surface));
        EXPECT_EQ(rgb(menu.palette().color(QPalette::WindowText)), rgb(Palette::ink.in(appearance)));
        EXPECT_EQ(rgb(menu.palette().color(QPalette::Highlight)), rgb(Palette::varnel.in(appearance)));
        EXPECT_EQ(rgb(QToolTip::palette().color(QPalette::ToolTipBase)), rgb(surface));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), general);
    }
    setCurrentAppearance({});
}

// The menu bar is drawn in the window's colour, light or dark, with its
// titles in ink: under a dark appearance it stayed a light bar on a dark
// window.
TEST(Appearance, TheMenuBarIsDrawnInTheWindowsColour) {
    for (const Appearance appearance : {dark, light}) {
        setCurrentAppearance(appearance);
        QMenuBar bar;
        bar.addMenu(QStringLiteral("File"));
        bar.resize(300, bar.sizeHint().height());
        // grab() renders the bar without showing it on screen.
        const QImage image = bar.grab().toImage();
        const QColor window = Palette::surfaceWindow.in(appearance);
        // One short title in a bar 300 wide leaves the right end empty, so this pixel is bare
        // background.
        const QColor empty = image.pixelColor(image.width() - 5, image.height() / 2);
        EXPECT_LE(std::abs(empty.lightness() - window.lightness()), 8)
            << (appearance.dark ? "dark: " : "light: ") << empty.name().toStdString();
        // Somewhere in the title, a pixel as far from the bar as ink is.
        int farthest = 0;
        // Glyph edges are blended with the bar, so the largest difference is taken: it comes from
        // the most fully covered pixel of the title.
        for (int x = 0; x < 60; ++x)
            for (int y = 0; y < image.height(); ++y)
                farthest = std::max(farthest, std::abs(image.pixelColor(x, y).lightness() - empty.lightness()));
        EXPECT_GE(farthest, 120) << (appearance.dark ? "dark" : "light");
    }
    setCurrentAppearance({});
}

TEST(Palette, ResolvesEachMemberInEachAppearance) {
    struct Case {
        const char* name;
        const Palette::Color& color;
        Appearance appearance;
        // The colour as 0xRRGGBB; its opacity is held apart in alpha, from 0 to 1.
        uint32_t value;
        double alpha;
    } cases[] = {
        {"inkMuted light high", Palette::inkMuted, lightHigh, 0x3C3C40, 1},
        {"inkMuted dark high", Palette::inkMuted, darkHigh, 0xCBCBD0, 1},
        {"inkMuted light", Palette::inkMuted, light, 0x5F5F64, 1},
        {"inkMuted dark", Palette::inkMuted, dark, 0xA3A3A8, 1},
        {"hairline light high", Palette::hairline, lightHigh, 0x8E8E93, 1},
        {"hairline dark high", Palette::hairline, darkHigh, 0x8E8E93, 1},
        {"hairline dark", Palette::hairline, dark, 0x3D3D40, 1},
        {"ink light high", Palette::ink, lightHigh, 0x1D1D1F, 1},
        {"surface dark high", Palette::surface, darkHigh, 0x1C1C1E, 1},
        {"control light", Palette::control, light, 0x000000, 0.055},
        {"control dark", Palette::control, dark, 0xFFFFFF, 0.08},
        {"control light high", Palette::control, lightHigh, 0x000000, 0.055},
        {"control dark high", Palette::control, darkHigh, 0xFFFFFF, 0.08},
        {"separator dark", Palette::separator, dark, 0xFFFFFF, 0.1},
        {"onKind light", Palette::onKind, light, 0x1D1D1F, 1},
        {"onKind dark", Palette::onKind, dark, 0x1D1D1F, 1},
        {"onKind dark high", Palette::onKind, darkHigh, 0x1D1D1F, 1},
        {"varnel dark", Palette::varnel, dark, 0x0DCCBE, 1},
        {"mapPendingStripe dark", Palette::mapPendingStripe, dark, 0x28282A, 1},
    };
    // Alpha may be off by one eight-bit step: 0.055 stored as 14/255 is about 0.0549 and passes.
    for (const Case& c : cases) {
        const QColor color = c.color.in(c.appearance);
        EXPECT_EQ(rgb(color), c.value) << c.name;
        EXPECT_NEAR(color.alphaF(), c.alpha, 1.0 / 255) << c.name;
        EXPECT_EQ(color.spec(), QColor::Rgb) << c.name;
    }
    // Checked as fractions, far tighter than the eight-bit comparison above: 2, 115 and 110 out of
    // 255 make 0x02736E, and a component that merely rounds to the same byte would fail.
    const QColor accent = Palette::varnel.in(light);
    EXPECT_NEAR(accent.redF(), 2 / 255.0, 1e-6);
    EXPECT_NEAR(accent.greenF(), 115 / 255.0, 1e-6);
    EXPECT_NEAR(accent.blueF(), 110 / 255.0, 1e-6);
    EXPECT_EQ(accent.alphaF(), 1);
}

TEST(Palette, KindsTakeTheirColoursAndTheRestSystem) {
    // The position in this array is the raw kind value, from 0 for kindOther to 5 for kindSystem.
    const Palette::Color* expected[] = {&Palette::kindOther, &Palette::kindApps, &Palette::kindMedia,
                                        &Palette::kindDocuments, &Palette::kindDeveloper, &Palette::kindSystem};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    // Addresses are compared, not colours: kind() must return the shared member itself, so callers
    // can keep a pointer to it.
    for (int raw = 0; raw < 256; ++raw)
        EXPECT_EQ(&Palette::kind(uint8_t(raw)), raw < 6 ? expected[raw] : &Palette::kindSystem) << raw;
}

// The same member is called twice, so a colour cached from the first call would fail the second
// check.
TEST(Palette, FollowsTheCurrentAppearance) {
    setCurrentAppearance(dark);
    EXPECT_EQ(rgb(Palette::surface()), 0x1C1C1Eu);
    setCurrentAppearance(light);
    EXPECT_EQ(rgb(Palette::surface()), 0xFFFFFFu);
}
