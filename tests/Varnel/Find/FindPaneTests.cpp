// The find pane over the find tests' home: its words as tables, then the
// pane following a search from its start to its list or to nothing, the
// chips' titles and menus (also on a scan whose disk is away), the largest
// files, the timing lines of the measurements setting and the placeholder
// of a running scan.

#include <gtest/gtest.h>


#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "Varnel/Design/Chip.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FindTexts.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Platform/AppStorage.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Find/FoundInput.h"
#include "tests/Varnel/Model/FindFixture.h"

namespace find_pane_tests {

using namespace varnel;

std::shared_ptr<const FoundList> rowsOf(size_t count, bool truncated) {
    auto list = std::make_shared<FoundList>();
    list->rows.resize(count);
    list->truncated = truncated;
    return list;
}

TEST(FindTexts, Headings) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        std::shared_ptr<const FoundList> results;
        const char* query;
        const char* heading;
    } cases[] = {
        {nullptr, "", "Searching"},
        {nullptr, "cache", "Searching for \u201Ccache\u201D"},
        {rowsOf(5000, true), "cache", "5,000+ results for \u201Ccache\u201D"},
        {rowsOf(1, false), "cache", "1 result for \u201Ccache\u201D"},
        {rowsOf(0, false), "cache", "0 results for \u201Ccache\u201D"},
        {rowsOf(12, false), "", "12 results"},
    };
    for (const auto& c : cases) EXPECT_EQ(FindTexts::resultsHeading(c.results.get(), c.query), c.heading);
}

