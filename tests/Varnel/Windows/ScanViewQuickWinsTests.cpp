// The scan view and the quick-wins page: the page comes in place of the map,
// the outline and the inspector while Quick Wins is chosen on an open scan
// (fading in, then hiding what it covers), follows the sidebar, goes again
// with the view, gives way to the find pane's placeholder while a scan runs,
// and is a new page each time it comes.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/QuickWinsView.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"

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
        auto result = SavedScanStore(storeFolder / "scans").prepare(root, FullDiskAccess::granted, home.path(), false).run();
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

}  // namespace scan_view_quick_wins_tests
}  // namespace varnel
