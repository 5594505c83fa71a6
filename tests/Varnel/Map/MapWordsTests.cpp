// What the map canvas shows and speaks about tiles: the hover card's texts,
// wait, placement and hiding, and the canvas's accessibility as Qt's
// accessibility layer sees it (children, texts, the press action, events).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMimeData>

#include "Varnel/Map/MapAccessibility.h"
#include "Varnel/Map/MapTip.h"
#include "Varnel/Map/MapTipView.h"
#include "tests/Varnel/Map/CanvasFixture.h"
#include "tests/Varnel/Model/MapFixture.h"
#include "support/NotReadTree.h"

namespace varnel {
namespace {

using test::CanvasTest;
using test::homeNodes;

// ---- Texts.

TEST_F(CanvasTest, TileDescriptionsFollowTheTilesSlot) {
    showHome();
    // A hand-made layout over the home tree: one tile per case.
    MapLayout layout;
    struct Row {
        uint32_t node;
        uint8_t slot;
        int64_t bytes;
        MapTileDescription expected;
        QString detail;
    };
    const QString docsPath = QString::fromStdString(state.displayPath(1));
    ASSERT_FALSE(docsPath.isEmpty());
    const std::vector<Row> rows = {
        {3, 2, 4000, {"a.jpg", "4 KB", "Media", QString::fromStdString(state.displayPath(3))}, "4 KB · Media"},
        {1, 8, 1500000, {"Smaller items", "1.5 MB", "in docs", docsPath}, "1.5 MB · in docs"},
        {MapNode::unaccounted, 6, 2000000000, {"Unaccounted", "2 GB", "", ""}, "2 GB"},
        {MapNode::notScannedYet, 7, 3000, {"Not scanned yet", "about 3 KB", "", ""}, "about 3 KB"},
        {MapNode::macOS, 0, 12000000, {"System and other volumes", "12 MB", "System", ""}, "12 MB · System"},
        {7, 0, 2000, {"main.c", "2 KB", "Other", QString::fromStdString(state.displayPath(7))}, "2 KB · Other"},
        {7, 200, 2000, {"main.c", "2 KB", "Other", QString::fromStdString(state.displayPath(7))}, "2 KB · Other"},
    };
    for (const Row& row : rows) {
        layout.tileRects.push_back({0, 0, 10, 10});
        layout.tileNodes.push_back(row.node);
        layout.tileSlots.push_back(row.slot);
        layout.tileBytes.push_back(row.bytes);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const MapTileDescription d = describeTile(state, layout, i);
        EXPECT_EQ(d, rows[i].expected) << i << ": " << d.name.toStdString() << " | " << d.size.toStdString() << " | "
                                       << d.kind.toStdString() << " | " << d.path.toStdString();
        const MapTipInfo info = tipInfo(d);
        EXPECT_EQ(info.detail, rows[i].detail) << i;
        EXPECT_EQ(info.path.isEmpty(), rows[i].expected.path.isEmpty()) << i << ": two lines without a path";
    }
}

// Labels, the hover card and the spoken value show a name's line feed as
// its picture and neutralise the override that would reorder it, so
// "rtl\u202Etxt.exe" never reads as "rtlexe.txt".
TEST_F(CanvasTest, NamesThatCouldDeceiveShowVisibleMarks) {
    struct Case {
        std::string name;
        QString shown;
    };
    const std::vector<Case> cases{
        {"new\nline.txt", QStringLiteral("new\u21B5line.txt")},
        {"rtl\u202Etxt.exe", QStringLiteral("rtl\uFFFDtxt.exe")},
        {"tab\there\xFF", QStringLiteral("tab\u21E5here\uFFFD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        std::vector<test::SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0},
                                           {0, c.name, NodeFlags::file, 3, 5000}};
        state.show(maker.tree(nodes), "root");
        executor.settle();
        ASSERT_EQ(canvas->labelTexts().size(), 1u);
        EXPECT_EQ(canvas->labelTexts()[0].name, c.shown);
        const MapTileDescription tile = describeTile(state, *canvas->layout(), 0);
        EXPECT_EQ(tile.name, c.shown);
        EXPECT_TRUE(tile.path.endsWith(QLatin1Char('/') + c.shown)) << tile.path.toStdString();
        state.select(1);
        EXPECT_TRUE(canvas->accessibleValue().contains(c.shown)) << canvas->accessibleValue().toStdString();
    }
}

// A folder the scan could not read (here one only root may open, scanned
// as nobody) is no empty folder: its card and its spoken label say it was
// not read and why, in the system's words.
TEST_F(CanvasTest, AFolderTheScanCouldNotReadSaysSoAndWhy) {
    test::NotReadTree scanned;
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    state.show(test::IndexMaker::tree(scanned.index), "tree");
    const uint32_t closed = scanned.node("closed"), open = scanned.node("open");
    MapLayout layout;
    for (uint32_t node : {closed, open}) {
        layout.tileRects.push_back({0, 0, 10, 10});
        layout.tileNodes.push_back(node);
        layout.tileSlots.push_back(0);
        layout.tileBytes.push_back(4096);
    }
    const MapTileDescription notRead = describeTile(state, layout, 0);
    EXPECT_EQ(notRead.kind, "Not read: permission denied");
    EXPECT_EQ(tipInfo(notRead).detail, "4 KB · Not read: permission denied");
    EXPECT_EQ(joinSpoken({notRead.name, notRead.size, notRead.kind}), "closed, 4 KB, Not read: permission denied");
    EXPECT_EQ(describeTile(state, layout, 1).kind, "Other") << "a folder it read keeps its kind";
    // Drawn as the gathering of its small items (its own blocks, having
    // nothing listed below it), the tile is the folder, not read.
    layout.tileSlots = {uint8_t(MapSlot::smallItems), uint8_t(MapSlot::smallItems)};
    const MapTileDescription gathered = describeTile(state, layout, 0);
    EXPECT_EQ(gathered.name, "closed");
    EXPECT_EQ(gathered.kind, "Not read: permission denied");
    EXPECT_EQ(describeTile(state, layout, 1).name, "Smaller items");
    EXPECT_EQ(describeTile(state, layout, 1).kind, "in open");
    // Its label names it too.
    layout.tileRects = {{0, 0, 300, 200}, {300, 0, 300, 200}};
    const std::vector<MapLabelText> labels = MapCanvas::makeLabelTexts(layout, *state.content(), nullptr, 1);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].name, "closed");
    EXPECT_EQ(labels[1].name, "Smaller items");
}

// ---- The card's wait, placement and hiding.

class TipTest : public CanvasTest {
public:
    // The view point at the centre of the tile of `node`.
    QPointF tileCentre(uint32_t node) const {
        const MapLayout& layout = *canvas->layout();
        for (size_t i = 0; i < layout.tileNodes.size(); ++i) {
            if (layout.tileNodes[i] != node) continue;
            const MapRect& r = layout.tileRects[i];
            return QPointF((r.x + r.w / 2) / canvas->backingScale(), (r.y + r.h / 2) / canvas->backingScale());
        }
        ADD_FAILURE() << "no tile of " << node;
        return {};
    }
    // A card shown for `node`, entered at its centre.
    void showCardOver(uint32_t node) {
        canvas->mouseMoved(tileCentre(node));
        clock.now += tipDelay;
        canvas->showDueTip();
        ASSERT_TRUE(canvas->tip());
        ASSERT_EQ(canvas->tipNode(), node);
    }
};

TEST_F(TipTest, ACardShowsAfterItsWaitWhereThePointerEnteredItsTile) {
    showHome();
    const QPointF entry = tileCentre(3);
    canvas->mouseMoved(entry);
    EXPECT_TRUE(canvas->tipPending());
    clock.now += 0.29;
    canvas->showDueTip();  // a timer that fired early shows nothing yet
    EXPECT_FALSE(canvas->tip());
    EXPECT_TRUE(canvas->tipPending());
    // Moving within the tile neither restarts the wait nor moves the card.
    canvas->mouseMoved(entry + QPointF(1, 1));
    clock.now += 0.01;
    canvas->showDueTip();
    ASSERT_TRUE(canvas->tip());
    EXPECT_EQ(canvas->tip()->name, "a.jpg");
    EXPECT_EQ(canvas->tipPoint(), entry);
    canvas->mouseMoved(entry + QPointF(2, -1));
    EXPECT_EQ(canvas->tipPoint(), entry);
    EXPECT_TRUE(canvas->tip());
    // The frame: the visible card 12 right of and 12 below the entry point.
    const QRectF frame = canvas->tipFrame(QSizeF(150, 80));
    EXPECT_EQ(frame.topLeft() + QPointF(tipMargin, tipMargin), entry + QPointF(12, 12));
}

TEST_F(TipTest, AnotherTileBeforeTheCardShowsStartsANewWait) {
    showHome();
    canvas->mouseMoved(tileCentre(3));
    clock.now += 0.2;
    canvas->mouseMoved(tileCentre(7));
    clock.now += 0.2;  // 0.4 after the first tile, 0.2 after the second
    canvas->showDueTip();
    EXPECT_FALSE(canvas->tip());
    clock.now += 0.1;
    canvas->showDueTip();
    ASSERT_TRUE(canvas->tip());
    EXPECT_EQ(canvas->tipNode(), 7u);
    // Off every tile: no card, nothing waiting.
    canvas->mouseMoved(QPointF(-50, -50));
    EXPECT_FALSE(canvas->tip());
    EXPECT_FALSE(canvas->tipPending());
}

// Each of what changes the map under the pointer or covers it, after a card showed.
const std::vector<std::pair<const char*, std::function<void(TipTest&)>>>& hiders() {
    static const std::vector<std::pair<const char*, std::function<void(TipTest&)>>> table = {
        {"mouse exit", [](TipTest& t) { t.canvas->mouseExited(); }},
        {"mouse down", [](TipTest& t) { t.canvas->mousePressed(t.tileCentre(7), 1); }},
        {"context menu", [](TipTest& t) { t.canvas->contextMenuNodes(t.tileCentre(3)); }},
        {"selection", [](TipTest& t) { t.state.select(7u); }},
        {"size", [](TipTest& t) { t.canvas->setViewSize(QSizeF(500, 300), 1); }},
        {"zoom", [](TipTest& t) { t.state.zoom(1); }},
        {"new content", [](TipTest& t) { t.state.show(t.maker.tree(homeNodes()), "again"); }},
        {"clear", [](TipTest& t) { t.state.clear(); }},
        {"drag", [](TipTest& t) {
             // Pressed on one tile, a card came over another, then the drag starts.
             t.canvas->mousePressed(t.tileCentre(3), 1);
             t.showCardOver(7);
             EXPECT_TRUE(t.canvas->mouseDragged(t.tileCentre(7)));
         }},
    };
    return table;
}

class TipHideTest : public TipTest, public testing::WithParamInterface<size_t> {};

TEST_P(TipHideTest, HidesTheCard) {
    SCOPED_TRACE(hiders()[GetParam()].first);
    showHome();
    showCardOver(3);
    hiders()[GetParam()].second(*this);
    EXPECT_FALSE(canvas->tip());
    EXPECT_FALSE(canvas->tipPending());
    EXPECT_FALSE(canvas->tipNode());
}

INSTANTIATE_TEST_SUITE_P(WhatChangesTheMapUnderThePointer, TipHideTest, testing::Range<size_t>(0, 9));

TEST_F(TipTest, ACardOverTheSameNodeStaysAcrossALiveRelayoutAndNoneShowsOverAStaleLayout) {
    test::LiveHome live;
    state.showLive(live.tree);
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    const int64_t serial = canvas->layoutSerial();
    showCardOver(live.bigIso);
    int told = 0;
    auto connection = QObject::connect(canvas.get(), &MapCanvas::tipChanged, [&] { ++told; });
    canvas->refreshLive();
    executor.settle();
    EXPECT_GT(canvas->layoutSerial(), serial);
    ASSERT_TRUE(canvas->tip());
    EXPECT_EQ(canvas->tip()->name, "big.iso");
    EXPECT_EQ(told, 1);  // refreshed in place
    QObject::disconnect(connection);
    // The scan ends: until its index's layout comes, the old tiles take no hover.
    state.show(maker.tree(homeNodes()), "home");
    EXPECT_FALSE(canvas->tip());
    canvas->mouseMoved(QPointF(10, 10));
    EXPECT_FALSE(canvas->tipPending());
}

TEST_F(TipTest, ACardDueDuringAZoomIsNotShown) {
    showHome();
    canvas->mouseMoved(tileCentre(3));
    state.zoom(1);  // hides and cancels; the zoom runs
    ASSERT_TRUE(canvas->zooming());
    clock.now += tipDelay;
    canvas->showDueTip();
    EXPECT_FALSE(canvas->tip());
}

TEST(TipPlacement, TheCardKeepsInsideItsMargins) {
    struct Row {
        QPointF pointer;
        QSizeF card, bounds;
        QPointF expected;
    };
    const std::vector<Row> rows = {
        {{100, 100}, {200, 80}, {800, 600}, {96, 96}},        // right of and below the pointer
        {{700, 100}, {200, 80}, {800, 600}, {504, 96}},       // near the right edge: left of it
        {{100, 580}, {200, 80}, {800, 600}, {96, 504}},       // near the bottom: above it
        {{700, 580}, {200, 80}, {800, 600}, {504, 504}},      // both
        {{10, 10}, {200, 80}, {150, 600}, {-16, 6}},          // a view over 32 narrower: 16 left of it
        {{170, 10}, {200, 80}, {180, 600}, {-16, 6}},         // 20 narrower: still 16 left
        {{5, 5}, {200, 80}, {800, 600}, {1, 1}},
        {{790, 300}, {200, 80}, {800, 600}, {594, 296}},      // flipped, then within the right margin
    };
    for (const Row& row : rows) {
        const QRectF frame = placeTip(row.pointer, row.card, row.bounds);
        EXPECT_EQ(frame.topLeft(), row.expected) << row.pointer.x() << "," << row.pointer.y();
        EXPECT_EQ(frame.size(), row.card);
        EXPECT_GE(frame.left(), -tipMargin);
        EXPECT_GE(frame.top(), -tipMargin);
    }
}

// ---- Accessibility.

// What the canvas posted (type, the value a value change carried, and
// whether the event resolved to the canvas's group through QAccessible), and
// what Qt's update handler received.
struct Posted {
    QAccessible::Event type;
    QString value;
    bool toGroup;
    std::optional<uint32_t> tile;  // the node of the tile element it went to
};
std::vector<Posted> posted;
std::vector<QAccessible::Event> handled;
void recordHandled(QAccessibleEvent* event) {
    handled.push_back(event->type());
}

class AccessTest : public CanvasTest {
public:
    void SetUp() override {
        CanvasTest::SetUp();
        posted.clear();
        handled.clear();
        previous_ = QAccessible::installUpdateHandler(recordHandled);
        canvas->postAccessible = [this](QAccessibleEvent& event) {
            QString value;
            if (event.type() == QAccessible::ValueChanged)
                value = static_cast<QAccessibleValueChangeEvent&>(event).value().toString();
            std::optional<uint32_t> tile;
            QAccessibleInterface* target = event.accessibleInterface();
            if (target && target->role() == QAccessible::Button && !target->object())
                tile = static_cast<MapTileElement*>(target)->node();
            posted.push_back({event.type(), value, target == group(), tile});
            QAccessible::updateAccessibility(&event);
        };
    }
    void TearDown() override {
        // Qt calls the handler only while a platform bridge is active (not
        // on the offscreen platform); where it is, it saw what was posted.
        if (QAccessible::isActive()) {
            EXPECT_EQ(handled.size(), posted.size());
        }
        QAccessible::installUpdateHandler(previous_);
        CanvasTest::TearDown();
    }
    QAccessibleInterface* group() const { return QAccessible::queryAccessibleInterface(canvas.get()); }
    int count(QAccessible::Event type) const {
        int n = 0;
        for (const Posted& event : posted) {
            if (event.type != type) continue;
            EXPECT_TRUE(event.toGroup);
            ++n;
        }
        return n;
    }

private:
    QAccessible::UpdateHandler previous_ = nullptr;
};

TEST_F(AccessTest, TheCanvasIsAGroupOfPressableTiles) {
    QAccessibleInterface* map = group();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->role(), QAccessible::Grouping);
    EXPECT_EQ(map->text(QAccessible::Name), "Map");
    EXPECT_EQ(map->childCount(), 0);
    showHome();
    EXPECT_EQ(map->text(QAccessible::Name), "Map of home");
    EXPECT_EQ(map->text(QAccessible::Value), "Nothing selected");
    const MapLayout& layout = *canvas->layout();
    ASSERT_EQ(map->childCount(), int(std::min<size_t>(40, layout.tileRects.size())));
    bool sawPhoto = false;
    for (int i = 0; i < map->childCount(); ++i) {
        QAccessibleInterface* tile = map->child(i);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->parent(), map);
        EXPECT_EQ(map->indexOfChild(tile), i);
        EXPECT_EQ(tile->role(), QAccessible::Button);
        EXPECT_EQ(tile->text(QAccessible::Description), "tile");
        const auto* element = static_cast<MapTileElement*>(tile);
        // Its frame is its tile's, in logical pixels (scale 1 here, no host widget).
        const auto at = std::find(layout.tileNodes.begin(), layout.tileNodes.end(), element->node());
        ASSERT_NE(at, layout.tileNodes.end());
        const MapRect& r = layout.tileRects[size_t(at - layout.tileNodes.begin())];
        EXPECT_EQ(element->frame(), QRectF(r.x, r.y, r.w, r.h));
        if (element->node() == 3) {
            sawPhoto = true;
            EXPECT_EQ(tile->text(QAccessible::Name), "a.jpg, 4 KB, Media");  // the path is not spoken
            ASSERT_TRUE(tile->actionInterface());
            EXPECT_EQ(tile->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(state.selected(), std::vector<uint32_t>{3});
            EXPECT_EQ(map->text(QAccessible::Value), "Selected: a.jpg, 4 KB, Media");
            break;  // the press may have refreshed nothing, but stop reading the children here
        }
    }
    EXPECT_TRUE(sawPhoto);
    // A folder drawn as a frame is named alone.
    state.select(1u);
    ASSERT_TRUE(layout.frameOf(1));
    EXPECT_EQ(map->text(QAccessible::Value), "Selected: docs");
    state.zoom(1);
    EXPECT_EQ(map->text(QAccessible::Name), "Map of docs");
}