TEST(FindTexts, ChipTitlesAndMenuItems) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {FindTexts::kindChipTitle(std::nullopt), "Kind: Any"},
        {FindTexts::kindChipTitle(Kind::documents), "Kind: Documents"},
        {FindTexts::sizeChipTitle(std::nullopt), "Size: Any"},
        {FindTexts::sizeChipTitle(1'000'000'000), "Size: Over 1 GB"},
        {FindTexts::ageChipTitle(AgeFilter::sixMonths), "Modified: Older than six months"},
        {FindTexts::typeChipTitle(SearchFilters::ItemType::folders), "Type: Folders"},
        {FindTexts::typeMenuLabel(SearchFilters::ItemType::any), "Files and folders"},
        {FindTexts::typeMenuLabel(SearchFilters::ItemType::files), "Files only"},
        {FindTexts::showChipTitle(1000), "Show: Top 1,000"},
        {FindTexts::spanLabel(UnusedSpan::year), "a year"},
        {FindTexts::searchTiming(std::nullopt, std::chrono::microseconds(4'900)), "found in 4 ms"},
        {FindTexts::searchTiming(QStringLiteral("shown 9 ms"), std::chrono::milliseconds(4)), "shown 9 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

struct PaneBench {
    test::TempFolder folder;
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    test::FindBench bench;
    FindPane pane{*bench.find, bench.map, &storage};

    PaneBench() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        bench.show();
        pane.resize(900, 400);
    }
    FindModel& find() { return *bench.find; }
    // Opens a chip's menu as a click does and chooses the item titled `item`.
    QStringList choose(Chip* chip, const QString& item) {
        chip->click();
        QMenu* menu = chip->findChild<QMenu*>();
        if (!menu) return {};
        QStringList items;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() && action->text().isEmpty()) continue;
            items << (action->isChecked() ? "* " : "") + action->text();
            if (action->text() == item) chosen = action;
        }
        if (chosen) chosen->trigger();
        menu->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return items;
    }
};

TEST(FindPane, ASearchFromItsStartToItsListOrToNothing) {
    PaneBench p;
    EXPECT_EQ(p.pane.page(), FindPane::Page::results);
    p.find().setText("  cache ");
    EXPECT_EQ(p.pane.heading(), "Searching for \u201Ccache\u201D");
    EXPECT_EQ(p.pane.message(), "Searching\u2026");
    EXPECT_FALSE(p.pane.table());
    p.bench.runner.settle();
    EXPECT_EQ(p.pane.heading(), "2 results for \u201Ccache\u201D");
    EXPECT_EQ(p.pane.total(), Formats::bytes(8100));
    ASSERT_TRUE(p.pane.table());
    EXPECT_EQ(p.pane.table(), p.pane.resultsTable());
    EXPECT_EQ(p.pane.table()->rows().rows(), 2);
    EXPECT_EQ(p.pane.message(), QString());

    p.find().setText("zzz");
    p.bench.runner.settle();
    EXPECT_EQ(p.pane.heading(), "0 results for \u201Czzz\u201D");
    EXPECT_EQ(p.pane.message(), "Nothing matches.");
    EXPECT_EQ(p.pane.total(), Formats::bytes(0));
    EXPECT_FALSE(p.pane.table());
    // A filter alone: the count without a query.
    p.find().setText(QString());
    p.find().setTypeFilter(SearchFilters::ItemType::files);
    EXPECT_EQ(p.pane.heading(), "Searching");
    p.bench.runner.settle();
    EXPECT_EQ(p.pane.heading(), "7 results");
}

TEST(FindPane, ChipsShowTheFiltersAndTheirMenusChooseOne) {
    PaneBench p;
    // On a scan whose disk is away as on any other.
    p.bench.map.setReadOnly(true);
    const std::vector<Chip*> chips = p.pane.chips();
    ASSERT_EQ(chips.size(), 4u);
    QStringList titles;
    for (Chip* chip : chips) {
        titles << chip->text();
        EXPECT_FALSE(chip->isOn());
        EXPECT_TRUE(chip->isEnabled());
    }
    EXPECT_EQ(titles, (QStringList{"Kind: Any", "Size: Any", "Modified: Any", "Type: Any"}));

    EXPECT_EQ(p.choose(chips[0], "Documents"),
              (QStringList{"Kind", "* Any", "Other", "Apps", "Media", "Documents", "Developer", "System"}));
    EXPECT_EQ(p.find().kindFilter(), Kind::documents);
    EXPECT_EQ(chips[0]->text(), "Kind: Documents");
    EXPECT_TRUE(chips[0]->isOn());
    EXPECT_EQ(p.choose(chips[1], "Over 1 GB"),
              (QStringList{"Size", "* Any", "Over 100 MB", "Over 1 GB", "Over 10 GB"}));
    EXPECT_EQ(p.find().sizeFilter(), 1'000'000'000);
    EXPECT_EQ(chips[1]->text(), "Size: Over 1 GB");
    EXPECT_EQ(p.choose(chips[3], "Files only"),
              (QStringList{"Type", "* Files and folders", "Files only", "Folders only"}));
    EXPECT_EQ(chips[3]->text(), "Type: Files");
    // The menu marks the current choice; choosing Any turns the chip off.
    EXPECT_EQ(p.choose(chips[0], "Any").at(5), "* Documents");
    EXPECT_EQ(chips[0]->text(), "Kind: Any");
    EXPECT_FALSE(chips[0]->isOn());
    EXPECT_EQ(p.choose(chips[2], "Older than a year").size(), 5);
    EXPECT_EQ(p.find().ageFilter(), AgeFilter::year);
}

TEST(FindPane, LargestFilesWithTheirChipsAndAnEmptyKind) {
    PaneBench p;
    p.find().setExplore(ExploreView::largestFiles);
    EXPECT_EQ(p.pane.page(), FindPane::Page::largest);
    EXPECT_EQ(p.pane.message(), "Finding the largest files\u2026");
    p.bench.runner.settle();
    ASSERT_TRUE(p.pane.table());
    EXPECT_EQ(p.pane.table(), p.pane.largestTable());
    EXPECT_TRUE(p.pane.table()->rows().ranked());
    const std::vector<Chip*> chips = p.pane.chips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[1]->text(), "Show: Top 100");
    EXPECT_EQ(p.choose(chips[1], "Top 1,000"), (QStringList{"Show", "* Top 100", "Top 500", "Top 1,000"}));
    EXPECT_EQ(chips[1]->text(), "Show: Top 1,000");
    EXPECT_FALSE(chips[1]->isOn()) << "a length, never a filter";
    // A kind with no files: an empty table, no message.
    p.choose(chips[0], "System");
    p.bench.runner.settle();
    ASSERT_TRUE(p.pane.table());
    EXPECT_EQ(p.pane.table()->rows().rows(), 0);
    EXPECT_EQ(p.pane.message(), QString());
    EXPECT_TRUE(chips[0]->isOn());
    // Quick Wins has no page yet: an empty surface.
    p.find().setExplore(ExploreView::cleanup);
    EXPECT_EQ(p.pane.page(), FindPane::Page::empty);
}

// The two lists of the pane and how each comes: a search, the largest files.
struct ListShown {
    ExploreView explore;
    const char* text;
    void show(FindModel& find, test::FindBench& bench) const {
        find.setExplore(explore);
        find.setText(QString::fromUtf8(text));
        bench.runner.settle();
    }
};
constexpr ListShown bothLists[] = {{ExploreView::mapAndOutline, "e"}, {ExploreView::largestFiles, ""}};

// A right click anywhere on a row of the search results or the largest
// files, as the pane holds them under their headers, scrolled or not, asks
// the pane for that row's menu.
TEST(FindPane, ARightClickInEitherListIsForTheRowUnderThePointer) {
    for (const ListShown& c : bothLists) {
        PaneBench p;
        c.show(p.find(), p.bench);
        p.pane.resize(900, 190);
        p.pane.show();
        QCoreApplication::processEvents();
        FoundTable* table = p.pane.table();
        ASSERT_TRUE(table);
        QSignalSpy asked(&p.pane, &FindPane::contextMenuRequested);
        test::expectRightClicksOnTheirRows(*table, asked);
    }
}

// The search results and the largest files are Tab stops in a window that
// holds the pane (its lists made after the window was), and Tab goes on
// past them to what comes after.
TEST(FindPane, EitherListIsOneTabStopInTheWindowThatHoldsIt) {
    for (const ListShown& c : bothLists) {
        SCOPED_TRACE(c.text);
        PaneBench p;
        test::PaneWindow window(p.pane);
        c.show(p.find(), p.bench);
        ASSERT_TRUE(p.pane.table());
        window.expectOneTabStop(p.pane.table());
    }
}

TEST(FindPane, TimingLinesFollowTheMeasurementsSetting) {
    PaneBench p;
    p.find().setText("jpg");
    p.bench.runner.settle();
    EXPECT_EQ(p.pane.timing(), QString()) << "measurements off";
    p.storage.setBoolean(StorageKeys::showMeasurements, true);
    EXPECT_TRUE(p.pane.timing().startsWith("found in ")) << p.pane.timing().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.find().searchReport().has_value(); }, 2000));
    EXPECT_EQ(p.pane.timing(), *p.find().searchReport());
    p.find().setExplore(ExploreView::largestFiles);
    p.bench.runner.settle();
    EXPECT_TRUE(p.pane.timing().startsWith("found in ")) << p.pane.timing().toStdString();
}

TEST(FindPane, ARunningScanShowsThePlaceholderWhateverTheView) {
    PaneBench p;
    p.pane.setRunning(true);
    for (ExploreView view : {ExploreView::largestFiles, ExploreView::cleanup, ExploreView::mapAndOutline}) {
        p.find().setExplore(view);
        EXPECT_EQ(p.pane.page(), FindPane::Page::placeholder);
        EXPECT_EQ(p.pane.message(), "Search, Quick Wins, Largest Files and Unused Apps work once the scan ends.");
    }
    p.pane.setRunning(false);
    EXPECT_EQ(p.pane.page(), FindPane::Page::results);
}

}  // namespace find_pane_tests
