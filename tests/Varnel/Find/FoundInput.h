#pragma once
// A user's input on the found tables: right clicks on a table's rows at
// real pixels, under its header, before and after a wheel turn, checked
// against the model's row order; and where Tab takes the focus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Design/RowClicks.h"

namespace varnel::test {

// Every row that shows whole, clicked at its top, middle and bottom pixel
// row (a whole right click, and a context-menu event alone with another row
// selected), asks for the menu of that row alone at the pointer, through
// `asked`, a spy on a signal of (nodes, global point). The table scrolls by
// a wheel turn when it can, and the rows are clicked again.
inline void expectRightClicksOnTheirRows(FoundTable& table, QSignalSpy& asked) {
    ASSERT_TRUE(table.horizontalHeader()->isVisible());
    ASSERT_GE(table.rows().rows(), 2);
    QWidget* viewport = table.viewport();
    for (const bool scroll : {false, true}) {
        if (scroll) {
            if (table.verticalScrollBar()->maximum() == 0) continue;
            wheelDown(table, 1);
            ASSERT_GT(table.verticalScrollBar()->value(), 0) << "the wheel scrolled";
        }
        const int offset = table.verticalScrollBar()->value();
        const auto whole = [&](int row) {
            return row < table.rows().rows() && topOfRow(table, row) >= 0 &&
                   topOfRow(table, row) + OutlineCell::rowHeight <= viewport->height();
        };
        const int first = whole(rowAtPixel(table, 0)) ? rowAtPixel(table, 0) : rowAtPixel(table, 0) + 1;
        ASSERT_TRUE(whole(first) && whole(first + 1)) << "two rows show whole";
        for (int row = first; whole(row); ++row) {
            const uint32_t node = table.rows().nodeAt(row);
            const uint32_t other = table.rows().nodeAt(row == first ? first + 1 : first);
            for (const int y : pixelRowsOf(topOfRow(table, row))) {
                for (const bool press : {true, false}) {
                    SCOPED_TRACE(testing::Message() << table.accessibleName().toStdString() << ": offset " << offset
                                                    << ", row " << row << ", pixel " << y
                                                    << (press ? ", whole click" : ", menu event alone"));
                    table.state().select(other);
                    ASSERT_EQ(table.verticalScrollBar()->value(), offset) << "the selection showed already";
                    asked.clear();
                    const QPoint at(40, y);
                    if (press) {
                        rightClick(table, at);
                    } else {
                        menuEventAt(table, at);
                    }
                    ASSERT_EQ(asked.count(), 1);
                    EXPECT_EQ(asked[0][0].value<std::vector<uint32_t>>(), std::vector<uint32_t>{node});
                    EXPECT_EQ(asked[0][1].value<QPoint>(), viewport->mapToGlobal(at));
                    EXPECT_EQ(table.state().selected(), std::vector<uint32_t>{node});
                }
            }
        }
    }
}

// Where real Tab presses take the focus, from `start` (which takes it
// first) round its window and back: every widget the focus lands on, in
// order, `start` not counted. Stops after `limit` presses when the focus
// never comes back.
inline std::vector<QWidget*> tabRound(QWidget* start, int limit = 80) {
    start->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited;
    for (int press = 0; press < limit; ++press) {
        QWidget* at = QApplication::focusWidget();
        if (!at) break;
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (next == start) break;
        visited.push_back(next);
    }
    return visited;
}

// A window with a field above a pane and one below, shown and active. The
// pane is lent: it leaves the window before the window goes.
struct PaneWindow {
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    QLineEdit* after = new QLineEdit(&window);
    QWidget& pane;

    explicit PaneWindow(QWidget& lent) : pane(lent) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(&pane);
        column->addWidget(after);
        // As a window that holds a pane made before it orders its stops:
        // the field above, the pane's stops as the pane gives them, the
        // field below.
        std::vector<QWidget*> stops{before};
        for (QWidget* at = pane.nextInFocusChain(); at && at != &pane; at = at->nextInFocusChain())
            if (pane.isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus)) stops.push_back(at);
        stops.push_back(after);
        for (size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
        window.resize(900, 500);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~PaneWindow() { pane.setParent(nullptr); }

    // `list` is one stop on Tab's round from the field above, and the
    // field below comes after it.
    void expectOneTabStop(QWidget* list) {
        const std::vector<QWidget*> round = tabRound(before);
        EXPECT_EQ(std::count(round.begin(), round.end(), list), 1) << "one stop, no trap";
        const auto at = std::find(round.begin(), round.end(), list);
        EXPECT_NE(std::find(at, round.end(), after), round.end()) << "after the list comes the field below";
        if (::testing::Test::HasFailure()) {
            for (QWidget* widget : round)
                std::cerr << widget->metaObject()->className() << " " << widget->objectName().toStdString() << "\n";
        }
    }
};

}  // namespace varnel::test
