// Where the keyboard is after the user's actions in a scan window, driven by
// real keys and clicks: Escape from a search leaves it in the list of the
// view that comes back, on its chosen row; Return on a folder found shows
// it in the outline with the keyboard on its row; after a delete or a move
// to the Trash in the outline the row that stands in its place is chosen
// (the next one, the previous one at the end, the ones left after a partial
// move), so that the keys go on from there; when a search's last match
// goes, the search field takes the keyboard.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QtTest/QTest>

#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Settings/Acknowledgements.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "tests/Varnel/Windows/HomeWindow.h"

namespace varnel::keyboardplacetests {

using test::HomeWindow;
using test::WindowFixture;
using Nodes = std::vector<uint32_t>;

const std::vector<test::TreeFile> workFiles{
    {"Work/alpha.bin", 400'000}, {"Work/beta.bin", 300'000}, {"Work/gamma.bin", 200'000}, {"notes.txt", 1000}};

OutlineView& outlineOf(const HomeWindow& w) { return *w.window->findChild<OutlineView*>(); }

// The node of the current row of a list that has the keyboard; none when
// the keyboard is elsewhere or it has no current row.
std::optional<uint32_t> currentIn(const HomeWindow& w, QAbstractItemView* list,
                                  uint32_t (*nodeOf)(const QAbstractItemView&, const QModelIndex&)) {
    if (!list || w.window->focusWidget() != list || !list->currentIndex().isValid()) return std::nullopt;
    return nodeOf(*list, list->currentIndex());
}
uint32_t outlineNode(const QAbstractItemView&, const QModelIndex& row) { return OutlineController::nodeOf(row); }
uint32_t foundNode(const QAbstractItemView& list, const QModelIndex& row) {
    return static_cast<const FoundTable&>(list).rows().nodeAt(row.row());
}

// A click on a node's row in the outline.
void clickOutline(const HomeWindow& w, uint32_t node, Qt::KeyboardModifiers modifiers = {}) {
    w.activate();
    OutlineTable& table = outlineOf(w).table();
    const QModelIndex row = outlineOf(w).controller().indexOf(node);
    ASSERT_TRUE(row.isValid());
    table.scrollTo(row);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, table.visualRect(row).center());
}

// Ctrl+F, then `text` typed into the search field; whether results came.
bool searched(const HomeWindow& w, const char* text) {
    w.press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.window->toolbar()->searchField(), text);
    return test::settle([&] { return w.model().find().results() && !w.model().find().results()->rows.empty(); });
}

// Escape in the search field brings back the view the search was typed in
// and puts the keyboard in its list, on the row chosen there: Up and Down
// go on from it, a letter starts no new search.
TEST(KeyboardPlace, EscapeFromASearchLeavesTheKeyboardInTheListItReturnsTo) {
    for (const ExploreView from : {ExploreView::mapAndOutline, ExploreView::largestFiles}) {
        SCOPED_TRACE(int(from));
        WindowFixture f;
        HomeWindow w(f, workFiles);
        ASSERT_TRUE(w.scanned);
        const uint32_t beta = *w.node("Work/beta.bin");
        QAbstractItemView* list = nullptr;
        auto nodeOf = &outlineNode;
        if (from == ExploreView::mapAndOutline) {
            clickOutline(w, *w.node("Work"));
            w.press(Qt::Key_Return);  // into Work
            ASSERT_TRUE(test::settle([&] { return outlineOf(w).controller().indexOf(beta).isValid(); }));
            clickOutline(w, beta);
            list = &outlineOf(w).table();
        } else {
            w.press(Qt::Key_2, Qt::ControlModifier);
            ASSERT_TRUE(test::settle([&] {
                FindPane* pane = w.view().findPane();
                return pane && pane->largestTable() && w.window->focusWidget() == pane->largestTable();
            }));
            w.press(Qt::Key_Down);  // from alpha, the largest, to beta
            list = w.view().findPane()->largestTable();
            nodeOf = &foundNode;
        }
        ASSERT_TRUE(test::settle([&] { return w.model().map().selected() == Nodes{beta}; }));

        ASSERT_TRUE(searched(w, "a"));
        ASSERT_EQ(w.window->focusWidget(), w.window->toolbar()->searchField());
        w.press(Qt::Key_Escape);
        EXPECT_EQ(w.model().find().explore(), from);
        EXPECT_EQ(w.model().map().selected(), Nodes{beta});
        if (from == ExploreView::largestFiles) list = w.view().findPane()->largestTable();
        ASSERT_TRUE(test::settle([&] { return currentIn(w, list, nodeOf) == beta; }))
            << "the keyboard is in " << (w.window->focusWidget() ? w.window->focusWidget()->objectName().toStdString() : "nothing");
        w.shoot(QStringLiteral("escape-from-search-") +
                (from == ExploreView::mapAndOutline ? QStringLiteral("outline") : QStringLiteral("largest")));
        w.press(Qt::Key_Up);
        EXPECT_NE(w.model().map().selected(), Nodes{beta}) << "Up goes on from the chosen row";
        EXPECT_TRUE(w.model().find().text().isEmpty());
    }
}

// Return on a folder found shows it in Map & Outline with the keyboard in
// the outline on its row: Right opens it, Down goes into it.
TEST(KeyboardPlace, ReturnOnAFolderFoundLeavesTheKeyboardOnItsRowInTheOutline) {
    WindowFixture f;
    HomeWindow w(f, workFiles);
    ASSERT_TRUE(w.scanned);
    const uint32_t work = *w.node("Work");
    ASSERT_TRUE(searched(w, "Work"));
    w.press(Qt::Key_Return);
    ASSERT_TRUE(test::settle([&] {
        FindPane* pane = w.view().findPane();
        return pane && pane->table() && w.window->focusWidget() == pane->table();
    }));
    ASSERT_EQ(w.model().map().selected(), Nodes{work});
    w.press(Qt::Key_Return);
    EXPECT_EQ(w.model().find().explore(), ExploreView::mapAndOutline);
    EXPECT_FALSE(w.view().findPane());
    OutlineTable& table = outlineOf(w).table();
    ASSERT_TRUE(test::settle([&] { return currentIn(w, &table, &outlineNode) == work; }))
        << "the keyboard is in " << (w.window->focusWidget() ? w.window->focusWidget()->objectName().toStdString() : "nothing");
    w.shoot(QStringLiteral("return-on-found-folder"));
    w.press(Qt::Key_Right);
    EXPECT_TRUE(table.isExpanded(table.currentIndex()));
    w.press(Qt::Key_Down);
    EXPECT_EQ(w.model().map().selected(), Nodes{*w.node("Work/alpha.bin")}) << "the largest inside it";
}

// After a move to the Trash in the outline the row in the moved one's
// place is chosen, in the map too, and the keys go on from it: the next
// row, the previous one at the end, or the rows a partial move left.
TEST(KeyboardPlace, AfterAMoveInTheOutlineTheRowInItsPlaceIsChosen) {
    struct Case {
        const char* name;
        std::vector<const char*> chosen;  // clicked, then Ctrl+clicked
        const char* refused;              // replaced on the disk before the move, so it stays
        const char* then;                 // chosen after the move
        const char* up;                   // chosen after Up, none when Up goes nowhere new
    };
    const std::vector<Case> cases{
        {"a middle row", {"Work/beta.bin"}, nullptr, "Work/gamma.bin", "Work/alpha.bin"},
        {"the last row", {"Work/gamma.bin"}, nullptr, "Work/beta.bin", "Work/alpha.bin"},
        // The primary choice moves, the other stays.
        {"a partial move", {"Work/beta.bin", "Work/alpha.bin"}, "Work/beta.bin", "Work/beta.bin", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        HomeWindow w(f, workFiles);
        ASSERT_TRUE(w.scanned);
        clickOutline(w, *w.node("Work"));
        w.press(Qt::Key_Return);  // into Work
        ASSERT_TRUE(test::settle([&] { return outlineOf(w).controller().indexOf(*w.node("Work/beta.bin")).isValid(); }));
        for (size_t i = 0; i < c.chosen.size(); ++i)
            clickOutline(w, *w.node(c.chosen[i]), i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        ASSERT_EQ(w.model().map().selected().size(), c.chosen.size());
        w.press(Qt::Key_Delete);
        ASSERT_TRUE(test::settle([&] { return w.model().deletes().plan().has_value(); }));
        if (c.refused) {
            // Another file by that name: not the one chosen, so it stays.
            const std::string path = w.home + "/" + c.refused;
            ASSERT_EQ(::unlink(path.c_str()), 0);
            test::makeFile(path, 300'000);
        }
        w.model().deletes().confirm();
        ASSERT_TRUE(test::settle([&] { return w.model().deletes().status() && !w.model().deletes().working(); }));
        const uint32_t then = *w.node(c.then);
        ASSERT_TRUE(test::settle([&] { return w.model().map().selected() == Nodes{then}; }))
            << testing::PrintToString(w.model().map().selected());
        OutlineTable& table = outlineOf(w).table();
        ASSERT_TRUE(test::settle([&] { return currentIn(w, &table, &outlineNode) == then; }))
            << "the keyboard is in "
            << (w.window->focusWidget() ? w.window->focusWidget()->objectName().toStdString() : "nothing")
            << ", the outline's current row is "
            << (table.currentIndex().isValid() ? std::to_string(outlineNode(table, table.currentIndex())) : "none");
        w.shoot(QStringLiteral("outline-after-move-") + QString::fromLatin1(c.name).replace(' ', '-'));
        if (c.up) {
            w.press(Qt::Key_Up);
            EXPECT_EQ(w.model().map().selected(), Nodes{*w.node(c.up)}) << "not the first row";
        }
    }
}

// When a search's last match goes, its list goes with the keyboard in it:
// the search field takes the keyboard, a stop with a name, not a filler.
TEST(KeyboardPlace, WhenTheLastMatchGoesTheSearchFieldTakesTheKeyboard) {
    WindowFixture f;
    HomeWindow w(f, workFiles);
    ASSERT_TRUE(w.scanned);
    ASSERT_TRUE(searched(w, "gamma"));
    w.press(Qt::Key_Return);
    ASSERT_TRUE(test::settle([&] {
        FindPane* pane = w.view().findPane();
        return pane && pane->table() && w.window->focusWidget() == pane->table();
    }));
    w.press(Qt::Key_Delete);
    ASSERT_TRUE(test::settle([&] { return w.model().deletes().plan().has_value(); }));
    w.model().deletes().confirm();
    ASSERT_TRUE(test::settle([&] {
        return w.model().deletes().status() && !w.model().deletes().working() && w.model().find().results() &&
               w.model().find().results()->rows.empty();
    }));
    ASSERT_TRUE(test::settle([&] { return w.window->focusWidget() == w.window->toolbar()->searchField(); }))
        << "the keyboard is in " << (w.window->focusWidget() ? w.window->focusWidget()->metaObject()->className() : "nothing");
    QAccessibleInterface* focus = QAccessible::queryAccessibleInterface(w.window->focusWidget());
    ASSERT_TRUE(focus);
    EXPECT_FALSE(focus->text(QAccessible::Name).isEmpty());
    w.shoot(QStringLiteral("search-after-last-match"));
}

// What assistive technology reads for the keyboard focus in `window`: the
// focus widget's element, or the element inside it that has the focus (a
// list's current cell, the map's chosen tile).
QString focusName(QWidget& window) {
    QWidget* focus = window.focusWidget();
    QAccessibleInterface* element = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    if (!element) return {};
    if (QAccessibleInterface* inner = element->focusChild()) element = inner;
    return element->text(QAccessible::Name);
}

// Tab through `window` from where the keyboard is until it comes back;
// every stop it meets, as "class / object name" with what it is called.
std::vector<std::pair<std::string, QString>> tabStops(QWidget& window) {
    std::vector<std::pair<std::string, QString>> stops;
    QWidget* first = window.focusWidget();
    for (int press = 0; press < 80; ++press) {
        QWidget* focus = window.focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_Tab);
        focus = window.focusWidget();
        if (!focus) break;
        const std::string stop = std::string(focus->metaObject()->className()) + " / " + focus->objectName().toStdString();
        stops.emplace_back(stop, focusName(window));
        // What fills a scrolling area stands where the keyboard is too.
        auto* area = qobject_cast<QAbstractScrollArea*>(focus);
        if (area && !qobject_cast<QAbstractItemView*>(focus)) {
            stops.emplace_back(stop + " viewport", area->viewport()->accessibleName());
            if (auto* scroll = qobject_cast<QScrollArea*>(focus); scroll && scroll->widget())
                stops.emplace_back(stop + " content", scroll->widget()->accessibleName());
        }
        if (focus == first) break;
    }
    return stops;
}

// Every stop Tab reaches in each view of a scan window has a name, and so
// has what fills a scrolling one (the inspector, its path); so have the
// stops of About Varnel (its acknowledgements).
TEST(KeyboardPlace, EveryTabStopInEachViewHasAName) {
    WindowFixture f;
    HomeWindow w(f, workFiles);
    ASSERT_TRUE(w.scanned);
    w.model().map().select(*w.node("Work"));
    struct View {
        const char* name;
        std::function<void()> show;
    };
    const std::vector<View> views{
        {"map and outline", [&] { w.press(Qt::Key_1, Qt::ControlModifier); }},
        {"largest files", [&] { w.press(Qt::Key_2, Qt::ControlModifier); }},
        {"quick wins", [&] { w.press(Qt::Key_3, Qt::ControlModifier); }},
        {"unused apps", [&] { w.press(Qt::Key_4, Qt::ControlModifier); }},
        {"a search", [&] { searched(w, "a"); }},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        view.show();
        QCoreApplication::processEvents();
        const auto stops = tabStops(*w.window);
        EXPECT_GT(stops.size(), 3u);
        for (const auto& [stop, name] : stops) EXPECT_FALSE(name.isEmpty()) << stop;
    }
    // About Varnel: its acknowledgements, named.
    Acknowledgements::showAboutPanel();
    QWidget* about = nullptr;
    ASSERT_TRUE(test::settle([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("about") && top->isVisible()) about = top;
        return about != nullptr;
    }));
    about->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    const auto stops = tabStops(*about);
    EXPECT_FALSE(stops.empty());
    for (const auto& [stop, name] : stops) EXPECT_FALSE(name.isEmpty()) << stop;
    about->close();
}

}  // namespace varnel::keyboardplacetests
