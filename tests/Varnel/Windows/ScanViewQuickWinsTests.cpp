// The scan view and the quick-wins page: the page comes in place of the map,
// the outline and the inspector while Quick Wins is chosen on an open scan
// (fading in, then hiding what it covers), follows the sidebar, goes again
// with the view, gives way to the find pane's placeholder while a scan runs,
// and is a new page each time it comes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QPointer>
#include <QTest>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/QuickWinsCards.h"
#include "Varnel/Find/QuickWinsView.h"
#include "Varnel/Delete/DeleteToast.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "support/FakeVolumes.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/FixedUnits.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Windows/HomeWindow.h"
#include "tests/Varnel/Workspace/PaneFocus.h"

namespace varnel {
namespace scan_view_quick_wins_tests {

struct WinsFixture : test::AppModelFixture {
    std::unique_ptr<ScanModel> model;
    SavedScan saved;
    std::shared_ptr<ScanIndex> index;

    WinsFixture() {
        const std::string root = trees / "T";
        test::makeFolder(root);
        test::makeFile(root + "/t.png", 50000);
        volumes.existing.insert(root);
        auto result =
            SavedScanStore(storeFolder / "scans").prepare(root, FullDiskAccess::granted, home.path(), false).run();
        app->refresh();
        saved = result.saved;
        index = result.index;
        model = std::make_unique<ScanModel>(*app, ScanWindowKey::of(ScanTarget::identify(root)),
                                            ScanModel::Services{store, &clock, home.path(), {}});
        model->show(saved, index, false);
    }
};

TEST(ScanViewQuickWins, ThePageTakesThePlaceOfMapOutlineAndInspector) {
    WinsFixture f;
    f.storage.setValue(StorageKeys::reduceMotion, true);
    ScanView view(*f.model);
    view.resize(1280, 760);
    view.show();
    FindModel& find = f.model->find();
    EXPECT_FALSE(view.quickWins());
    find.setExplore(ExploreView::cleanup);
    QPointer<QuickWinsView> page = view.quickWins();
    ASSERT_TRUE(page);
    EXPECT_FALSE(view.findPane()) << "the page, not the find pane";
    EXPECT_FALSE(view.covered());
    // Right of the sidebar, inside the view's padding, over the centre and the inspector.
    EXPECT_EQ(page->geometry(), QRect(8 + 220 + 8, 0, 1280 - 8 - 236, 760 - 8));
    EXPECT_TRUE(view.centre()->isHidden());
    EXPECT_TRUE(view.inspector()->isHidden());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.sidebar()->geometry().left(), 8) << "the sidebar keeps its place";
    EXPECT_EQ(view.centre()->geometry().left(), 8 + 220 + 8);
    f.model->setShowSidebar(false);
    EXPECT_EQ(page->geometry().left(), 8);

    // Back to the map: the page goes, what it covered is back.
    find.setExplore(ExploreView::mapAndOutline);
    EXPECT_FALSE(view.quickWins());
    EXPECT_FALSE(view.centre()->isHidden());
    EXPECT_FALSE(view.inspector()->isHidden());
    EXPECT_FALSE(page);
    // Each time it comes it is a new page.
    find.setExplore(ExploreView::cleanup);
    ASSERT_TRUE(view.quickWins());
    EXPECT_NE(view.quickWins(), page.data());
}

// What the page replaces fades out over it as a picture, and the page fades
// out over what comes back; nothing fades with reduced motion.
TEST(ScanViewQuickWins, ItFadesInAndOut) {
    WinsFixture f;
    ScanView view(*f.model);
    view.resize(1280, 760);
    view.show();
    const auto curtain = [&] { return view.findChild<QWidget*>(QStringLiteral("quick wins curtain")); };
    f.model->find().setExplore(ExploreView::cleanup);
    QuickWinsView* page = view.quickWins();
    ASSERT_TRUE(page);
    EXPECT_TRUE(view.centre()->isHidden());
    ASSERT_TRUE(curtain());
    EXPECT_EQ(curtain()->geometry(), page->geometry());
    EXPECT_FALSE(page->graphicsEffect()) << "no effect for the cards' effects to nest in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !curtain(); }, 2000));
    f.model->find().setExplore(ExploreView::mapAndOutline);
    EXPECT_FALSE(view.quickWins());
    EXPECT_TRUE(curtain());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !curtain(); }, 2000));
    f.storage.setValue(StorageKeys::reduceMotion, true);
    f.model->find().setExplore(ExploreView::cleanup);
    EXPECT_FALSE(curtain());
}

