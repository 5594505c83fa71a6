// The scan view: the caption under the map and the map's height as tables,
// and the view on a real scan model: which columns show for the sidebar and
// inspector flags as they change, the map's height in the view, the Full
// Disk Access bar and its rescan, the message line and the outline's card.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QTreeView>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/MapFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"

namespace varnel {
namespace scan_view_tests {

using test::GatedStore;

using test::drain;

using Fixture = test::AppModelFixture;

TEST(ScanViewCaption, FirstRuleThatApplies) {
    using Inputs = ScanView::CaptionInputs;
    using Finished = Inputs::FinishedDelete;
    const std::optional<std::string> lit = "Kind lit: Media · Esc stops";
    const Finished trashed{DeleteAction::moveToTrash, 3, false};
    struct Case {
        Inputs inputs;
        const char* caption;
    };
    const char* const administrator = "Scanning as administrator: the map appears when the scan ends";
    const char* const live = "Folders appear as they finish";
    const char* const waiting = "Trashed items still take space until the Trash is emptied";
    const char* const hint = "Click to select · double-click to zoom";
    const std::vector<Case> cases{
        {{true, true, lit, trashed}, administrator},  // even under a highlight's caption
        {{true, false, lit, trashed}, live},
        {{false, false, lit, trashed}, "Kind lit: Media · Esc stops"},
        {{false, false, std::nullopt, trashed}, waiting},
        {{false, false, std::nullopt, Finished{DeleteAction::moveToTrash, 1, false}}, waiting},
        // A move that moved nothing, a put-back, and the other deletes.
        {{false, false, std::nullopt, Finished{DeleteAction::moveToTrash, 0, false}}, hint},
        {{false, false, std::nullopt, Finished{DeleteAction::moveToTrash, 3, true}}, hint},
        {{false, false, std::nullopt, Finished{DeleteAction::deleteImmediately, 3, false}}, hint},
        {{false, false, std::nullopt, Finished{DeleteAction::emptyTrash, 3, false}}, hint},
        {{false, false, std::nullopt, std::nullopt}, hint},  // the toast dismissed
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ScanView::caption(cases[i].inputs), QString::fromUtf8(cases[i].caption));
    }
}

TEST(ScanViewLayout, MapHeightIsMostOfTheViewAtLeast280) {
    const std::vector<std::pair<double, double>> cases{
        {400, 280}, {490, 280}, {491, 280.14}, {800, 459.36}, {1000, 575.36}, {0, 280}};
    for (const auto& [height, map] : cases) EXPECT_NEAR(ScanView::mapHeight(height), map, 1e-9) << height;
}

// The widgets in the view's row, in order, by object name.
QStringList columns(const ScanView& view) {
    QStringList names;
    auto* row = static_cast<QHBoxLayout*>(view.layout());
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget* widget = row->itemAt(i)->widget()) names << widget->objectName();
    }
    return names;
}

TEST(ScanViewLayout, ColumnsFollowTheSidebarAndInspectorFlags) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    struct Case {
        bool sidebar, inspector;
        QStringList columns;
    };
    const std::vector<Case> cases{
        {true, true, {"sidebar", "centre", "inspector"}},
        {false, true, {"centre", "inspector"}},
        {false, false, {"centre"}},
        {true, false, {"sidebar", "centre"}},
    };
    // Each state both from a new view and reached live from the previous one.
    ScanView live(*model);
    live.resize(1280, 760);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns.join(" ").toStdString());
        model->setShowSidebar(c.sidebar);
        model->setShowInspector(c.inspector);
        EXPECT_EQ(columns(live), c.columns);
        EXPECT_EQ(bool(live.sidebar()), c.sidebar);
        EXPECT_EQ(bool(live.inspector()), c.inspector);
        ScanView fresh(*model);
        EXPECT_EQ(columns(fresh), c.columns);
    }
    model->setShowSidebar(true);
    model->setShowInspector(true);
    live.show();
    live.resize(1280, 760);
    QCoreApplication::processEvents();
    EXPECT_EQ(live.sidebar()->width(), ScanView::sidebarWidth);
    EXPECT_EQ(live.inspector()->width(), ScanView::inspectorWidth);
    EXPECT_EQ(live.centre()->width(), 1280 - 2 * 8 - 220 - 260 - 2 * 8);
    EXPECT_EQ(live.sidebar()->geometry().left(), 8);
    EXPECT_EQ(live.sidebar()->geometry().top(), 0) << "no padding at the top";
    EXPECT_EQ(live.centre()->geometry().bottom(), 760 - 8 - 1);
    // The map takes (H − 8) × 0.58 of the height, the outline the rest.
    EXPECT_EQ(live.findChild<QWidget*>("map area")->height(), 436);
    const QRect outline(live.outlinePane()->mapTo(live.centre(), QPoint(0, 0)), live.outlinePane()->size());
    EXPECT_EQ(outline.top(), 436 + 8);
    EXPECT_EQ(outline.bottom(), live.centre()->height() - 1);
    // The centre column never gets narrower than 420.
    EXPECT_GE(live.minimumSizeHint().width(), 8 + 220 + 8 + 420 + 8 + 260 + 8);
    EXPECT_EQ(live.centre()->minimumWidth(), 420);
}

