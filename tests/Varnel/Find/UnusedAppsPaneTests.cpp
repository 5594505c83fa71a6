// The find pane's unused apps over the home with Linux places and fake
// dates: the message while the dates are read and when nothing is unused,
// the span chip, the footer's summary and buttons for what the map selects,
// a scan whose disk is away, a busy window, and a Flatpak app, which the
// software manager removes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

#include "Varnel/Design/Chip.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Find/FoundTableModel.h"
#include "Varnel/Find/UnusedAppsPane.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Find/FoundInput.h"
#include "tests/Varnel/Model/FindFixture.h"

namespace unused_apps_pane_tests {

using namespace varnel;

struct UnusedBench {
    test::FindBench bench{{}, [](FindModel::Services& services) {
                              auto dates = std::make_shared<FakeAppDates>();
                              test::placesHomeDates(*dates);
                              // The Flatpak app went unused for long too.
                              dates->set("/data/home/.local/share/flatpak/app/com.spotify.Client",
                                         {test::findDaysAgo(300), std::nullopt});
                              services.appDates = dates;
                          }};
    FindPane pane{*bench.find, bench.map, nullptr};
    UnusedAppsPane& unused = *pane.unusedPane();

    UnusedBench() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        bench.find->setExplore(ExploreView::unusedApps);
        pane.resize(900, 400);
    }
    // Chooses a span from the chip's menu as a click does.
    void choose(const QString& item) {
        unused.spanChip()->click();
        QMenu* menu = unused.spanChip()->findChild<QMenu*>();
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == item) action->trigger();
        menu->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST(UnusedAppsPane, TheListItsSpanAndItsMessages) {
    UnusedBench b;
    EXPECT_EQ(b.pane.page(), FindPane::Page::unused);
    EXPECT_EQ(b.pane.heading(), "Unused apps");
    b.bench.show(b.bench.maker.index(test::placesHome()), true);
    EXPECT_EQ(b.pane.message(), "Reading when your apps were last opened\u2026");
    EXPECT_FALSE(b.pane.table());
    b.bench.runner.settle();
    // Six months: Spotify (300 days) and Blender (200), oldest first.
    ASSERT_TRUE(b.pane.table());
    EXPECT_EQ(b.pane.table()->rows().rows(), 2);
    EXPECT_EQ(b.unused.summary(), "2 apps \u00B7 " + Formats::bytes(5000 + 7000));
    EXPECT_EQ(b.unused.spanChip()->text(), "Not opened in 6 months");
    EXPECT_FALSE(b.unused.spanChip()->isOn());

    b.choose("3 months");
    EXPECT_EQ(b.bench.find->unusedSpan(), UnusedSpan::threeMonths);
    EXPECT_EQ(b.unused.spanChip()->text(), "Not opened in 3 months");
    EXPECT_FALSE(b.unused.spanChip()->isOn()) << "a span is a choice, never a filter";
    EXPECT_EQ(b.pane.table()->rows().rows(), 3);
    b.choose("a year");
    EXPECT_EQ(b.pane.message(), "No apps in this scan have gone unopened for a year.");
    EXPECT_FALSE(b.pane.table());
}

// A right click anywhere on an app's row, under the header, asks the pane
// for that app's menu.
TEST(UnusedAppsPane, ARightClickIsForTheRowUnderThePointer) {
    UnusedBench b;
    b.bench.show(b.bench.maker.index(test::placesHome()));
    b.bench.find->setUnusedSpan(UnusedSpan::threeMonths);
    b.pane.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(b.pane.table());
    ASSERT_EQ(b.pane.table()->rows().rows(), 3);
    QSignalSpy asked(&b.pane, &FindPane::contextMenuRequested);
    test::expectRightClicksOnTheirRows(*b.pane.table(), asked);
}

// The list of unused apps is one Tab stop in a window that holds the pane.
TEST(UnusedAppsPane, TheListIsOneTabStopInTheWindowThatHoldsIt) {
    UnusedBench b;
    test::PaneWindow window(b.pane);
    b.bench.show(b.bench.maker.index(test::placesHome()));
    b.bench.find->setUnusedSpan(UnusedSpan::threeMonths);
    ASSERT_TRUE(b.pane.table());
    window.expectOneTabStop(b.pane.table());
}

TEST(UnusedAppsPane, TheFooterActsOnTheChosenAppsOnly) {
    UnusedBench b;
    b.bench.show(b.bench.maker.index(test::placesHome()));
    b.bench.find->setUnusedSpan(UnusedSpan::threeMonths);
    StyledButton* reveal = b.unused.revealButton();
    StyledButton* trash = b.unused.trashButton();
    EXPECT_EQ(b.unused.summary(), "3 apps \u00B7 " + Formats::bytes(18000));
    EXPECT_FALSE(reveal->isEnabled());
    EXPECT_FALSE(trash->isEnabled());

    // Two apps and a folder elsewhere: the folder is left out.
    b.bench.map.selectAll({26, 1, 24});
    EXPECT_EQ(b.unused.chosen(), (std::vector<uint32_t>{26, 24}));
    EXPECT_EQ(b.unused.summary(), "2 selected \u00B7 " + Formats::bytes(13000));
    EXPECT_TRUE(reveal->isEnabled());
    ASSERT_TRUE(trash->isEnabled());
    QSignalSpy revealed(&b.pane, &FindPane::revealRequested);
    QSignalSpy asked(&b.pane, &FindPane::deleteRequested);
    reveal->click();
    trash->click();
    ASSERT_EQ(revealed.count(), 1);
    EXPECT_EQ(revealed[0][0].value<std::vector<uint32_t>>(), (std::vector<uint32_t>{26, 24}));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<DeleteAction>(), DeleteAction::moveToTrash);
    EXPECT_EQ(asked[0][1].value<std::vector<uint32_t>>(), (std::vector<uint32_t>{26, 24}));