TEST(ScanViewQuickWins, WhileAScanRunsTheFindPaneSaysWhy) {
    WinsFixture f;
    f.storage.setValue(StorageKeys::reduceMotion, true);
    ScanView view(*f.model);
    f.model->perform(ScanIntent::scan("T", 0));
    ASSERT_TRUE(f.model->running());
    f.model->find().setExplore(ExploreView::cleanup);
    EXPECT_FALSE(view.quickWins());
    ASSERT_TRUE(view.findPane());
    EXPECT_EQ(view.findPane()->page(), FindPane::Page::placeholder);
    f.store->gate(test::GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !f.model->running() && f.model->open(); }));
}

bool quickWinsPathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A home whose cache the catalogue suggests, its Trash inside it.
struct CacheFixture : test::FixedUnitsFirst, test::AppModelFixture {
    test::ScopedEnvironment environment;
    std::unique_ptr<ScanModel> model;

    using Files = std::vector<std::pair<const char*, int64_t>>;
    // `trashed`: the Trash holds an item already. `files` (paths below the
    // home, bytes) in place of the cache's one file.
    explicit CacheFixture(bool trashed = false, const Files& files = {}) : AppModelFixture(helperOnUnits()) {
        environment.set("HOME", home.path())
            .set("XDG_DATA_HOME", home / ".local/share")
            .set("XDG_CACHE_HOME", std::nullopt)
            .set("XDG_CONFIG_HOME", home / ".config");
        store->holding = false;
        storage.setValue(StorageKeys::reduceMotion, true);
        test::makeFolder(home / ".cache");
        test::makeFolder(home / ".cache/thumbnails");
        if (files.empty()) test::makeFile(home / ".cache/thumbnails/t.png", 300000);
        test::makeFile(home / "notes.txt", 1000);
        for (const char* folder : {".local", ".local/share", ".local/share/Trash", ".local/share/Trash/files",
                                   ".local/share/Trash/info"})
            test::makeFolder(home / folder, 0700);
        for (const auto& [path, bytes] : files) {
            if (std::string(path).rfind(".cache/pip/", 0) == 0) test::makeFolder(home / ".cache/pip");
            test::makeFile(home / path, bytes);
        }
        if (trashed) {
            test::makeFile(home / ".local/share/Trash/files/old.jpg", 200000);
            test::makeFile(home / ".local/share/Trash/info/old.jpg.trashinfo", 60);
            test::makeFile(home / ".cache/fonts.bin", 100000);
        }
        volumes.existing.insert(home.path());
        model = std::make_unique<ScanModel>(*app, ScanWindowKey::of(ScanTarget::identify(home.path())),
                                            ScanModel::Services{store, &clock, home.path(), {}});
        auto [saved, index] = SavedScanStore(storeFolder / "scans")
                                  .prepare(home.path(), FullDiskAccess::granted, home.path(), false)
                                  .run();
        model->show(saved, index, false);
    }
};