// A map that is not shown (the quick-wins page in its place) showed its
// tiles to assistive technology as on screen; they go with their map.
TEST_F(AccessTest, TilesAreShowingOnlyWhileTheirMapIs) {
    showHome();
    QAccessibleInterface* map = group();
    ASSERT_TRUE(map);
    ASSERT_GT(map->childCount(), 0);
    const auto showing = [&] {
        int shown = 0;
        for (int i = 0; i < map->childCount(); ++i) shown += !map->child(i)->state().invisible;
        return shown;
    };
    EXPECT_EQ(showing(), map->childCount());
    canvas->setVisible(false);
    EXPECT_TRUE(map->state().invisible);
    EXPECT_EQ(showing(), 0);
    canvas->setVisible(true);
    EXPECT_FALSE(map->state().invisible);
    EXPECT_EQ(showing(), map->childCount());
}

TEST_F(AccessTest, AThousandTilesGiveTheFortyLargestLargestFirst) {
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "many", NodeFlags::folder, 0, 0}};
    for (int i = 0; i < 1000; ++i) {
        nodes.push_back({0, "f" + std::to_string(i), NodeFlags::file, 0, 1000 + (i % 97) * 10});
    }
    canvas->setViewSize(QSizeF(1600, 1200), 1);
    state.show(maker.tree(nodes), "many");
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    const MapLayout& layout = *canvas->layout();
    ASSERT_GE(layout.tileRects.size(), 1000u);
    // Independently: every tile's area, sorted.
    std::vector<double> areas;
    for (const MapRect& r : layout.tileRects) areas.push_back(double(r.w) * r.h);
    std::sort(areas.rbegin(), areas.rend());
    QAccessibleInterface* map = group();
    ASSERT_EQ(map->childCount(), 40);
    for (int i = 0; i < 40; ++i) {
        const QRectF f = static_cast<MapTileElement*>(map->child(i))->frame();
        EXPECT_EQ(f.width() * f.height(), areas[size_t(i)]) << i;
    }
}

