// The explore commands on a real scan model: which entries are enabled in
// each state of the model, Ctrl+1 ending a search, the other views, Find…
// asking for the search field, the light toggles following the map's light
// and Stop Lighting; then the same keys in a scan window, and a search
// covering the outline with the find pane.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FindTexts.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Windows/ExploreCommands.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Workspace/InspectorView.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Windows/WindowFixture.h"

namespace explore_commands_tests {

using namespace varnel;

struct CommandsFixture : test::AppModelFixture {
    std::unique_ptr<ScanModel> model;
    ExploreCommands commands;

    // A scan model showing a saved scan of a small tree (b.jpg, docs/a.txt).
    CommandsFixture() {
        const std::string root = trees / "T";
        test::makeFolder(root);
        test::makeFolder(root + "/docs");
        test::makeFile(root + "/docs/a.txt", 5000);
        test::makeFile(root + "/b.jpg", 70000);
        volumes.existing.insert(root);
        auto [saved, index] =
            SavedScanStore(storeFolder / "scans").prepare(root, FullDiskAccess::granted, home.path(), false).run();
        app->refresh();
        model = std::make_unique<ScanModel>(*app, ScanWindowKey::of(ScanTarget::identify(root)),
                                            ScanModel::Services{store, &clock, home.path(), {}});
        commands.setModel(model.get());
        model->show(saved, index, false);
    }
    FindModel& find() const { return model->find(); }
    // Waits for the find model's job to publish.
    bool settled(const std::function<bool()>& done) const { return QTest::qWaitFor(done, 5000); }
};

std::vector<bool> enabled(const ExploreCommands& commands) {
    std::vector<bool> states{commands.find()->isEnabled()};
    for (ExploreView view :
         {ExploreView::mapAndOutline, ExploreView::largestFiles, ExploreView::cleanup, ExploreView::unusedApps})
        states.push_back(commands.view(view)->isEnabled());
    states.push_back(commands.lightMenu()->menuAction()->isEnabled());
    return states;
}

TEST(ExploreCommands, TitlesKeysAndWhenTheyAreEnabled) {
    ExploreCommands none;
    EXPECT_EQ(none.find()->text(), "Find\u2026");
    EXPECT_EQ(none.find()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QStringList views;
    for (QAction* action : none.viewActions()) views << (action->isSeparator() ? "-" : action->text());
    // "&&" shows one "&" and makes no mnemonic.
    EXPECT_EQ(views, (QStringList{"Map && Outline", "Largest Files", "Quick Wins", "Unused Apps", "Light a Kind", "-"}));
    for (const QString& view : views) EXPECT_TRUE(QKeySequence::mnemonic(view).isEmpty()) << view.toStdString();
    EXPECT_EQ(none.view(ExploreView::unusedApps)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_4));
    QStringList lights;
    for (QAction* action : none.lightMenu()->actions()) lights << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(lights,
              (QStringList{"Other", "Apps", "Media", "Documents", "Developer", "System", "-", "Stop Lighting"}));
    // No model: all off.
    EXPECT_EQ(enabled(none), std::vector<bool>(6, false));

    CommandsFixture f;
    // A finished scan: all of them.
    EXPECT_EQ(enabled(f.commands), std::vector<bool>(6, true));
    EXPECT_FALSE(f.commands.stopLighting()->isEnabled()) << "nothing lit";
    // The model goes: the commands forget it.
    f.model.reset();
    EXPECT_EQ(enabled(f.commands), std::vector<bool>(6, false));
}

TEST(ExploreCommands, MapAndOutlineEndsTheSearchAndTheViewsSwitch) {
    CommandsFixture f;
    f.find().setText("a");
    f.find().setKindFilter(Kind::documents);
    ASSERT_TRUE(f.find().isSearching());
    f.commands.view(ExploreView::mapAndOutline)->trigger();
    EXPECT_FALSE(f.find().isSearching());
    EXPECT_TRUE(f.find().text().isEmpty());
    EXPECT_FALSE(f.find().kindFilter());

    f.commands.view(ExploreView::largestFiles)->trigger();
    EXPECT_EQ(f.find().explore(), ExploreView::largestFiles);
    f.commands.view(ExploreView::cleanup)->trigger();
    EXPECT_EQ(f.find().explore(), ExploreView::cleanup);
    f.commands.view(ExploreView::unusedApps)->trigger();
    EXPECT_EQ(f.find().explore(), ExploreView::unusedApps);
    f.commands.view(ExploreView::mapAndOutline)->trigger();
    EXPECT_EQ(f.find().explore(), ExploreView::mapAndOutline);

    QSignalSpy focus(&f.find(), &FindModel::searchFocusRequestsChanged);
    f.commands.find()->trigger();
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(f.find().searchFocusRequests(), 1);
}

TEST(ExploreCommands, LightTogglesFollowTheMapsLight) {
    CommandsFixture f;
    QAction* media = f.commands.light(Kind::media);
    QAction* apps = f.commands.light(Kind::apps);
    media->trigger();
    ASSERT_TRUE(f.model->map().light());
    EXPECT_EQ(f.model->map().light()->slot(), MapSlot::media);
    EXPECT_EQ(f.model->map().lightCaption(), "Kind lit: Media \u00B7 Esc stops");
    EXPECT_TRUE(media->isChecked());
    EXPECT_TRUE(f.commands.stopLighting()->isEnabled());
    apps->trigger();
    EXPECT_EQ(f.model->map().light()->slot(), MapSlot::apps);
    EXPECT_FALSE(media->isChecked());
    EXPECT_TRUE(apps->isChecked());
    apps->trigger();
    EXPECT_FALSE(f.model->map().light());
    EXPECT_FALSE(apps->isChecked());

    // A search's light: no kind is on, and Stop Lighting removes it.
    f.find().setText("jpg");
    ASSERT_TRUE(f.settled([&] { return f.find().results() != nullptr; }));
    ASSERT_TRUE(f.model->map().light());
    for (Kind kind : allKinds) EXPECT_FALSE(f.commands.light(kind)->isChecked());
    EXPECT_TRUE(f.commands.stopLighting()->isEnabled());
    f.commands.stopLighting()->trigger();
    EXPECT_FALSE(f.model->map().light());
}

TEST(ExploreCommands, DisabledWhileAScanRuns) {
    CommandsFixture f;
    f.model->perform(ScanIntent::scan("T", 0));
    ASSERT_TRUE(f.model->running());
    EXPECT_EQ(enabled(f.commands), std::vector<bool>(6, false));
    f.commands.view(ExploreView::largestFiles)->trigger();
    EXPECT_EQ(f.find().explore(), ExploreView::mapAndOutline);
    f.store->gate(test::GatedStore::runCall, 0)->open();
    ASSERT_TRUE(f.settled([&] { return !f.model->running(); }));
}

TEST(ExploreCommands, AScanViewCoversTheOutlineWithTheFindPaneWhileSearching) {
    CommandsFixture f;
    ScanView view(*f.model);
    view.resize(1280, 760);
    EXPECT_FALSE(view.covered());
    EXPECT_FALSE(view.findPane());
    f.find().setText("jpg");
    EXPECT_TRUE(view.covered());
    ASSERT_TRUE(view.findPane());
    EXPECT_TRUE(view.outlinePane()->view()->covered());
    ASSERT_TRUE(f.settled([&] { return view.findPane()->table() != nullptr; }));
    // Submitting the search hands the keyboard to the results: the first row is selected.
    view.focusResults();
    ASSERT_EQ(f.model->map().selected().size(), 1u);
    EXPECT_EQ(f.model->map().name(f.model->map().selected().front()), "b.jpg");
    // The inspector offers the item's place in the outline while the pane covers it.
    ASSERT_TRUE(view.inspector());
    view.inspector()->refresh();
    auto* show = view.inspector()->findChild<QAbstractButton*>("show in outline");
    ASSERT_TRUE(show);
    show->click();
    EXPECT_FALSE(f.find().isSearching());
    EXPECT_FALSE(view.findPane());
    EXPECT_EQ(f.model->map().name(f.model->map().selected().front()), "b.jpg");
    view.inspector()->refresh();
    EXPECT_FALSE(view.inspector()->findChild<QAbstractButton*>("show in outline"));
    f.find().setText("jpg");
    f.find().clearSearch();
    EXPECT_FALSE(view.findPane());
    EXPECT_FALSE(view.outlinePane()->view()->covered());
    // Another view covers it too.
    f.find().setExplore(ExploreView::largestFiles);
    EXPECT_TRUE(view.findPane());
}

// The scan window of a small saved tree named `name`, its scan open, shown
// and active; null where the platform makes no window active.
std::unique_ptr<ScanWindow> activeWindow(test::WindowFixture& f, const std::string& name) {
    f.store->holding = false;
    const std::string root = f.tree(name);
    f.save(root);
    auto window = f.window(test::WindowFixture::keyOf(root));
    if (!test::settle([&] { return window->model()->open().has_value(); })) {
        ADD_FAILURE() << "the scan did not open";
        return nullptr;
    }
    window->show();
    QApplication::setActiveWindow(window.get());
    if (QApplication::activeWindow() != window.get()) return nullptr;
    return window;
}

TEST(ExploreCommands, TheirKeysAndTheSearchFieldWorkInTheScanWindow) {
    test::WindowFixture f;
    auto window = activeWindow(f, "Keys");
    if (!window) GTEST_SKIP() << "this platform makes no window active";
    FindModel& find = window->model()->find();
    QLineEdit* field = window->toolbar()->searchField();
    ASSERT_TRUE(window->exploreCommands());

    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "jpg");
    EXPECT_EQ(find.text(), "jpg");
    ASSERT_TRUE(test::settle([&] { return find.results() != nullptr; }));
    // Return hands the keyboard to the results, whose first row is selected.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(window->model()->map().selected().size(), 1u);
    EXPECT_EQ(window->model()->map().name(window->model()->map().selected().front()), "b.jpg");

    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(find.isSearching());
    EXPECT_TRUE(field->text().isEmpty()) << "the field follows the model";
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(find.explore(), ExploreView::largestFiles);
    // Escape in the field empties it.
    field->setFocus();
    QTest::keyClicks(field, "doc");
    EXPECT_EQ(find.explore(), ExploreView::mapAndOutline) << "typing is a search";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(find.text().isEmpty());
}