TEST(ScanViewLayout, OutlineOnItsCardNeverCoveredYet) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    ScanView view(*model);
    EXPECT_FALSE(view.covered());
    ASSERT_TRUE(view.outlinePane());
    EXPECT_EQ(view.outlinePane()->objectName(), QStringLiteral("outline"));
    EXPECT_FALSE(view.outlinePane()->view()->covered());
    EXPECT_EQ(view.outlinePane()->view()->parentWidget(), view.outlinePane());
    EXPECT_EQ(view.outlinePane()->layout()->contentsMargins(), QMargins(0, 4, 0, 0));
}

TEST(ScanViewCaption, TheMapPaneGetsTheCaptionOfTheModelsState) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    ScanView view(*model);
    EXPECT_EQ(view.shownCaption(), QStringLiteral("Click to select · double-click to zoom"));
    model->map().toggleLight(MapSlot::media, "Media");
    EXPECT_EQ(view.shownCaption(), QStringLiteral("Kind lit: Media · Esc stops"));
    model->perform(ScanIntent::scan("T", 0));
    ASSERT_TRUE(model->running());
    EXPECT_EQ(view.shownCaption(), QStringLiteral("Folders appear as they finish"));
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model->running() && model->open(); }));
    EXPECT_EQ(view.shownCaption(), QStringLiteral("Click to select · double-click to zoom"));
}

TEST(ScanViewAccessBar, OffersARescanOfAScanMadeWithoutAccess) {
    Fixture f;
    const auto [saved, index] = f.saved("T", FullDiskAccess::denied);
    auto model = f.model(saved.rootPath);
    f.app->setAccess(FullDiskAccess::granted);
    ScanView view(*model);
    EXPECT_TRUE(view.accessBar()->isHidden()) << "nothing open";
    model->show(saved, index, false);
    ASSERT_FALSE(view.accessBar()->isHidden());
    EXPECT_EQ(view.accessBar()->objectName(), QStringLiteral("access bar"));
    EXPECT_EQ(view.findChild<KitText*>("access bar text")->text(),
              QStringLiteral("Varnel may open every folder now. Rescan to include the folders this scan could not open."));
    auto* rescan = view.findChild<QAbstractButton*>("access rescan");
    ASSERT_TRUE(rescan);
    EXPECT_EQ(rescan->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(rescan->isEnabled());
    // Access turned off again: nothing to offer.
    f.app->setAccess(FullDiskAccess::denied);
    EXPECT_TRUE(view.accessBar()->isHidden());
    f.app->setAccess(FullDiskAccess::granted);

    // The rescan: the open scan's target, titled as the window titles it,
    // measured against the scan's whole bytes.
    rescan->click();
    ASSERT_TRUE(model->running());
    EXPECT_EQ(model->running()->title, "T");
    EXPECT_EQ(model->running()->used, saved.summary.wholeBytes);
    EXPECT_FALSE(rescan->isEnabled()) << "disabled while a scan runs";
    EXPECT_TRUE(view.accessBar()->isHidden());
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model->running() && model->open(); }));
    // The new scan was made with access: no bar.
    EXPECT_TRUE(view.accessBar()->isHidden());

    // A scan made with access never shows it.
    const auto [other, otherIndex] = f.saved("U", FullDiskAccess::granted);
    auto second = f.model(other.rootPath);
    second->show(other, otherIndex, false);
    ScanView secondView(*second);
    EXPECT_TRUE(secondView.accessBar()->isHidden());

    // The button is disabled while a folder rescan runs.
    const auto [third, thirdIndex] = f.saved("V", FullDiskAccess::denied);
    auto rescanning = f.model(third.rootPath);
    rescanning->show(third, thirdIndex, false);
    ScanView thirdView(*rescanning);
    auto* thirdButton = thirdView.findChild<QAbstractButton*>("access rescan");
    ASSERT_FALSE(thirdView.accessBar()->isHidden());
    rescanning->rescan(*thirdIndex->nodeAtPath(third.rootPath + "/docs"));
    ASSERT_TRUE(rescanning->rescanning());
    EXPECT_FALSE(thirdButton->isEnabled());
    EXPECT_FALSE(thirdView.accessBar()->isHidden());
    f.store->gate(GatedStore::rescanCall, 0, third.id)->open();
    ASSERT_TRUE(test::settle([&] { return !rescanning->rescanning(); }));
    EXPECT_TRUE(thirdButton->isEnabled());
    EXPECT_EQ(thirdView.accessBar()->isHidden(), !rescanning->lacksAccessGranted());
}