TEST_F(AccessTest, UnderAHighlightTilesSayLitOrDimmedLast) {
    showHome();
    state.toggleLight(MapSlot::media, "Media");
    executor.settle();
    QAccessibleInterface* map = group();
    int lit = 0, dimmed = 0;
    for (int i = 0; i < map->childCount(); ++i) {
        const QString name = map->child(i)->text(QAccessible::Name);
        const bool media = name.contains(", Media,");
        EXPECT_TRUE(name.endsWith(media ? ", lit" : ", dimmed")) << name.toStdString();
        (media ? lit : dimmed) += 1;
    }
    EXPECT_GT(lit, 0);
    EXPECT_GT(dimmed, 0);
    state.toggleLight(MapSlot::media, "Media");
    executor.settle();
    for (int i = 0; i < map->childCount(); ++i) {
        const QString name = map->child(i)->text(QAccessible::Name);
        EXPECT_FALSE(name.endsWith(", lit") || name.endsWith(", dimmed")) << name.toStdString();
    }
}

TEST_F(AccessTest, LabelRefreshesAnnounceANewLayoutAndArrowsAnnounceTheValue) {
    showHome();
    EXPECT_GE(count(QAccessible::ObjectReorder), 1);
    const QAccessible::Id first = QAccessible::uniqueId(group()->child(0));
    posted.clear();
    canvas->setViewSize(QSizeF(600, 300), 1);
    executor.settle();
    EXPECT_EQ(count(QAccessible::ObjectReorder), 1);
    // The old elements are gone; new ones are made when asked for.
    EXPECT_EQ(QAccessible::accessibleInterface(first), nullptr);
    ASSERT_GT(group()->childCount(), 0);
    // Arrows: one value change carrying the new value, also when nothing moved.
    state.select(3u);
    posted.clear();
    canvas->keyPressed(Qt::Key_Right, Qt::NoModifier);
    ASSERT_EQ(count(QAccessible::ValueChanged), 1);
    EXPECT_EQ(posted.back().value, group()->text(QAccessible::Value));
    EXPECT_NE(state.selection(), 3u);
    // Nothing selected: the largest tile is selected without a notification.
    state.select(std::nullopt);
    posted.clear();
    canvas->keyPressed(Qt::Key_Left, Qt::NoModifier);
    EXPECT_TRUE(state.selection());
    EXPECT_EQ(count(QAccessible::ValueChanged), 0);
}