// One Escape in the search field ends the search, whatever made it one: the
// text and the filters go, the results go and the map is lit no more.
TEST(ExploreCommands, OneEscapeInTheSearchFieldEndsTheSearch) {
    test::WindowFixture f;
    auto window = activeWindow(f, "Escape");
    if (!window) GTEST_SKIP() << "this platform makes no window active";
    FindModel& find = window->model()->find();
    MapState& map = window->model()->map();
    QLineEdit* field = window->toolbar()->searchField();

    const struct {
        const char* typed;
        std::optional<Kind> kind;
        SearchFilters::ItemType type;
    } cases[] = {{"jpg", Kind::media, SearchFilters::ItemType::files},
                 {"a", std::nullopt, SearchFilters::ItemType::folders},
                 {"", Kind::documents, SearchFilters::ItemType::any},
                 {"txt", std::nullopt, SearchFilters::ItemType::any}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        find.setKindFilter(c.kind);
        find.setTypeFilter(c.type);
        QTest::keyClicks(field, c.typed);
        ASSERT_TRUE(find.isSearching());
        ASSERT_TRUE(test::settle([&] { return find.results() != nullptr && map.light() != nullptr; }));
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(find.isSearching());
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_FALSE(find.kindFilter());
        EXPECT_EQ(find.typeFilter(), SearchFilters::ItemType::any);
        EXPECT_FALSE(find.results());
        EXPECT_FALSE(map.light()) << "the map dims no more";
        EXPECT_FALSE(field->hasFocus()) << "the keyboard goes to the list that comes back";
    }
    // With no search, Escape in the field is the window's: nothing to end.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(find.isSearching());
}

