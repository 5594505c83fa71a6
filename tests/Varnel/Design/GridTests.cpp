#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QVBoxLayout>
#include <QWidget>

#include "Varnel/Design/AdaptiveGrid.h"

using namespace varnel;

TEST(AdaptiveGrid, ColumnsFollowTheWidth) {
    struct Case {
        double width;
        int columns;
        double columnWidth;
    } cases[] = {
        {900, 3, 292}, {500, 2, 244}, {743, 2, 365.5}, {744, 3, 240},
        {491, 1, 491}, {100, 1, 100}, {240, 1, 240},   {0, 1, 0},
        {1008, 4, 243},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdaptiveGrid::columns(c.width, 240, 12), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(AdaptiveGrid::columnWidth(c.width, 240, 12), c.columnWidth) << c.width;
    }
    // Widths and spacings that cannot give a count give one column.
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(AdaptiveGrid::columns(infinity, 240, 12), 1);
    EXPECT_EQ(AdaptiveGrid::columns(std::nan(""), 240, 12), 1);
    EXPECT_EQ(AdaptiveGrid::columns(500, 0, 0), 1);
    EXPECT_EQ(AdaptiveGrid::columns(500, 10, -20), 1);
    EXPECT_EQ(AdaptiveGrid::columns(1e300, 1, 0), 1000000);
}

namespace {

// A widget of a fixed natural height, whatever its width.
QWidget* item(int height) {
    auto* widget = new QWidget;
    widget->setMinimumHeight(0);
    widget->setFixedHeight(height);
    return widget;
}

}  // namespace

TEST(AdaptiveGrid, FillsRowsInOrderAndIsAsTallAsTheirTallestItems) {
    QWidget host;
    auto* grid = new AdaptiveGrid(240, 12, &host);
    const int heights[] = {40, 70, 50, 30, 60};
    std::vector<QWidget*> items;
    for (int height : heights) {
        items.push_back(item(height));
        grid->addWidget(items.back());
    }
    // 3 columns at 900: rows of 3 and 2.
    EXPECT_EQ(grid->heightForWidth(900), 70 + 12 + 60);
    // 2 columns at 500: rows of 2, 2 and 1.
    EXPECT_EQ(grid->heightForWidth(500), 70 + 12 + 50 + 12 + 60);
    // One column below the minimum.
    EXPECT_EQ(grid->heightForWidth(100), 40 + 70 + 50 + 30 + 60 + 4 * 12);
    // Without a width: one column of the minimum.
    EXPECT_EQ(grid->sizeHint(), QSize(240, 40 + 70 + 50 + 30 + 60 + 4 * 12));

    grid->setGeometry(QRect(10, 20, 743, 500));
    // 2 columns of 365.5: edges rounded, the last ending on the bounds.
    EXPECT_EQ(items[0]->geometry(), QRect(10, 20, 366, 40));
    EXPECT_EQ(items[1]->geometry().left(), 10 + 378);
    EXPECT_EQ(items[1]->geometry().right() + 1, 10 + 743);
    EXPECT_EQ(items[2]->geometry().top(), 20 + 70 + 12);
    EXPECT_EQ(items[4]->geometry().topLeft(), QPoint(10, 20 + 70 + 12 + 50 + 12));

    // Hidden items take no place.
    items[1]->hide();
    grid->invalidate();
    EXPECT_EQ(grid->heightForWidth(900), 50 + 12 + 60);
    grid->setGeometry(QRect(0, 0, 900, 500));
    EXPECT_EQ(items[2]->geometry().topLeft(), QPoint(304, 0));
}

TEST(AdaptiveGrid, OffersEveryItemOfARowTheRowsHeight) {
    QWidget host;
    auto* grid = new AdaptiveGrid(240, 12, &host);
    auto* flexible = new QWidget;  // takes the height it is given
    flexible->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(item(80));
    grid->addWidget(flexible);
    grid->setGeometry(QRect(0, 0, 600, 400));
    EXPECT_EQ(flexible->geometry(), QRect(306, 0, 294, 80));
}

TEST(AdaptiveGrid, WithNoItemsNeedsNoHeight) {
    QWidget host;
    auto* grid = new AdaptiveGrid(240, 12, &host);
    EXPECT_EQ(grid->heightForWidth(900), 0);
    grid->setGeometry(QRect(0, 0, 900, 100));
    EXPECT_EQ(grid->count(), 0);
}

TEST(AdaptiveGrid, AWideGridIsNotHeldAtTheHeightOfOneColumn) {
    // In a page laid out at 900, the grid takes its 3-column height, not the
    // 1-column height its narrowest width would need.
    QWidget page;
    auto* stack = new QVBoxLayout(&page);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget;
    auto* grid = new AdaptiveGrid(240, 12, holder);
    for (int i = 0; i < 5; ++i) grid->addWidget(item(50));
    stack->addWidget(holder);
    EXPECT_EQ(page.heightForWidth(900), 50 + 12 + 50);
    page.resize(900, page.heightForWidth(900));
    page.show();
    EXPECT_EQ(holder->geometry(), QRect(0, 0, 900, 112));
}