// Moving the selection gave the selected tile neither the selected nor the
// focused state, and no focus event went out, so a screen reader could not
// follow it. As in an item view: the tile is selected, focused while the
// map has the keyboard, and each move posts the selection events of the
// tiles it leaves and reaches, then the focus.
TEST_F(AccessTest, TheSelectedTileIsSelectedAndFocusedAndMovesSayWhere) {
    showHome();
    QAccessibleInterface* map = group();
    const auto elementOf = [&](uint32_t node) -> QAccessibleInterface* {
        for (int i = 0; i < map->childCount(); ++i) {
            if (static_cast<MapTileElement*>(map->child(i))->node() == node) return map->child(i);
        }
        return nullptr;
    };
    const auto events = [&](QAccessible::Event type) {
        std::vector<uint32_t> tiles;
        for (const Posted& event : posted) {
            if (event.type == type && event.tile) tiles.push_back(*event.tile);
        }
        return tiles;
    };
    // Not focused: selected, not focused, and no focus event.
    state.select(3u);
    ASSERT_TRUE(elementOf(3));
    EXPECT_TRUE(elementOf(3)->state().selected);
    EXPECT_TRUE(elementOf(3)->state().selectable);
    EXPECT_FALSE(elementOf(3)->state().focused);
    EXPECT_EQ(events(QAccessible::Selection), std::vector<uint32_t>{3});
    EXPECT_TRUE(events(QAccessible::Focus).empty());
    EXPECT_EQ(map->focusChild(), nullptr);
    // The map takes the keyboard: the selected tile takes the focus.
    posted.clear();
    canvas->setFocused(true);
    EXPECT_TRUE(elementOf(3)->state().focused);
    EXPECT_EQ(events(QAccessible::Focus), std::vector<uint32_t>{3});
    EXPECT_EQ(map->focusChild(), elementOf(3));
    // An arrow: the old tile leaves the selection, the new one takes it and the focus.
    posted.clear();
    canvas->keyPressed(Qt::Key_Right, Qt::NoModifier);
    const uint32_t now = *state.selection();
    ASSERT_NE(now, 3u);
    EXPECT_EQ(events(QAccessible::Selection), (std::vector<uint32_t>{3, now}));
    EXPECT_EQ(events(QAccessible::Focus), std::vector<uint32_t>{now});
    EXPECT_FALSE(elementOf(3)->state().selected);
    EXPECT_FALSE(elementOf(3)->state().focused);
    EXPECT_TRUE(elementOf(now)->state().focused);
    for (int i = 0; i < map->childCount(); ++i) {
        EXPECT_EQ(map->child(i)->state().focused, map->child(i) == elementOf(now)) << i;
    }
    // Away from the map: no tile holds the focus.
    canvas->setFocused(false);
    EXPECT_FALSE(elementOf(now)->state().focused);
    EXPECT_TRUE(elementOf(now)->state().selected);
}