// Typed one key at a time, a search shows each list once, when it comes,
// and the heading never pairs a list with a query it was not found for.
TEST(ExploreCommands, EachKeystrokeShowsItsListOnceWithTheQueryItWasFoundFor) {
    test::WindowFixture f;
    auto window = activeWindow(f, "Typed");
    if (!window) GTEST_SKIP() << "this platform makes no window active";
    FindModel& find = window->model()->find();
    QLineEdit* field = window->toolbar()->searchField();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(field->hasFocus());

    // The query each list was found for: the text when the list came (a
    // list of an older text is dropped before it comes).
    std::map<const FoundList*, QString> foundFor;
    FindPane* pane = nullptr;
    std::vector<const FoundList*> shown;
    QObject listening;  // goes before what it writes
    QObject::connect(&find, &FindModel::resultsChanged, &listening,
                     [&] { if (find.results()) foundFor[find.results().get()] = find.query(); });
    const auto headingFitsItsList = [&] {
        if (!pane || !find.results()) return;
        ASSERT_TRUE(foundFor.count(find.results().get()));
        EXPECT_EQ(pane->heading(), FindTexts::resultsHeading(find.results().get(), foundFor[find.results().get()]));
    };
    for (const char key : std::string("a.tx")) {
        SCOPED_TRACE(std::string(1, key));
        const FoundList* before = find.results().get();
        shown.clear();
        QTest::keyClick(field, key);
        if (!pane) {
            pane = window->findChild<FindPane*>();
            ASSERT_TRUE(pane);
            QObject::connect(pane, &FindPane::resultsShown, &listening,
                             [&] { shown.push_back(find.results().get()); });
            // After the pane's own answer to the edit.
            QObject::connect(&find, &FindModel::textChanged, &listening, headingFitsItsList);
        }
        // Its list has come, and the timing line after it.
        ASSERT_TRUE(test::settle([&] { return find.results().get() != before && find.searchReport().has_value(); }));
        headingFitsItsList();
        EXPECT_EQ(shown, std::vector<const FoundList*>{find.results().get()}) << "shown once, with its own rows";
        EXPECT_EQ(pane->heading(), FindTexts::resultsHeading(find.results().get(), find.query()));
    }
}

}  // namespace explore_commands_tests