TEST(ScanViewLayout, TheMessageLineShowsTheModelsMessage) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    ScanView view(*model);
    EXPECT_FALSE(view.findChild<KitText*>("message"));
    model->perform(ScanIntent::scan("T", 0));
    model->close();
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model->running(); }));
    ASSERT_TRUE(model->message());
    auto* message = view.findChild<KitText*>("message");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), *model->message());
    // Between the access bar and the map.
    EXPECT_EQ(view.centre()->layout()->indexOf(message), 1);
    // A later message changes the line in place.
    const QPointer<KitText> line = message;
    model->showMessage(QStringLiteral("Another message"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(line) << "kept";
    EXPECT_EQ(line->text(), QStringLiteral("Another message"));
    EXPECT_EQ(view.findChildren<KitText*>(QStringLiteral("message")), QList<KitText*>{line.data()});
}

// Names that could deceive before a delete show what they are in every
// pane: a line feed as its visible picture, a right-to-left override and
// bytes that are no UTF-8 as U+FFFD, never obeyed or dropped.
TEST(ScanViewNames, ControlCharactersAndOverridesShowAsVisibleMarks) {
    Fixture f;
    const std::string root = f.trees / "Odd";
    const std::string folder = root + "/new\nline";
    const std::string deceiving = folder + "/rtl\u202Etxt.exe", invalid = folder + "/bad\xFF.bin";
    test::makeFolder(root);
    test::makeFolder(folder);
    test::makeFile(deceiving, 70000);
    test::makeFile(invalid, 5000);
    f.volumes.existing.insert(root);
    const auto [saved, index] = SavedScanStore(f.storeFolder / "scans").prepare(root, FullDiskAccess::granted,
                                                                                  f.home.path(), false).run();
    auto model = f.model(root);
    model->show(saved, index, false);
    ScanView view(*model);
    view.resize(1280, 800);
    view.show();
    MapState& map = model->map();
    map.zoom(*index->nodeAtPath(folder));
    const uint32_t selected = *index->nodeAtPath(deceiving);
    map.select(selected);
    QCoreApplication::processEvents();

    const QString shownFolder = QStringLiteral("new\u21B5line");
    const QString shownName = QStringLiteral("rtl\uFFFDtxt.exe");
    auto* crumb = view.mapPane()->findChild<KitText*>(QStringLiteral("crumb current"));
    ASSERT_TRUE(crumb);
    EXPECT_EQ(crumb->text(), shownFolder);
    const OutlineController& outline = view.outlinePane()->view()->controller();
    // The folder shown is the outline's one top row, its items below it.
    ASSERT_EQ(outline.rowCount(), 1);
    const QModelIndex top = outline.index(0, 0);
    EXPECT_EQ(top.data().toString(), shownFolder);
    QStringList rows;
    for (int row = 0; row < outline.rowCount(top); ++row) rows.append(outline.index(row, 0, top).data().toString());
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("bad\uFFFD.bin"), shownName}));
    ASSERT_TRUE(view.inspector());
    const InspectorDescription& inspected = view.inspector()->description();
    EXPECT_EQ(inspected.name, shownName);
    EXPECT_TRUE(inspected.path.endsWith(shownFolder + QLatin1Char('/') + shownName)) << inspected.path.toStdString();
}

// An outline too small for its rows and columns shows both scroll bars;
// where they meet it shows the card's surface, also in the first frame
// after the appearance changed.
TEST(ScanViewLayout, TheOutlinesCornerBetweenItsScrollBarsIsTheCardsSurface) {
    const Appearance before = currentAppearance();
    test::IndexMaker maker;
    MapState state;
    state.show(maker.tree(test::homeNodes()), "home");
    OutlinePane pane(state, false);
    pane.resize(300, 120);
    pane.show();
    QCoreApplication::processEvents();
    auto* table = pane.findChild<QTreeView*>();
    ASSERT_TRUE(table);
    for (const bool dark : {false, true, false}) {
        setCurrentAppearance({dark, false});
        ASSERT_TRUE(table->verticalScrollBar()->isVisible());
        ASSERT_TRUE(table->horizontalScrollBar()->isVisible());
        const QImage shot = pane.grab().toImage();
        const QPoint corner = table->mapTo(&pane, QPoint(table->width() - 8, table->height() - 8));
        EXPECT_EQ(shot.pixelColor(corner).name(), Palette::surface().name()) << (dark ? "dark" : "light");
    }
    setCurrentAppearance(before);
}

}  // namespace scan_view_tests
}  // namespace varnel