// The selected tile has its element even when it is not among the forty
// largest: it is the one that holds the focus.
TEST_F(AccessTest, ASmallSelectedTileHasItsElementToo) {
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "many", NodeFlags::folder, 0, 0}};
    for (int i = 0; i < 200; ++i) nodes.push_back({0, "f" + std::to_string(i), NodeFlags::file, 0, 100000 - i * 400});
    canvas->setViewSize(QSizeF(1600, 1200), 1);
    state.show(maker.tree(nodes), "many");
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    QAccessibleInterface* map = group();
    ASSERT_EQ(map->childCount(), 40);
    const uint32_t small = 200;  // the smallest file
    ASSERT_TRUE(canvas->layout()->frameOf(small));
    canvas->setFocused(true);
    posted.clear();
    state.select(small);
    ASSERT_EQ(map->childCount(), 41);
    QAccessibleInterface* focus = map->focusChild();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(static_cast<MapTileElement*>(focus)->node(), small);
    EXPECT_TRUE(focus->state().focused);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().type, QAccessible::Focus);
    EXPECT_EQ(posted.back().tile, std::optional<uint32_t>(small));
}

// A folder drawn as a frame has no tile of its own, only the tile of its
// smaller items, which names the folder as where they lie. Chosen, the
// folder is what takes the focus and the value, not its smaller items.
TEST_F(AccessTest, AChosenFolderNotItsSmallerItemsHoldsTheFocus) {
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "home", NodeFlags::folder, 0, 0},
                                       {0, "Downloads", NodeFlags::folder, 0, 0},
                                       {1, "big.iso", NodeFlags::file, 0, 4'000'000},
                                       {0, "film.mkv", NodeFlags::file, 2, 3'000'000}};
    for (int i = 0; i < 6; ++i) nodes.push_back({1, "t" + std::to_string(i), NodeFlags::file, 3, 40});
    canvas->setViewSize(QSizeF(800, 600), 1);
    state.show(maker.tree(nodes), "home");
    executor.settle();
    const MapLayout* layout = canvas->layout();
    ASSERT_TRUE(layout);
    const uint32_t downloads = 1;
    bool gathered = false;
    for (size_t i = 0; i < layout->tileNodes.size(); ++i)
        gathered = gathered || (layout->tileNodes[i] == downloads && layout->tileSlots[i] == uint8_t(MapSlot::smallItems));
    ASSERT_TRUE(gathered) << "Downloads has a tile of smaller items";
    ASSERT_NE(std::find(layout->folderNodes.begin(), layout->folderNodes.end(), downloads), layout->folderNodes.end());

    QAccessibleInterface* map = group();
    state.select(downloads);
    canvas->setFocused(true);
    QAccessibleInterface* focus = map->focusChild();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(static_cast<MapTileElement*>(focus)->node(), downloads);
    EXPECT_EQ(focus->text(QAccessible::Name), "Downloads");
    EXPECT_TRUE(focus->state().focused);
    EXPECT_EQ(map->text(QAccessible::Value), "Selected: Downloads");
    int chosen = 0;
    for (int i = 0; i < map->childCount(); ++i) {
        chosen += map->child(i)->state().selected;
        if (map->child(i)->text(QAccessible::Name).startsWith("Smaller items")) {
            EXPECT_FALSE(map->child(i)->state().focused);
        }
    }
    EXPECT_EQ(chosen, 1) << "one element stands for the chosen folder";
}