    // The disk away: no Trash, but the file manager still shows them.
    b.pane.setReadOnly(true);
    EXPECT_FALSE(trash->isEnabled());
    EXPECT_TRUE(reveal->isEnabled());
    b.pane.setReadOnly(false);
    // A delete at work, or a scan, makes the window busy.
    b.pane.setDeleting(true);
    EXPECT_FALSE(trash->isEnabled());
    b.pane.setDeleting(false);
    EXPECT_TRUE(trash->isEnabled());
    b.pane.setRunning(true);
    EXPECT_FALSE(trash->isEnabled());
    b.pane.setRunning(false);

    // A Flatpak app among them: the software manager removes it.
    b.bench.map.selectAll({26, 14});
    EXPECT_FALSE(trash->isEnabled());
    EXPECT_EQ(trash->toolTip().toStdString(), flatpakDeleteReason);
    EXPECT_TRUE(reveal->isEnabled());
    b.bench.map.select(26);
    EXPECT_TRUE(trash->isEnabled());
    EXPECT_TRUE(trash->toolTip().isEmpty());
}

// An app's row shows the icon its desktop entry names: an image by its
// path, or the file symbol when the desktop has no icon by that name.
TEST(UnusedAppsPane, RowsShowTheIconTheirEntryNames) {
    test::TempFolder folder;
    const std::string png = folder / "oldgame.png";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(png)));
    auto list = std::make_shared<FoundList>();
    list->id = QUuid::createUuid();
    const struct {
        const char* name;
        std::string icon;
        bool drawn;
    } rows[] = {{"Old Game", png, true},
                {"No Icon", "", false},
                {"Unknown Name", "no-such-icon-anywhere", false},
                {"Not An Image", folder / "missing.png", false}};
    for (const auto& r : rows) {
        FoundRow row;
        row.id = uint32_t(list->rows.size()) + 1;
        row.rank = int64_t(row.id);
        row.name = r.name;
        row.icon = r.icon;
        list->rows.push_back(row);
    }
    FoundTableModel model(false, true);
    model.show(list);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].name);
        const OutlineCellContent cell = model.cell(i, FoundTableModel::Column::name);
        EXPECT_EQ(cell.text, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(!cell.icon.isNull(), rows[i].drawn);
        EXPECT_EQ(cell.glyph, OutlineCellContent::Glyph::file) << "the symbol when there is no icon";
    }
    EXPECT_EQ(model.cell(0, FoundTableModel::Column::name).icon.pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::red));
}

}  // namespace unused_apps_pane_tests