// A card's Move to Trash… asks the model with the card's title; once moved,
// the page says what went where, the headline counts what is left, and Undo
// puts it back and takes the banner away.
TEST(ScanViewQuickWins, ACardsMoveToTrashEndsInTheFreedBanner) {
    CacheFixture f;
    ScanView view(*f.model);
    view.resize(1280, 800);
    view.show();
    FindModel& find = f.model->find();
    ASSERT_TRUE(test::settle([&] { return find.cleanup().has_value(); }));
    find.setExplore(ExploreView::cleanup);
    QuickWinsView* page = view.quickWins();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->cards().size(), 1u);
    ASSERT_EQ(page->cards()[0]->row().suggestion.id, "caches");
    page->cards()[0]->buttons()[0]->click();
    ASSERT_TRUE(test::settle([&] { return f.model->deletes().plan().has_value(); }));
    EXPECT_EQ(f.model->deletes().label(), QStringLiteral("Your caches"));
    f.model->deletes().confirm();
    ASSERT_TRUE(test::settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    ASSERT_EQ(page->banner(), QuickWinsView::Banner::freed);
    EXPECT_EQ(page->freedBanner()->detail(), "Your caches. The space comes back when you empty the Trash.");
    EXPECT_TRUE(page->freedBanner()->undoButton());
    EXPECT_TRUE(quickWinsPathExists(f.home / ".local/share/Trash/files/thumbnails"));
    // The Trash, which the scan holds, is now the suggestion.
    ASSERT_TRUE(test::settle([&] { return find.cleanup() && !find.cleanup()->empty(); }));
    EXPECT_EQ(page->cards()[0]->row().suggestion.id, "trash");
    // What moved is told by the banner; the Trash held nothing else.
    EXPECT_EQ(page->heading(),
              Formats::bytes(*find.cleanupTotal() - f.model->deletes().status()->outcome.bytes) + " more is safe to clear");
    page->freedBanner()->undoButton()->click();
    ASSERT_TRUE(test::settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    EXPECT_EQ(page->banner(), QuickWinsView::Banner::none);
    EXPECT_TRUE(quickWinsPathExists(f.home / ".cache/thumbnails/t.png"));
}

// After a move to the Trash the headline counts the moved bytes once: the
// banner tells them, and though the Trash's card now holds them they are not
// "more" to clear. So the figure drops by what moved, equals the safe cards
// less what moved, and comes back whole with Undo.
TEST(ScanViewQuickWins, AfterAMoveTheHeadlineCountsWhatMovedOnce) {
    CacheFixture f(true);
    ScanView view(*f.model);
    view.resize(1280, 800);
    view.show();
    FindModel& find = f.model->find();
    ASSERT_TRUE(test::settle([&] { return find.cleanup().has_value(); }));
    find.setExplore(ExploreView::cleanup);
    QuickWinsView* page = view.quickWins();
    ASSERT_TRUE(page);
    const auto safeCards = [&] {
        int64_t sum = 0;
        for (const CleanupRow& row : *find.cleanup())
            if (row.suggestion.action != CleanupSuggestion::Action::xcodeComponents && !row.suggestion.review)
                sum += row.suggestion.bytes;
        return sum;
    };
    const auto card = [&](const std::string& id) -> QuickWinCard* {
        for (QuickWinCard* shown : page->cards())
            if (shown->row().suggestion.id == id) return shown;
        return nullptr;
    };
    const int64_t before = safeCards();
    ASSERT_EQ(find.cleanupTotal(), before);
    EXPECT_EQ(page->heading(), "About " + Formats::bytes(before) + " is safe to clear");
    ASSERT_TRUE(card("caches") && card("trash"));
    const int64_t caches = card("caches")->row().suggestion.bytes;
    const int64_t trash = card("trash")->row().suggestion.bytes;

    QTest::mouseClick(card("caches")->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(test::settle([&] { return f.model->deletes().plan().has_value(); }));
    f.model->deletes().confirm();
    ASSERT_TRUE(test::settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    ASSERT_EQ(page->banner(), QuickWinsView::Banner::freed);
    const int64_t moved = f.model->deletes().status()->outcome.bytes;
    ASSERT_GT(moved, 0);
    EXPECT_EQ(moved, caches) << "every cache moved";
    ASSERT_TRUE(test::settle([&] { return find.cleanup() && !card("caches"); }));
    ASSERT_TRUE(card("trash"));
    EXPECT_EQ(card("trash")->row().suggestion.bytes, trash + moved) << "the Trash's card holds what moved";
    // The fault: the same figure as before, what moved counted twice.
    const QString after = Formats::bytes(safeCards() - moved) + " more is safe to clear";
    EXPECT_EQ(page->heading(), after);
    EXPECT_EQ(page->headingName(), after);
    EXPECT_EQ(safeCards() - moved, before - caches) << "the headline drops by what moved";

    page->freedBanner()->undoButton()->click();
    ASSERT_TRUE(test::settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    ASSERT_TRUE(test::settle([&] { return card("caches") != nullptr; }));
    EXPECT_EQ(page->banner(), QuickWinsView::Banner::none);
    EXPECT_EQ(page->heading(), "About " + Formats::bytes(safeCards()) + " is safe to clear");
    EXPECT_EQ(safeCards(), before);
}

// The view `height` high, on the quick-wins page once the list has come;
// null when it did not come.
QuickWinsView* quickWinsShown(CacheFixture& f, ScanView& view, int height) {
    view.resize(1280, height);
    view.show();
    if (!test::settle([&] { return f.model->find().cleanup().has_value(); })) return nullptr;
    f.model->find().setExplore(ExploreView::cleanup);
    return view.quickWins();
}

QuickWinCard* cardOf(QuickWinsView& page, const std::string& id) {
    for (QuickWinCard* card : page.cards())
        if (card->row().suggestion.id == id) return card;
    return nullptr;
}

// A move asked on the quick-wins page and its undo are told by the page's
// banner: no toast of them waits over the map when the map comes back ("Put
// back 1 item" minutes later). One asked with the map on show has its toast
// there, until its time is up; Ctrl+Z can still undo it after.
TEST(ScanViewQuickWins, AToastShowsOnlyOverThePageOfItsWorkAndUntilItsTime) {
    CacheFixture f(true);
    ScanView view(*f.model);
    QuickWinsView* page = quickWinsShown(f, view, 800);
    FindModel& find = f.model->find();
    DeleteModel& deletes = f.model->deletes();
    ASSERT_TRUE(page && cardOf(*page, "caches"));
    QTest::mouseClick(cardOf(*page, "caches")->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(test::settle([&] { return deletes.plan().has_value(); }));
    deletes.confirm();
    ASSERT_TRUE(test::settle([&] { return deletes.status() && !deletes.working(); }));
    ASSERT_EQ(page->banner(), QuickWinsView::Banner::freed);
    QTest::mouseClick(page->freedBanner()->undoButton(), Qt::LeftButton);
    ASSERT_TRUE(test::settle([&] { return deletes.status() && !deletes.working() && deletes.status()->outcome.putBack; }));
    find.setExplore(ExploreView::mapAndOutline);
    EXPECT_FALSE(view.deleteToast()->isVisible()) << "over the map: "
                                                   << deletes.status()->outcome.done << " put back";

    // Asked with the map on show.
    const uint32_t notes = *f.model->open()->index->nodeAtPath(f.home / "notes.txt");
    deletes.ask(DeleteAction::moveToTrash, {notes});
    ASSERT_TRUE(test::settle([&] { return deletes.plan().has_value(); }));
    deletes.confirm();
    ASSERT_TRUE(test::settle([&] { return deletes.status() && !deletes.working() && !deletes.status()->outcome.putBack; }));
    EXPECT_TRUE(view.deleteToast()->isVisible());
    EXPECT_EQ(view.shownCaption(), "Trashed items still take space until the Trash is emptied");
    QTRY_VERIFY_WITH_TIMEOUT(!view.deleteToast()->isVisible(), ScanView::toastLifetime + 5000);
    EXPECT_EQ(view.shownCaption(), ScanView::caption({}));
    EXPECT_FALSE(deletes.lastTrash().empty()) << "what Ctrl+Z undoes stays";
}

// After a card's items go to the Trash by the keyboard, the keyboard goes to
// the card that slid up into its place, or else to the freed banner's Undo;
// never to the Trash's card, which the move grew and raised into that place.
// Undo by the keyboard hands it to the card that came back.
TEST(ScanViewQuickWins, TheKeyboardGoesWhereTheMovedCardStoodNeverToTheGrownTrash) {
    struct Case {
        const char* name;
        CacheFixture::Files files;
        std::string moved;                                   // the card moved
        QString after;                                       // what has the keyboard then
    };
    const std::vector<Case> cases{
        // Your caches first; the Trash's card, below it, grows past it.
        {"the trash rises", {{".cache/thumbnails/t.png", 400000}, {".local/share/Trash/files/old.jpg", 200000},
          {".local/share/Trash/info/old.jpg.trashinfo", 60}},
         "caches", "freed undo"},
        // The Trash first and staying first; Your caches slides up.
        {"the next slides up",
         {{".local/share/Trash/files/old.jpg", 500000},
          {".local/share/Trash/info/old.jpg.trashinfo", 60},
          {".cache/pip/wheel.whl", 300000},
          {".cache/thumbnails/t.png", 100000}},
         "package-caches", "move caches to trash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheFixture f(false, c.files);
        ScanView view(*f.model);
        FindModel& find = f.model->find();
        DeleteModel& deletes = f.model->deletes();
        ASSERT_TRUE(test::showActive(view, {1280, 900}));
        ASSERT_TRUE(test::settle([&] { return find.cleanup().has_value(); }));
        find.setExplore(ExploreView::cleanup);
        QuickWinsView* page = view.quickWins();
        ASSERT_TRUE(page && cardOf(*page, c.moved) && cardOf(*page, "trash"));
        ASSERT_TRUE(test::tabTo(view, QString::fromStdString("move " + c.moved + " to trash")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(test::settle([&] { return deletes.plan().has_value(); }));
        deletes.confirm();
        ASSERT_TRUE(test::settle([&] {
            return deletes.status() && !deletes.working() && !cardOf(*page, c.moved) && !view.deleteSheet();
        }));
        // When the sheet goes, a window manager makes the window under it
        // active again; the offscreen platform has none and sometimes leaves
        // the sheet's window active. What has the keyboard in the scan
        // window is then what is read.
        if (QApplication::activeWindow() != view.window()) view.window()->activateWindow();
        ASSERT_TRUE(test::settle([&] {
            return QApplication::activeWindow() == view.window() && QApplication::focusWidget() &&
                   QApplication::focusWidget() != page;
        }));
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.after);
        test::shootFocus(view, QStringLiteral("quick-wins-after-move-") + QString::fromLatin1(c.name).replace(' ', '-'));

        // Undo, from the banner by the keyboard.
        ASSERT_TRUE(page->freedBanner());
        ASSERT_TRUE(test::tabTo(view, QStringLiteral("freed undo")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(test::settle([&] {
            return deletes.status() && !deletes.working() && cardOf(*page, c.moved) && QApplication::focusWidget() &&
                   QApplication::focusWidget() != page && QApplication::focusWidget()->window() == view.window();
        }));
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromStdString("move " + c.moved + " to trash"))
            << "the card that came back";
        test::shootFocus(view, QStringLiteral("quick-wins-after-undo-") + QString::fromLatin1(c.name).replace(' ', '-'));
    }
}

}  // namespace scan_view_quick_wins_tests
}  // namespace varnel
