// A scan window by the keyboard alone, each key pressed where the keyboard
// is: Tab goes through the window as it reads (the toolbar, the sidebar, the
// map and the outline or the find pane, the inspector) and every stop it
// reaches has a name to read out; F5 rescans as Ctrl+R does; Down in the
// search field moves into the results; Escape from a search goes back to
// the view it was typed in, with the inspector on what that view has chosen.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Windows/WindowFixture.h"

namespace varnel::window_keys_tests {

const std::vector<test::TreeFile> files{
    {"alpha.bin", 400'000}, {"beta.txt", 300'000}, {"docs/gamma.txt", 200'000}, {"docs/delta.jpg", 50'000}};

// A saved scan of `files`, open in its window, shown and active.
struct KeyWindow {
    test::WindowFixture f;
    std::string root;
    std::unique_ptr<ScanWindow> window;

    KeyWindow() {
        f.store->holding = false;
        root = test::makeTree(f.trees, f.volumes, "Keys", files);
        f.volumes.folders.insert(root);
        f.save(root);
        window = f.window(test::WindowFixture::keyOf(root));
        window->resize(1280, 800);
        window->show();
        EXPECT_TRUE(test::settle([&] { return model().open().has_value(); }));
        test::WindowFixture::drain();
        activate();
    }
    bool active() const { return QApplication::activeWindow() == window.get(); }
    void activate() const {
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
    }
    ScanModel& model() const { return *window->model(); }
    FindModel& find() const { return model().find(); }
    MapState& map() const { return model().map(); }
    ScanView& view() const { return *window->findChild<ScanView*>(); }
    uint32_t node(const std::string& path) const { return *model().open()->index->nodeAtPath(root + "/" + path); }
    QWidget* focus() const { return window->focusWidget(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const {
        activate();
        QTest::keyClick(focus() ? focus() : window.get(), key, modifiers);
    }
    FoundTable* table() const { return view().findPane() ? view().findPane()->table() : nullptr; }
    // The name the inspector gives what it describes.
    QString described() const {
        InspectorView* inspector = view().inspector();
        if (!inspector) return {};
        inspector->refresh();
        return inspector->description().name;
    }
};

// The part of the window a widget is in, in reading order.
enum class Part { toolbar, sidebar, centre, inspector, other };

Part partOf(const KeyWindow& w, const QWidget* widget) {
    const auto in = [&](const QWidget* part) { return part && (part == widget || part->isAncestorOf(widget)); };
    if (in(w.window->toolbar())) return Part::toolbar;
    if (in(w.view().sidebar())) return Part::sidebar;
    if (in(w.view().centre())) return Part::centre;
    if (in(w.view().inspector())) return Part::inspector;
    return Part::other;
}

// What assistive technology reads for a widget.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The stops Tab reaches from the toolbar's first, once round the window.
std::vector<QWidget*> tabRound(const KeyWindow& w) {
    std::vector<QWidget*> stops;
    QWidget* first = w.window->toolbar()->findChild<QAbstractButton*>(QStringLiteral("back to disks"));
    if (!first) return stops;
    first->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 60 && w.focus(); ++i) {
        stops.push_back(w.focus());
        w.press(Qt::Key_Tab);
        if (w.focus() == first) break;
    }
    return stops;
}

TEST(WindowKeys, TabGoesThroughTheWindowAsItReadsAndEveryStopHasAName) {
    KeyWindow w;
    if (!w.active()) GTEST_SKIP() << "this platform makes no window active";
    // With the outline, then with the find pane over it: a search's
    // results, the largest files, the unused apps.
    for (const char* state : {"map and outline", "searching", "largest files", "unused apps"}) {
        SCOPED_TRACE(state);
        const bool searching = state == std::string("searching");
        if (searching) {
            w.press(Qt::Key_F, Qt::ControlModifier);
            QTest::keyClicks(w.window->toolbar()->searchField(), "a");
            ASSERT_TRUE(test::settle([&] { return w.table() && w.table()->rows().rowOf(w.node("alpha.bin")); }));
        } else if (state == std::string("largest files")) {
            w.press(Qt::Key_2, Qt::ControlModifier);
            ASSERT_TRUE(test::settle([&] { return w.table() && w.table()->rows().rowOf(w.node("alpha.bin")); }));
        } else if (state == std::string("unused apps")) {
            w.press(Qt::Key_4, Qt::ControlModifier);
            ASSERT_TRUE(test::settle([&] { return w.view().findPane() != nullptr; }));
        }
        const std::vector<QWidget*> stops = tabRound(w);
        ASSERT_GE(stops.size(), 6u);
        EXPECT_EQ(w.focus(), stops.front()) << "Tab came round to the toolbar";
        std::vector<Part> parts;
        for (QWidget* stop : stops) {
            const Part part = partOf(w, stop);
            if (parts.empty() || parts.back() != part) parts.push_back(part);
            EXPECT_FALSE(spokenName(stop).isEmpty())
                << stop->metaObject()->className() << " \"" << stop->objectName().toStdString() << "\" has no name";
        }
        EXPECT_EQ(parts, (std::vector<Part>{Part::toolbar, Part::sidebar, Part::centre, Part::inspector}));
        if (searching) {
            const bool results = std::find(stops.begin(), stops.end(), w.table()) != stops.end();
            EXPECT_TRUE(results) << "the results are a stop";
        }
    }
}

TEST(WindowKeys, F5RescansAsControlRDoes) {
    KeyWindow w;
    if (!w.active()) GTEST_SKIP() << "this platform makes no window active";
    QSignalSpy running(&w.model(), &ScanModel::runningChanged);
    const std::string before = w.model().open()->saved.id;
    w.press(Qt::Key_F5);
    EXPECT_GE(running.count(), 1) << "no rescan began";
    ASSERT_TRUE(test::settle([&] { return !w.model().running() && w.model().open(); }));
    EXPECT_EQ(w.model().open()->saved.id, before) << "the same scan, made again";
}

TEST(WindowKeys, DownInTheSearchFieldMovesIntoTheResults) {
    KeyWindow w;
    if (!w.active()) GTEST_SKIP() << "this platform makes no window active";
    QLineEdit* field = w.window->toolbar()->searchField();
    w.press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "gamma");
    ASSERT_TRUE(test::settle([&] { return w.table() && w.table()->rows().rowOf(w.node("docs/gamma.txt")); }));
    w.press(Qt::Key_Down);
    EXPECT_EQ(w.focus(), w.table()) << "the keyboard stayed in the field";
    EXPECT_EQ(w.table()->selectedNodes(), std::vector<uint32_t>{w.node("docs/gamma.txt")});
    EXPECT_EQ(w.map().selected(), std::vector<uint32_t>{w.node("docs/gamma.txt")});
    // Down in a field with no search is the field's own.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    field->setFocus();  // Escape ended the search and put the keyboard in the outline
    w.press(Qt::Key_Down);
    EXPECT_EQ(w.focus(), field);
}

// A search typed in Largest Files, one of its results chosen, then Escape
// (in the results, or in the field): Largest Files again, its chosen row
// what the map and the inspector hold. Typed in Map & Outline, Escape stays
// there with the result chosen.
TEST(WindowKeys, EscapeFromASearchGoesBackToTheViewItWasTypedIn) {
    KeyWindow w;
    if (!w.active()) GTEST_SKIP() << "this platform makes no window active";
    QLineEdit* field = w.window->toolbar()->searchField();
    for (const bool inField : {false, true}) {
        SCOPED_TRACE(inField ? "Escape in the field" : "Escape in the results");
        w.press(Qt::Key_2, Qt::ControlModifier);
        ASSERT_EQ(w.find().explore(), ExploreView::largestFiles);
        ASSERT_TRUE(test::settle([&] { return w.table() && w.table()->hasFocus() && !w.map().selected().empty(); }));
        const std::vector<uint32_t> chosen = w.map().selected();
        ASSERT_EQ(chosen, std::vector<uint32_t>{w.node("alpha.bin")});

        w.press(Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(field, "docs");
        ASSERT_TRUE(test::settle([&] { return w.table() && w.table()->rows().rowOf(w.node("docs")); }));
        EXPECT_EQ(w.find().explore(), ExploreView::mapAndOutline) << "typing is a search";
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(w.map().selected(), std::vector<uint32_t>{w.node("docs")});
        EXPECT_EQ(w.described(), "docs");
        if (inField) field->setFocus();
        w.press(Qt::Key_Escape);

        EXPECT_FALSE(w.find().isSearching());
        EXPECT_EQ(w.find().explore(), ExploreView::largestFiles);
        ASSERT_TRUE(test::settle([&] { return w.table() && w.view().findPane()->page() == FindPane::Page::largest; }));
        EXPECT_EQ(w.map().selected(), chosen);
        EXPECT_EQ(w.table()->selectedNodes(), chosen);
        EXPECT_EQ(w.described(), "alpha.bin");
        w.press(Qt::Key_1, Qt::ControlModifier);
    }
    // From Map & Outline: back there, the result still chosen.
    w.press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field, "gamma");
    ASSERT_TRUE(test::settle([&] { return w.table() && w.table()->rows().rowOf(w.node("docs/gamma.txt")); }));
    QTest::keyClick(field, Qt::Key_Return);
    w.press(Qt::Key_Escape);
    EXPECT_EQ(w.find().explore(), ExploreView::mapAndOutline);
    EXPECT_FALSE(w.view().findPane());
    EXPECT_EQ(w.map().selected(), std::vector<uint32_t>{w.node("docs/gamma.txt")});
    EXPECT_EQ(w.described(), "gamma.txt");
}

}  // namespace varnel::window_keys_tests
