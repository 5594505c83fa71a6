// The map pane: how its breadcrumbs fit a short row, what pressing them
// does, the caption against the notice, and where the map goes.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Map/MapFallback.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Map/MapDriver.h"
#include "Varnel/Map/MapView.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Model/MapFixture.h"

namespace varnel {
namespace {

const QString ellipsis = QStringLiteral("…");

double fittedWidth(const std::vector<MapCrumbFit>& fits, double separator) {
    double width = separator * double(fits.size() - 1);
    for (const MapCrumbFit& fit : fits) width += fit.width;
    return width;
}

TEST(MapCrumbFit, EarlierCrumbsAreElidedFirst) {
    const QFontMetricsF earlier(Font::system(12)), last(Font::system(12, QFont::DemiBold));
    const std::vector<QString> names = {"Macintosh HD", "Users", "Documents and Settings", "Quarterly reports"};
    const double separator = 14;
    const std::vector<MapCrumbFit> whole = fitCrumbs(names, earlier, last, separator, 10000);
    const double full = fittedWidth(whole, separator);
    double earlierMinimum = 0;  // every earlier crumb down to its ellipsis
    for (size_t i = 0; i + 1 < names.size(); ++i) earlierMinimum += whole[i].width - earlier.horizontalAdvance(ellipsis);
    struct Row {
        double available;
        size_t elided;   // how many crumbs from the root on are elided
        bool lastWhole;  // the last crumb keeps its whole name
    };
    const std::vector<Row> rows = {
        {full, 0, true},
        {full - 1, 1, true},
        {full - (whole[0].width - earlier.horizontalAdvance(ellipsis)) - 10, 2, true},
        {full - earlierMinimum, 3, true},
        {full - earlierMinimum - 20, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.available);
        const std::vector<MapCrumbFit> fits = fitCrumbs(names, earlier, last, separator, row.available);
        ASSERT_EQ(fits.size(), names.size());
        EXPECT_LE(fittedWidth(fits, separator), row.available + 0.01);
        size_t elided = 0;
        for (size_t i = 0; i < fits.size(); ++i) {
            if (fits[i].text != names[i]) {
                EXPECT_EQ(elided, i) << "crumb " << i << " was elided before an earlier one";
                ++elided;
                EXPECT_TRUE(fits[i].text.endsWith(ellipsis)) << fits[i].text.toStdString();
            }
        }
        EXPECT_EQ(elided, row.elided);
        // A crumb is elided only when every earlier crumb is down to its ellipsis.
        for (size_t i = 1; i < elided; ++i) EXPECT_EQ(fits[i - 1].text, ellipsis) << i;
        EXPECT_EQ(fits.back().text == names.back(), row.lastWhole);
    }
}

class PaneTest : public testing::Test {
public:
    test::IndexMaker maker;
    MapState state;
    MapPane pane{state};

