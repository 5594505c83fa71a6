/*
 * Layout, reported value and stripe positions are checked as plain functions over tables of cases,
 * while painted results are checked by rendering a widget into an image and reading single pixels.
 * The layout limits each part by itself and lets spans run past the bar, leaving the cut to
 * painting; the reported value limits only the sum of the parts. Tests that compare colours first
 * reset the appearance, which is state shared with other tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QPainter>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Palette.h"

using namespace varnel;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Builds unhatched parts of one colour, for cases where only the fractions matter. The colour is
// passed as a function, not as a fixed value.
std::vector<MeterPart> parts(std::initializer_list<double> fractions) {
    std::vector<MeterPart> made;
    for (double fraction : fractions) made.push_back({fraction, &Palette::kindApps, false});
    return made;
}

}  // namespace

// A part starts 1 past the end of the one before, and the gap does not scale with the bar. For
// 0.2, -0.2, 0.3 at 100: the first ends at 20, the empty second sits at 21, and the third starts
// at 22. At width 0 the second part still starts at 1.
TEST(Meter, PartsAreLaidFromTheLeadingEnd) {
    struct Case {
        const char* name;
        std::vector<MeterPart> parts;
        double width;
        std::vector<MeterSpan> spans;
    } cases[] = {
        {"no parts", parts({}), 100, {}},
        {"one whole part, no gap", parts({1}), 100, {{0, 100}}},
        {"two halves 1 apart, running 1 past the end", parts({0.5, 0.5}), 100, {{0, 50}, {51, 50}}},
        {"over 1 is the whole bar and pushes the rest out", parts({1.5, 0.2}), 100, {{0, 100}, {101, 20}}},
        {"negative is 0 wide, gaps stay", parts({0.2, -0.2, 0.3}), 100, {{0, 20}, {21, 0}, {22, 30}}},
        {"not a number fills the bar", parts({notANumber}), 80, {{0, 80}}},
        {"tiny parts are not widened", parts({0.0004}), 200, {{0, 0.08}}},
        {"zero width bar", parts({0.5, 0.5}), 0, {{0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<MeterSpan> got = meterSpans(c.parts, c.width);
        // Stops here on a wrong count, since the loop below indexes the expected spans by the
        // position in the result.
        ASSERT_EQ(got.size(), c.spans.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].x, c.spans[i].x) << c.name << " part " << i;
            EXPECT_DOUBLE_EQ(got[i].width, c.spans[i].width) << c.name << " part " << i;
        }
    }
}

// The parts are summed before the limit to 0 to 1 applies, so 0.1 and -0.2 give 0, not 0.1. One
// part that is not a number makes the whole value 0, though the same part fills the bar in the
// layout.
TEST(Meter, ReportsTheClampedSumToAssistiveTechnologyAsReadOnly) {
    struct Case {
        std::vector<MeterPart> parts;
        double value;
    } cases[] = {
        {parts({}), 0},
        {parts({0.25, 0.5}), 0.75},
        {parts({0.8, 0.5}), 1},       // sum 1.3
        {parts({0.1, -0.2}), 0},      // sum -0.1
        {parts({notANumber}), 0},
        {parts({0.4, notANumber, 0.2}), 0},
        {{{0.3, &Palette::kindApps, false}, {0.2, &Palette::kindApps, true}}, 0.5},  // hatched counts
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(meterValue(c.parts), c.value);
        Meter meter(c.parts, 8);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&meter);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
        // Read-only: the share as text, and no value interface, through
        // which the AT-SPI bridge offers Increase and Decrease actions.
        EXPECT_EQ(accessible->text(QAccessible::Value), Formats::percent(c.value));
        EXPECT_EQ(accessible->text(QAccessible::Description), Formats::percent(c.value));
        EXPECT_EQ(accessible->valueInterface(), nullptr);
        // Having no action interface is accepted too; if there is one, it must not offer to change
        // the value.
        if (QAccessibleActionInterface* actions = accessible->actionInterface()) {
            EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
            EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
        }
    }
}

TEST(Meter, DrawsPartsOverTheTrackAndCutsThemAtTheEnd) {
    setCurrentAppearance({});
    // Two halves on a 100-wide bar: the second part's last column is cut,
    // the 1-wide gap at 50 shows the track. Sampled on the middle row, away
    // from the capsule's rounded ends.
    Meter meter({{0.5, &Palette::kindApps, false}, {0.5, &Palette::kindMedia, false}}, 10);
    meter.resize(100, 10);
    QImage image(100, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Only DrawChildren is passed, so the window background is not painted over the white fill.
    meter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb apps = Palette::kindApps().rgb(), media = Palette::kindMedia().rgb();
    EXPECT_EQ(image.pixel(20, 5), apps);
    // The first part covers columns 0 to 49 and the second would run from 51 to 101. Edges on
    // whole pixels let colours be compared exactly.
    EXPECT_EQ(image.pixel(49, 5), apps);
    EXPECT_NE(image.pixel(50, 5), apps);
    EXPECT_NE(image.pixel(50, 5), media);
    EXPECT_EQ(image.pixel(51, 5), media);
    EXPECT_EQ(image.pixel(90, 5), media);
}

// Starts go up by 5 and stay strictly below width plus height. At 3 by 1 the next start, 4, is not
// below 4 and is left out; at 3.5 by 1 the bound is 4.5, so 4 is kept.
TEST(Hatch, StripesStartEveryFiveFromMinusTheHeight) {
    struct Case {
        double width, height;
        std::vector<double> starts;
    } cases[] = {
        {20, 5, {-5, 0, 5, 10, 15, 20}},
        {10, 10, {-10, -5, 0, 5, 10, 15}},
        {0, 0, {}},
        {3, 1, {-1}},
        {3.5, 1, {-1, 4}},
        {4.5, 1, {-1, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(hatchStripeStarts(c.width, c.height), c.starts) << c.width << "x" << c.height;
}

TEST(Hatch, DecorationsAreHiddenFromAssistiveTechnology) {
    Hatch hatch;
    KindDot dot(3);
    UnaccountedDot unaccounted;
    for (QWidget* widget : std::initializer_list<QWidget*>{&hatch, &dot, &unaccounted})
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(widget)->state().invisible);
}

TEST(GroupedSection, DrawsASeparatorAboveEveryRowButTheFirst) {
    setCurrentAppearance({});
    // Rows of 20 on the separator colour's opposite: count the 1-high
    // lines the box draws between them.
    for (int rows : {0, 1, 3}) {
        GroupedSection section(QStringLiteral("Title"));
        for (int i = 0; i < rows; ++i) {
            auto* row = new QWidget;
            row->setFixedHeight(20);
            section.addRow(row);
        }
        // A widget without a height that depends on its width answers -1, so the size hint is used
        // instead.
        section.resize(200, section.heightForWidth(200) > 0 ? section.heightForWidth(200)
                                                            : section.sizeHint().height());
        section.show();
        QImage image(section.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        section.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QWidget* box = section.box();
        // Each separator adds 1 to the height: three rows of 20 give 62.
        EXPECT_EQ(box->height(), rows == 0 ? 0 : rows * 20 + (rows - 1)) << rows;
        int lines = 0;
        const int x = box->x() + 100;
        // Counts each step to a darker pixel going down, so a separator counts once and the return
        // to the lighter row does not. The box's first and last pixel rows are left out as
        // starting points, and with no rows the loop does not run.
        for (int y = box->y() + 1; y < box->y() + box->height() - 1; ++y)
            if (image.pixelColor(x, y).lightness() < image.pixelColor(x, y - 1).lightness()) ++lines;
        EXPECT_EQ(lines, std::max(0, rows - 1)) << rows;
        // Separators are inset 10 from the box's sides.
        if (rows > 1) {
            // The first separator lies directly below the first row of 20; two pixels higher is
            // still inside that row.
            const int separatorY = box->y() + 20;
            EXPECT_EQ(image.pixel(box->x() + 5, separatorY), image.pixel(box->x() + 5, separatorY - 2));
            EXPECT_NE(image.pixel(box->x() + 15, separatorY), image.pixel(box->x() + 15, separatorY - 2));
        }
    }
}
