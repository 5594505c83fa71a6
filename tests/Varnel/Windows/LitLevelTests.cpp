// A list that lights items brings the map to the level that holds them: the
// largest files and the matches of a search, chosen by a click and by keys
// while the map is zoomed into a folder that holds none of them, show on the
// map at once; a row chosen in the list that lies out of the map's sight
// takes the map out to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "VarnelCore/Map/MapLight.h"
#include "WindowFixture.h"

namespace varnel::lit_level_tests {

using test::WindowFixture;

struct Lit {
    WindowFixture f;
    std::string root;
    std::unique_ptr<ScanWindow> window;

    Lit() {
        f.store->holding = false;
        root = test::makeTree(f.trees, f.volumes, "Lit",
                              {{"deep/inner/x.bin", 1'000}, {"deep/inner/y.bin", 900}, {"big/a.bin", 500'000},
                               {"big/b.bin", 400'000}, {"other/c.bin", 300'000}, {"tiny.txt", 10}});
        f.volumes.folders.insert(root);
        window = f.window(WindowFixture::keyOf(root));
        window->resize(1280, 900);
        EXPECT_TRUE(f.scanned(*window));
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
    }
    ~Lit() { window.reset(); }
    ScanModel& model() const { return *window->model(); }
    MapState& map() const { return model().map(); }
    uint32_t node(const std::string& path) const { return *model().open()->index->nodeAtPath(root + "/" + path); }
    // The map zoomed into deep/inner, which holds none of the big files.
    void zoomIn() const {
        map().zoom(node("deep/inner"));
        ASSERT_EQ(map().path(), (std::vector<uint32_t>{0, node("deep"), node("deep/inner")}));
    }
    // Every found item of the light lies in the folder the map shows.
    bool litInSight() const {
        const auto& light = map().light();
        if (!light || light->found().empty() || map().path().empty()) return false;
        for (uint32_t found : light->found()) {
            bool inside = false;
            for (std::optional<uint32_t> at = found; at && !inside; at = map().parent(*at))
                inside = *at == map().path().back();
            if (!inside) return false;
        }
        return true;
    }
    void click(QWidget* widget) const {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(test::settle([&] { return widget->isVisible(); }));
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
};

TEST(LitLevel, TheLargestFilesShowOnTheMapAndTheMapFollowsTheChosenRow) {
    Lit s;
    s.zoomIn();
    s.click(s.window->findChild<QWidget*>(QStringLiteral("explore Largest Files")));
    ASSERT_TRUE(test::settle([&] { return s.map().lightCaption() == "The 10 largest are lit"; }));
    ASSERT_TRUE(test::settle([&] { return s.litInSight(); })) << "lit items out of sight";
    EXPECT_EQ(s.map().path(), std::vector<uint32_t>{0}) << "the level that holds them all";

    // Zoomed in again, a row of the list out of sight: the map goes out to it.
    s.zoomIn();
    FoundTable* table = nullptr;
    ASSERT_TRUE(test::settle([&] {
        FindPane* pane = s.window->findChild<ScanView*>()->findPane();
        table = pane ? pane->table() : nullptr;
        return table && table->rows().rowOf(s.node("big/a.bin"));
    }));
    const QModelIndex row = table->rows().index(*table->rows().rowOf(s.node("big/a.bin")), 0);
    table->scrollTo(row);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(row).center());
    ASSERT_EQ(s.map().selected(), std::vector<uint32_t>{s.node("big/a.bin")});
    EXPECT_EQ(s.map().path(), std::vector<uint32_t>{0}) << "the chosen row in sight";
}

TEST(LitLevel, TheMatchesOfASearchShowOnTheMap) {
    Lit s;
    s.zoomIn();
    QTest::keyClick(s.window->focusWidget() ? s.window->focusWidget() : s.window.get(), Qt::Key_F,
                    Qt::ControlModifier);
    QTest::keyClicks(s.window->toolbar()->searchField(), "a.bin");
    ASSERT_TRUE(test::settle([&] { return s.map().lightCaption() == FindModel::searchCaption().toStdString(); }));
    ASSERT_TRUE(test::settle([&] { return s.litInSight(); })) << "lit items out of sight";
    // The nearest folder above the one match.
    EXPECT_EQ(s.map().path(), (std::vector<uint32_t>{0, s.node("big")}));
}

}  // namespace varnel::lit_level_tests
