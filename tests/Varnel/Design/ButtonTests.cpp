/*
 * Pins how styled buttons size, paint, dim and answer the keyboard, and ends with a short check of
 * the chip. The sizing and opacity rules are tried as plain functions over tables of values; the
 * other tests build real widgets and either render them into an image to compare pixels or send
 * them key events. The current appearance outlives a single test, so the tests that read colours
 * set it before painting, and the one that switches to dark puts the default back. The keyboard
 * tests show and activate their window first, because a widget has no focus in an inactive one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Chip.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/VarnelButtonStyle.h"

using namespace varnel;

using Role = VarnelButtonStyle::Role;

// Being disabled wins over being pressed: both disabled rows expect 0.45, whatever the pressed
// flag. The comparison is exact, so the function has to return these very values, not ones
// computed to nearly the same.
TEST(Button, OpacityFollowsEnabledAndPressed) {
    struct Case {
        bool enabled, pressed;
        double opacity;
    } cases[] = {{true, false, 1}, {true, true, 0.75}, {false, false, 0.45}, {false, true, 0.45}};
    for (const Case& c : cases) EXPECT_EQ(VarnelButtonStyle::opacity(c.enabled, c.pressed), c.opacity);
}

// A natural width is the label plus 24, so 100 gives 124 and an empty label still gives 24. With
// fullWidth the offered width is the answer in both directions: a label of 100 grows to 300 and
// one of 400 is held to 300.
TEST(Button, IsTwentyEightHighAndAsWideAsItsLabelOrItsColumn) {
    struct Case {
        int label;
        bool fullWidth;
        int offered, width;
    } cases[] = {{100, true, 300, 300}, {100, false, 300, 124}, {0, false, 300, 24}, {400, true, 300, 300}};
    for (const Case& c : cases) EXPECT_EQ(VarnelButtonStyle::width(c.label, c.fullWidth, c.offered), c.width);

    // The real widgets in a 300-wide column.
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    // Without this the layout's default margins would take part of the 300, and the full-width
    // button would come out narrower than the column.
    stack->setContentsMargins(0, 0, 0, 0);
    StyledButton* full = VarnelButtonStyle{Role::primary, true}.button(QStringLiteral("Scan"), {});
    StyledButton* natural = VarnelButtonStyle{Role::primary, false}.button(QStringLiteral("Scan"), {});
    stack->addWidget(full);
    // The alignment makes the layout give this button its size hint; without one, the layout could
    // hand it the whole cell.
    stack->addWidget(natural, 0, Qt::AlignLeft);
    column.resize(300, 200);
    column.show();
    // Text advances can be fractional, so the label is rounded up to whole pixels before the 24 is
    // added.
    const int label = int(std::ceil(QFontMetricsF(Font::varnelBody()).horizontalAdvance(QStringLiteral("Scan"))));
    EXPECT_EQ(full->size(), QSize(300, 28));
    EXPECT_EQ(natural->size(), QSize(label + 24, 28));
}

TEST(Button, DrawsItsRoleAndDimsWhenDisabledOrPressed) {
    setCurrentAppearance({});
    // The fill, read in the button's corner-free middle away from the label,
    // composed over white at the expected opacity.
    auto fillAt = [](StyledButton* button) {
        button->resize(200, 28);
        QImage image(200, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // DrawChildren alone leaves out the window background, so the white stays underneath and
        // shows through a dimmed fill.
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(4, 14);
    };
    // Blends a colour over white, channel by channel. A channel of 0 in an opaque colour at
    // opacity 0.45 becomes 0.55 * 255 = 140.25, so 140.
    auto over = [](QColor color, double opacity) {
        const double alpha = color.alphaF() * opacity;
        auto mix = [alpha](double c) { return int(std::lround((c * alpha + 1 * (1 - alpha)) * 255)); };
        return QColor(mix(color.redF()), mix(color.greenF()), mix(color.blueF()));
    };
    // Two steps per channel leave room for rounding in the 8-bit premultiplied image.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    struct Case {
        Role role;
        bool enabled, pressed;
        const Palette::Color& fill;
        double opacity;
    } cases[] = {
        {Role::primary, true, false, Palette::varnel, 1},  {Role::primary, true, true, Palette::varnel, 0.75},
        {Role::primary, false, false, Palette::varnel, 0.45}, {Role::primary, false, true, Palette::varnel, 0.45},
        {Role::danger, true, false, Palette::danger, 1},   {Role::plain, true, false, Palette::control, 1},
    };
    for (const Case& c : cases) {
        StyledButton* button = VarnelButtonStyle{c.role, false}.button(QStringLiteral("Go"), {});
        button->setEnabled(c.enabled);
        // Holds the pressed state without a mouse event, so it is still there when the button is
        // rendered.
        button->setDown(c.pressed);
        const QColor got = fillAt(button), want = over(c.fill(), c.opacity);
        EXPECT_TRUE(near(got, want)) << int(c.role) << c.enabled << c.pressed << " got " << got.name().toStdString()
                                     << " want " << want.name().toStdString();
        delete button;
    }
    // A button in a disabled container is not enabled either.
    QWidget container;
    // The container owns this button, so unlike those in the loop it is not deleted by hand.
    StyledButton* inside = VarnelButtonStyle{Role::primary, false}.button(QStringLiteral("Go"), {}, &container);
    container.setEnabled(false);
    EXPECT_TRUE(near(fillAt(inside), over(Palette::varnel(), 0.45)));
}

// The ring that Tab brings lies where the button's fill is on both sides
// of it, so it reads in light and dark alike: drawn on the rim of a filled
// button, a white ring melted into a light window and a dark one into a
// dark window, and the button only looked a little smaller.
TEST(Button, TheFocusRingOfAFilledButtonLiesInItsFill) {
    // Restores the default appearance on every way out, including the early return of a failed
    // ASSERT, so later tests don't inherit the dark one.
    struct Reset {
        ~Reset() { setCurrentAppearance({}); }
    } reset;
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    };
    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        for (const auto& [role, fill] : {std::pair<Role, const Palette::Color*>{Role::primary, &Palette::varnel},
                                         std::pair<Role, const Palette::Color*>{Role::danger, &Palette::danger}}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (role == Role::primary ? "primary" : "danger"));
            QWidget window;
            auto* stack = new QVBoxLayout(&window);
            StyledButton* first = VarnelButtonStyle{Role::plain, false}.button(QStringLiteral("Before"), {});
            StyledButton* button = VarnelButtonStyle{role, false}.button(QStringLiteral("Scan"), {});
            stack->addWidget(first);
            stack->addWidget(button);
            window.show();
            QApplication::setActiveWindow(&window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            // Reads the eight leftmost pixels at mid-height, over the window's own colour, so
            // whatever the button leaves unpainted looks as it would in the window.
            auto row = [&] {
                QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Palette::surfaceWindow());
                button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                std::vector<QColor> pixels;
                for (int x = 0; x < 8; ++x) pixels.push_back(image.pixelColor(x, VarnelButtonStyle::height / 2));
                return pixels;
            };
            // The baseline has to be taken before Tab moves the focus here, or there would be no
            // difference to find.
            const std::vector<QColor> plain = row();
            first->setFocus(Qt::OtherFocusReason);
            // Focus arrives by a real Tab key from the button before, since the ring under test is
            // the one Tab brings.
            QTest::keyClick(first, Qt::Key_Tab);
            ASSERT_TRUE(button->hasFocus());
            const std::vector<QColor> focused = row();
            // The first pixel the ring changes, from the left edge inwards,
            // and what lies outside it.
            size_t ring = 0;
            while (ring < focused.size() && near(focused[ring], plain[ring])) ++ring;
            ASSERT_LT(ring, focused.size()) << "no ring";
            // Also guards the index below: if the first change is at pixel 2, pixel 1 is compared
            // with the fill, but at 0 there is no pixel before it.
            ASSERT_GT(ring, 0u) << "the ring is on the rim, against the window";
            EXPECT_TRUE(near(focused[ring - 1], (*fill)()))
                << "outside the ring: " << focused[ring - 1].name().toStdString();
        }
    }
}

TEST(Button, LongLabelsAreCutToOneLine) {
    StyledButton* button =
        VarnelButtonStyle{Role::plain, false}.button(QStringLiteral("A label far too long for its button"), {});
    // Qt clamps a resize to the widget's minimum size, so the height stays 28 only if the long
    // label doesn't demand more.
    button->resize(80, 28);
    EXPECT_EQ(button->height(), 28);
    EXPECT_EQ(button->minimumSizeHint().height(), 28);
    delete button;
}

TEST(Button, TabReachesButtonsAndReturnOrSpacePressesThem) {
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    int pressed[3] = {0, 0, 0};
    StyledButton* buttons[3];
    const Role roles[] = {Role::primary, Role::plain, Role::danger};
    for (int i = 0; i < 3; ++i) {
        // The counter array is captured by reference and the index by value, so each button keeps
        // counting in its own slot after the loop ends.
        buttons[i] = VarnelButtonStyle{roles[i], false}.button(QStringLiteral("Button %1").arg(i), [&pressed, i] {
            ++pressed[i];
        });
        stack->addWidget(buttons[i]);
    }
    int menus = 0;
    auto* chip = new Chip(QStringLiteral("Kind"), false, [&menus](QMenu& menu) {
        ++menus;
        menu.addAction(QStringLiteral("Apps"));
    });
    stack->addWidget(chip);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    buttons[0]->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(buttons[0]->hasFocus());
    // The key goes to whichever widget has the focus, so each step continues from where the last
    // Tab really landed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(buttons[1]->hasFocus());
    QTest::keyClick(buttons[1], Qt::Key_Return);
    EXPECT_EQ(pressed[1], 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(buttons[2]->hasFocus());
    QTest::keyClick(buttons[2], Qt::Key_Space);
    EXPECT_EQ(pressed[2], 1);
    // Qt::Key_Enter is the keypad's key, distinct from Qt::Key_Return, and has to press the button
    // too; the count goes from 1 to 2.
    QTest::keyClick(buttons[2], Qt::Key_Enter);
    EXPECT_EQ(pressed[2], 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(chip->hasFocus());
    QTest::keyClick(chip, Qt::Key_Return);
    EXPECT_EQ(menus, 1);
    // The first button only passed the focus on, so Tab by itself must not count as a press.
    EXPECT_EQ(pressed[0], 0);

    // A disabled button is skipped by Tab and ignores keys.
    buttons[1]->setEnabled(false);
    buttons[0]->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(buttons[2]->hasFocus());
    // Closes the menu that Return opened on the chip before the window goes away.
    for (QMenu* menu : chip->findChildren<QMenu*>()) menu->close();
}

// A fixed horizontal policy keeps a layout from stretching or squeezing the chip away from its
// size hint. The accessible name is what assistive tools read out.
TEST(Chip, IsTwentyFourHighAtItsNaturalWidthAndNamedByItsTitle) {
    Chip chip(QStringLiteral("Kind"), true, {});
    EXPECT_EQ(chip.sizeHint().height(), 24);
    EXPECT_EQ(chip.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Kind"));
}
