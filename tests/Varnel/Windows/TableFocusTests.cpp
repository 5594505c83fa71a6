// The keyboard focus of the tables that follow the map (the outline, the
// search results, the unused apps), each in a window between two fields and
// reached by real Tab and Shift+Tab presses: one rule for all of them. Tab
// into a table with nothing selected selects its current row (the first);
// with a row selected, that row becomes current and the selection stays.
// A table has a current row only while it has the keyboard, so that it
// never claims the focus beside the map's selected tile.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>

#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "tests/Varnel/Find/FoundInput.h"
#include "tests/Varnel/Model/FindFixture.h"
#include "tests/Varnel/Model/MapFixture.h"
#include "tests/Varnel/Outline/OutlineFixture.h"

namespace varnel::table_focus_tests {

using Nodes = std::vector<uint32_t>;

// One table in the window of a test: the widget the window holds (the table
// or the pane around it), the table, the map state it follows, and the row
// it shows `n`th from the top (an invalid index past the last) with the
// node of that row.
struct Bench {
    virtual ~Bench() = default;
    virtual QWidget& pane() = 0;
    virtual QAbstractItemView* table() = 0;
    virtual MapState& map() = 0;
    virtual QModelIndex shown(int n) = 0;
    virtual uint32_t nodeAt(int n) = 0;
};

// The outline shows the map's folder as its first row, open, its children
// under it.
struct OutlineBench final : Bench {
    test::IndexMaker maker;
    outline_test::Outline outline;
    OutlineBench() { outline.state.show(maker.tree(test::homeNodes()), "home"); }
    QWidget& pane() override { return outline.table; }
    QAbstractItemView* table() override { return &outline.table; }
    MapState& map() override { return outline.state; }
    QModelIndex shown(int n) override {
        QModelIndex row = outline.controller.index(0, 0);
        for (int i = 0; i < n && row.isValid(); ++i) row = outline.table.indexBelow(row);
        return row;
    }
    uint32_t nodeAt(int n) override { return OutlineController::nodeOf(shown(n)); }
};

struct ResultsBench final : Bench {
    test::FindBench bench;
    FoundTable results{bench.map, false, false, QStringLiteral("Search results")};
    ResultsBench() {
        bench.show();
        bench.find->setText("e");
        bench.runner.settle();
        results.show(bench.find->results());
    }
    QWidget& pane() override { return results; }
    QAbstractItemView* table() override { return &results; }
    MapState& map() override { return bench.map; }
    QModelIndex shown(int n) override { return results.model()->index(n, 0); }
    uint32_t nodeAt(int n) override { return results.rows().nodeAt(n); }
};

struct UnusedBench final : Bench {
    test::FindBench bench{{}, [](FindModel::Services& services) {
                              auto dates = std::make_shared<FakeAppDates>();
                              test::placesHomeDates(*dates);
                              services.appDates = dates;
                          }};
    FindPane findPane{*bench.find, bench.map, nullptr};
    UnusedBench() {
        bench.find->setExplore(ExploreView::unusedApps);
        bench.show(bench.maker.index(test::placesHome()));
        bench.find->setUnusedSpan(UnusedSpan::threeMonths);
    }
    QWidget& pane() override { return findPane; }
    QAbstractItemView* table() override { return findPane.table(); }
    MapState& map() override { return bench.map; }
    QModelIndex shown(int n) override { return findPane.table()->model()->index(n, 0); }
    uint32_t nodeAt(int n) override { return findPane.table()->rows().nodeAt(n); }
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<Bench>()> make;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The places from the top of the rows the table shows selected.
std::vector<int> selectedRows(Bench& bench) {
    std::vector<int> rows;
    for (int n = 0; bench.shown(n).isValid(); ++n) {
        const QModelIndex row = bench.shown(n);
        if (bench.table()->selectionModel()->isRowSelected(row.row(), row.parent())) rows.push_back(n);
    }
    return rows;
}

// Presses `key` where the keyboard is until `done` holds, at most 20 times;
// whether it came to hold.
bool pressUntil(Qt::Key key, const std::function<bool()>& done) {
    for (int press = 0; press < 20 && !done(); ++press) {
        QWidget* at = QApplication::focusWidget();
        if (!at) return false;
        QTest::keyClick(at, key);
    }
    return done();
}

void click(QWidget* field) { QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center()); }

class TableFocus : public testing::TestWithParam<Case> {};

TEST_P(TableFocus, TabSelectsTheCurrentRowOnlyWhenNoneIsAndTheCurrentRowLastsWhileTheFocus) {
    std::unique_ptr<Bench> bench = GetParam().make();
    test::PaneWindow window(bench->pane());
    if (QApplication::activeWindow() != &window.window) GTEST_SKIP() << "this platform makes no window active";
    QAbstractItemView* table = bench->table();
    ASSERT_TRUE(table);
    ASSERT_TRUE(bench->shown(1).isValid()) << "two rows show";
    MapState& map = bench->map();
    ASSERT_TRUE(map.selected().empty());
    const auto inTable = [&] { return table->hasFocus(); };
    const auto outside = [&] { return QApplication::focusWidget() && !table->hasFocus(); };

    // Nothing selected: Tab in selects the first row, which is current, and
    // the map follows.
    click(window.before);
    ASSERT_TRUE(window.before->hasFocus());
    ASSERT_TRUE(pressUntil(Qt::Key_Tab, inTable));
    EXPECT_EQ(selectedRows(*bench), std::vector<int>{0});
    EXPECT_EQ(map.selected(), Nodes{bench->nodeAt(0)});
    EXPECT_EQ(table->currentIndex().siblingAtColumn(0), bench->shown(0));

    // Tab out: no current row; the selection stays.
    ASSERT_TRUE(pressUntil(Qt::Key_Tab, outside));
    EXPECT_FALSE(table->currentIndex().isValid());
    EXPECT_EQ(map.selected(), Nodes{bench->nodeAt(0)});

    // The map chooses the second row while the keyboard is elsewhere: the
    // row shows selected, and is not current.
    map.select(bench->nodeAt(1));
    EXPECT_EQ(selectedRows(*bench), std::vector<int>{1});
    EXPECT_FALSE(table->currentIndex().isValid());

    // Shift+Tab back in from the field below: the selected row is current,
    // nothing else is selected, the map keeps its choice.
    click(window.after);
    ASSERT_TRUE(window.after->hasFocus());
    ASSERT_TRUE(pressUntil(Qt::Key_Backtab, inTable));
    EXPECT_EQ(table->currentIndex().siblingAtColumn(0), bench->shown(1));
    EXPECT_EQ(selectedRows(*bench), std::vector<int>{1});
    EXPECT_EQ(map.selected(), Nodes{bench->nodeAt(1)});

    // Keys go on from it.
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(map.selected(), Nodes{bench->nodeAt(0)});
    EXPECT_EQ(table->currentIndex().siblingAtColumn(0), bench->shown(0));
}

INSTANTIATE_TEST_SUITE_P(
    EveryTableThatFollowsTheMap, TableFocus,
    testing::Values(Case{"outline", [] { return std::unique_ptr<Bench>(new OutlineBench); }},
                    Case{"searchResults", [] { return std::unique_ptr<Bench>(new ResultsBench); }},
                    Case{"unusedApps", [] { return std::unique_ptr<Bench>(new UnusedBench); }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace varnel::table_focus_tests