    void SetUp() override {
        pane.resize(640, 360);
        state.show(maker.tree(test::homeNodes()), "home");
    }
    QAbstractButton* crumb(int index) const {
        return pane.findChild<QAbstractButton*>(QStringLiteral("crumb %1").arg(index));
    }
    KitText* current() const { return pane.findChild<KitText*>(QStringLiteral("crumb current")); }
    KitText* caption() const { return pane.findChild<KitText*>(QStringLiteral("map caption")); }
};

TEST_F(PaneTest, AtTheRootOneCrumbShowsTheRootTitleAsText) {
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->text(), "home");
    EXPECT_EQ(&current()->color(), &Palette::ink);
    EXPECT_FALSE(crumb(0));
    state.clear();
    EXPECT_FALSE(current());  // no content: no crumbs
}

TEST_F(PaneTest, PressingACrumbZoomsOutToItsFolder) {
    struct Row {
        int pressed;
        std::vector<uint32_t> path;
    };
    pane.show();
    for (const Row& row : std::vector<Row>{{0, {0}}, {1, {0, 1}}}) {
        SCOPED_TRACE(row.pressed);
        state.zoom(1);
        state.zoom(2);
        ASSERT_EQ(state.path(), (std::vector<uint32_t>{0, 1, 2}));
        ASSERT_TRUE(crumb(0) && crumb(1));
        EXPECT_FALSE(crumb(2));  // the last crumb is no button
        EXPECT_EQ(crumb(0)->text(), "home");
        EXPECT_EQ(crumb(1)->text(), "docs");
        EXPECT_EQ(current()->text(), "photos");
        // Buttons named by their folders, the current folder as text, the chevrons unheard.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(crumb(1))->text(QAccessible::Name), "docs");
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(current());
        EXPECT_EQ(title->role(), QAccessible::StaticText);
        EXPECT_EQ(title->text(QAccessible::Name), "photos");
        QAccessibleInterface* crumbs = QAccessible::queryAccessibleInterface(crumb(0)->parentWidget());
        int heard = 0;
        for (int i = 0; i < crumbs->childCount(); ++i) heard += crumbs->child(i)->state().invisible ? 0 : 1;
        EXPECT_EQ(heard, 3);
        QTest::mouseClick(crumb(row.pressed), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(state.path(), row.path);
        EXPECT_EQ(current()->text(), QString::fromStdString(state.name(row.path.back())));
        state.zoomOut(0);
    }
}

TEST_F(PaneTest, ANoticeTakesTheCaptionsPlaceInTheDangerColourUntilTheNextChange) {
    pane.setCaption("Double-click a folder to open it");
    EXPECT_EQ(caption()->text(), "Double-click a folder to open it");
    EXPECT_EQ(&caption()->color(), &Palette::inkMuted);
    state.setNotice("The selected items are no longer on disk.");
    EXPECT_EQ(caption()->text(), "The selected items are no longer on disk.");
    EXPECT_EQ(&caption()->color(), &Palette::danger);
    pane.setCaption("Another hint");  // the notice stays in front
    EXPECT_EQ(caption()->text(), "The selected items are no longer on disk.");
    state.toggleLight(MapSlot::media, "Media");  // a highlight change keeps it
    EXPECT_EQ(&caption()->color(), &Palette::danger);
    state.select(3u);
    EXPECT_EQ(caption()->text(), "Another hint");
    EXPECT_EQ(&caption()->color(), &Palette::inkMuted);
}

TEST_F(PaneTest, TheMapGoesInItsSlotBelowTheHeader) {
    QWidget* slot = pane.mapSlot();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->objectName(), "map");
    auto* first = new QLabel("first");
    pane.setMapView(first);
    EXPECT_EQ(first->parentWidget(), slot);
    QPointer<QLabel> replaced = first;
    pane.setMapView(new QLabel("second"));
    EXPECT_FALSE(replaced);  // the previous view is gone
    pane.show();
    QApplication::processEvents();
    const QRect inPane(slot->mapTo(&pane, QPoint(0, 0)), slot->size());
    EXPECT_EQ(inPane.top(), MapPane::headerHeight);
    EXPECT_EQ(inPane.left(), MapPane::mapInset);
    EXPECT_EQ(pane.width() - inPane.right() - 1, MapPane::mapInset);
    EXPECT_EQ(pane.height() - inPane.bottom() - 1, MapPane::mapInset);
}

// Whatever this display offers, the pane holds what the map view chose: the
// canvas widget where a renderer can be made, else the fallback label, or a
// canvas widget made before the driver answered, which then falls back.
TEST(MapPaneView, HoldsTheCanvasWidgetOrTheFallbackLabel) {
    MapState state;
    MapPane pane(state, ScanClock::system());
    QWidget* view = pane.mapView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), pane.mapSlot());
    if (MapDriver::unavailableReason().isEmpty()) {
        EXPECT_TRUE(qobject_cast<MapCanvasWidget*>(view));
    } else if (auto* canvas = qobject_cast<MapCanvasWidget*>(view)) {
        EXPECT_EQ(canvas->fallback()->text(), QString::fromUtf8(mapFallbackText));
    } else {
        auto* label = qobject_cast<QLabel*>(view);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromUtf8(mapFallbackText));
    }
}

// Windows of Qt's offscreen platform have no display behind them, though it
// can make OpenGL contexts through one when one is there: such platforms
// get the label, and no driver is loaded for them.
TEST(MapPaneView, PlatformsWithoutADisplayGetTheFallback) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "not on the offscreen platform";
    EXPECT_FALSE(MapDriver::unavailableReason().isEmpty());
    MapState state;
    MapPane pane(state, ScanClock::system());
    pane.resize(400, 300);
    pane.show();
    EXPECT_TRUE(qobject_cast<QLabel*>(pane.mapView()));
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace varnel