TEST_F(AccessTest, APressWhoseCanvasIsGoneOrWhoseLayoutWasReplacedFails) {
    showHome();
    // An element a client still holds after the canvas refreshed or went.
    MapTileElement element(canvas.get(), 3, "a.jpg", QRectF(0, 0, 10, 10), canvas->layoutSerial());
    EXPECT_TRUE(element.press());
    EXPECT_EQ(state.selection(), 3u);
    state.select(std::nullopt);
    // New content on its way: the old layout takes no press.
    auto nodes = homeNodes();
    nodes[10].size = 50000;
    state.show(maker.tree(nodes), "home");
    EXPECT_FALSE(element.press());
    executor.settle();
    EXPECT_FALSE(element.press());  // node 3 of the new content is not what the element named
    EXPECT_FALSE(state.selection());
    // The stale layout's elements went with it.
    ASSERT_TRUE(canvas->layout());
    canvas.reset();
    EXPECT_FALSE(element.press());
    EXPECT_FALSE(element.isValid());
    EXPECT_TRUE(element.actionNames().isEmpty());
    EXPECT_TRUE(element.state().invalid);
    EXPECT_FALSE(state.selection());
}

TEST_F(AccessTest, AStaleLayoutOffersNoElements) {
    showHome();
    ASSERT_GT(group()->childCount(), 0);
    state.show(maker.tree(homeNodes()), "home");  // its layout has not come yet
    EXPECT_EQ(group()->childCount(), 0);
    executor.settle();
    EXPECT_GT(group()->childCount(), 0);
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

TEST(MapTipViewTest, TheCardIsAsWideAsItsTextWithinItsLimitsAndShortensThePathInTheMiddle) {
    MapTipView card;
    EXPECT_TRUE(card.testAttribute(Qt::WA_TransparentForMouseEvents));
    const MapTipInfo shortInfo{"a.jpg", "4 KB · Media", ""};
    const QString longPath = "/data/home/" + QString("very long folder name/").repeated(12) + "a.jpg";
    const MapTipInfo longInfo{"a.jpg", "4 KB · Media", longPath};
    struct Row {
        MapTipInfo info;
        double widest, narrowest;
        int width;  // of the card, without its margins
        int lines;
    };
    const std::vector<Row> rows = {
        {shortInfo, 150, 150, 150, 2},  // narrowest = widest: exactly that wide
        {shortInfo, 380, 180, 180, 2},  // short text: the narrowest
        {longInfo, 380, 180, 380, 3},   // long text: the widest
    };
    for (const Row& row : rows) {
        card.set(row.info, row.widest, row.narrowest);
        EXPECT_EQ(card.sizeHint().width(), row.width + 2 * int(tipMargin)) << row.widest;
        EXPECT_EQ(card.lines().size(), row.lines);
    }
    const QString path = card.lines().at(2);
    EXPECT_NE(path, longPath);
    EXPECT_TRUE(path.startsWith("/data/home/")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("/a.jpg")) << path.toStdString();
    EXPECT_TRUE(path.contains(QStringLiteral("…")));
    // A path line makes the card taller.
    card.set(shortInfo, 380, 180);
    const int twoLines = card.sizeHint().height();
    card.set(longInfo, 380, 180);
    EXPECT_GT(card.sizeHint().height(), twoLines);
}

}  // namespace
}  // namespace varnel
