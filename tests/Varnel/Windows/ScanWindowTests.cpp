// The scan window over scan models whose store calls wait at gates: which
// content shows in each state, the close block, the way back to the disks
// (the stop-and-go-back wait driven step by step), the administrator-rescan
// question, the not-scanned buttons, and the zoomed folders kept across a
// restart, names with line feeds included.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest/QTest>

#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Windows/SceneStorage.h"
#include "Varnel/Windows/Navigation.h"
#include "Varnel/Windows/NotScannedView.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "VarnelCore/Find/IndexFinder.h"
#include "VarnelCore/Map/MapLayout.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "VarnelCore/Scan/ScanError.h"
#include "AlertKeys.h"
#include "WindowFixture.h"
#include "tests/Varnel/Find/FoundInput.h"

namespace varnel::windowtests {

using Content = ScanWindow::Content;
using test::GatedStore;
using test::WindowFixture;

// The push button of a question with that object name.
QPushButton* buttonNamed(QMessageBox* box, const QString& name) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->objectName() == name) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

bool scanned(WindowFixture& f, ScanWindow& window) { return f.scanned(window); }

TEST(ScanWindow, ContentFollowsTheModelAndTheCloseBlockFollowsTheScan) {
    WindowFixture f;
    const std::string root = f.tree("Photos");
    auto window = f.window(WindowFixture::keyOf(root));
    EXPECT_EQ(window->minimumSize(), QSize(960, 600));

    window->show();
    ScanModel* model = window->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(f.app->window(window->key()), model);
    EXPECT_EQ(window->shownContent(), Content::notScanned);
    EXPECT_EQ(window->contentWidget()->accessibleName(), "Photos");
    EXPECT_EQ(window->toolbar()->title(), "Photos");
    EXPECT_EQ(window->toolbar()->subtitle(), QString::fromStdString(root));
    EXPECT_FALSE(window->toolbar()->isFull());

    // A scan starts: the scan view, and the user cannot close the window.
    window->findChild<NotScannedView*>()->scanButton()->click();
    ASSERT_TRUE(model->running());
    EXPECT_EQ(window->shownContent(), Content::scan);
    EXPECT_TRUE(window->toolbar()->isFull());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->closeAction()->isEnabled());
    window->closeAction()->trigger();
    EXPECT_TRUE(window->isVisible());

    // It ends: the open scan, still the scan view; closing works again.
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model->running() && model->open(); }));
    EXPECT_EQ(window->shownContent(), Content::scan);
    EXPECT_TRUE(window->closeAction()->isEnabled());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    window.reset();
    WindowFixture::drain();
    EXPECT_EQ(f.app->window(WindowFixture::keyOf(root)), nullptr);

    // A window restored with nothing parked opens the saved scan: the
    // opening view until the open is in, then the scan view.
    auto again = f.window(WindowFixture::keyOf(root));
    again->show();
    ASSERT_TRUE(again->model()->opening());
    EXPECT_EQ(again->shownContent(), Content::opening);
    EXPECT_EQ(again->toolbar()->title(), "Photos");
    f.store->gate(GatedStore::openCall, 0, again->model()->opening()->id)->open();
    ASSERT_TRUE(test::settle([&] { return again->model()->open().has_value(); }));
    EXPECT_EQ(again->shownContent(), Content::scan);
}

// The map's caption says "Esc stops" while a kind is lit; Escape did so
// only from the map (and the outline). It stops the light from anywhere in
// the window: a legend row, an inspector button, the toolbar.
TEST(ScanWindow, EscapeStopsALitKindFromAnywhereInTheWindow) {
    WindowFixture f;
    const std::string root = f.tree("Photos");
    auto window = f.window(WindowFixture::keyOf(root));
    ASSERT_TRUE(scanned(f, *window));
    ScanModel* model = window->model();
    auto* view = window->findChild<ScanView*>();
    ASSERT_TRUE(view);
    std::vector<QWidget*> places;
    for (auto* button : view->sidebar()->findChildren<QAbstractButton*>()) places.push_back(button);
    for (auto* button : view->inspector()->findChildren<QAbstractButton*>()) places.push_back(button);
    for (auto* button : window->toolbar()->findChildren<QAbstractButton*>()) places.push_back(button);
    ASSERT_GE(places.size(), 3u);
    for (QWidget* place : places) {
        SCOPED_TRACE(place->objectName().toStdString() + " " + place->metaObject()->className());
        model->map().toggleLight(MapSlot::media, "Media");
        ASSERT_TRUE(model->map().light());
        QTest::keyClick(place, Qt::Key_Escape);
        EXPECT_FALSE(model->map().light());
    }
    // With nothing lit, Escape there changes nothing: the map stays at its folder.
    const std::vector<uint32_t> path = model->map().path();
    QTest::keyClick(places.front(), Qt::Key_Escape);
    EXPECT_EQ(model->map().path(), path);
}

// Map, outline and inspector showed no focus until something was
// selected: each shows a ring while it has the keyboard, nothing selected.
// Tab into the outline with nothing selected selects its first row, as in
// every table that follows the map; the ring shows all the same.
TEST(ScanWindow, MapOutlineAndInspectorShowTheFocusBeforeAnythingIsSelected) {
    WindowFixture f;
    const std::string root = f.tree("Photos");
    auto window = f.window(WindowFixture::keyOf(root));
    ASSERT_TRUE(scanned(f, *window));
    QApplication::setActiveWindow(window.get());
    ScanModel* model = window->model();
    struct View {
        const char* name;
        QWidget* focus;  // what takes the keyboard
        bool selectsOnTab;
    };
    auto* inspector = window->findChild<InspectorView*>();
    ASSERT_TRUE(inspector);
    const View views[] = {
        {"map", window->findChild<MapCanvasWidget*>(), false},
        {"outline table", window->findChild<QWidget*>(QStringLiteral("outline table")), true},
        {"inspector", inspector->findChild<QScrollArea*>(), false},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        // The map's own widget needs OpenGL, which this platform has not;
        // its ring is tested in a window under Xvfb (CanvasHostTests).
        if (!view.focus && std::string(view.name) == "map") continue;
        ASSERT_TRUE(view.focus);
        FocusRing* ring = nullptr;
        for (FocusRing* candidate : window->findChildren<FocusRing*>()) {
            if (candidate->parentWidget() == view.focus || view.focus->isAncestorOf(candidate) ||
                candidate->parentWidget()->isAncestorOf(view.focus))
                ring = candidate;
        }
        ASSERT_TRUE(ring) << "no focus ring";
        for (const Qt::FocusReason reason : {Qt::OtherFocusReason, Qt::TabFocusReason}) {
            SCOPED_TRACE(reason == Qt::TabFocusReason ? "by Tab" : "given");
            model->map().select(std::nullopt);
            view.focus->setFocus(reason);
            ASSERT_TRUE(view.focus->hasFocus());
            EXPECT_EQ(model->map().selection().has_value(), reason == Qt::TabFocusReason && view.selectsOnTab);
            EXPECT_TRUE(ring->isVisible());
            window->toolbar()->setFocus(Qt::TabFocusReason);
            EXPECT_FALSE(ring->isVisible());
        }
    }
}

// The sidebar makes its rows again when the scan opens, after map, outline
// and inspector were made: Tab still goes through the panes left to right.
TEST(ScanWindow, TabGoesThroughThePanesLeftToRight) {
    WindowFixture f;
    const std::string root = f.tree("Letters");
    auto window = f.window(WindowFixture::keyOf(root));
    ASSERT_TRUE(scanned(f, *window));

    auto* sidebar = window->findChild<WorkspaceSidebar*>();
    auto* outline = window->findChild<QWidget*>(QStringLiteral("outline table"));
    auto* inspector = window->findChild<InspectorView*>();
    ASSERT_TRUE(sidebar && outline && inspector);
    // Which pane each stop after the toolbar's lies in, in Tab's order, once round.
    QStringList panes;
    QWidget* start = window->toolbar();
    for (QWidget* at = start->nextInFocusChain(); at != start; at = at->nextInFocusChain()) {
        if (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(window.get())) continue;
        const QString pane = sidebar->isAncestorOf(at)     ? QStringLiteral("sidebar")
                             : at == outline               ? QStringLiteral("outline")
                             : inspector->isAncestorOf(at) ? QStringLiteral("inspector")
                                                           : QString();
        if (!pane.isEmpty() && (panes.isEmpty() || panes.back() != pane)) panes << pane;
    }
    EXPECT_EQ(panes, (QStringList{"sidebar", "outline", "inspector"}));
}

// Every list a user can act on is one Tab stop of the window, reached by
// real Tab presses between the sidebar and the inspector: the outline, and
// the search results and the largest files, which come long after the
// window was made.
TEST(ScanWindow, TabReachesEveryListOnceBetweenTheSidebarAndTheInspector) {
    WindowFixture f;
    const std::string root = f.tree("Letters");
    auto window = f.window(WindowFixture::keyOf(root));
    ASSERT_TRUE(scanned(f, *window));
    QApplication::setActiveWindow(window.get());
    FindModel& find = window->model()->find();
    auto* sidebar = window->findChild<WorkspaceSidebar*>();
    auto* inspector = window->findChild<InspectorView*>();
    ASSERT_TRUE(sidebar && inspector);
    const struct {
        ExploreView explore;
        const char* text;
        const char* list;
    } cases[] = {
        {ExploreView::mapAndOutline, "", "outline table"},
        {ExploreView::mapAndOutline, "b", "search results"},
        {ExploreView::largestFiles, "", "largest files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        find.setExplore(c.explore);
        find.setText(QString::fromUtf8(c.text));
        QWidget* list = nullptr;
        ASSERT_TRUE(test::settle([&] {
            list = window->findChild<QWidget*>(QString::fromUtf8(c.list));
            return list && list->isVisibleTo(window.get());
        }));
        WindowFixture::drain();
        QWidget* start = nullptr;
        for (QWidget* at = sidebar->nextInFocusChain(); at != sidebar && !start; at = at->nextInFocusChain())
            if (sidebar->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(window.get()))
                start = at;
        ASSERT_TRUE(start);
        QStringList panes{QStringLiteral("sidebar")};
        int visits = 0;
        for (QWidget* at : test::tabRound(start)) {
            visits += at == list;
            const QString pane = sidebar->isAncestorOf(at)     ? QStringLiteral("sidebar")
                                 : at == list                  ? QStringLiteral("list")
                                 : inspector->isAncestorOf(at) ? QStringLiteral("inspector")
                                                               : QString();
            if (!pane.isEmpty() && panes.back() != pane) panes << pane;
        }
        EXPECT_EQ(visits, 1);
        EXPECT_EQ(panes, (QStringList{"sidebar", "list", "inspector"}));
    }
}

// The views, the map's OpenGL widget among them, exist before the window's
// native window is made: a window made for raster drawing would otherwise
// be made again for OpenGL once the map came.
TEST(ScanWindow, TheViewsAreMadeBeforeTheNativeWindow) {
    WindowFixture f;
    const std::string root = f.tree("Music");
    auto window = f.window(WindowFixture::keyOf(root));
    struct Watch : QObject {
        ScanWindow* window = nullptr;
        int made = 0;
        bool viewsThen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::WinIdChange && window->internalWinId() != 0 && made++ == 0)
                viewsThen = window->findChild<ScanView*>() != nullptr && window->model() != nullptr;
            return false;
        }
    } watch;
    watch.window = window.get();
    window->installEventFilter(&watch);
    EXPECT_FALSE(window->testAttribute(Qt::WA_WState_Created));
    window->show();
    window->removeEventFilter(&watch);
    EXPECT_EQ(watch.made, 1);
    EXPECT_TRUE(watch.viewsThen);
}

TEST(ScanWindow, AProgrammaticCloseGoesPastTheBlock) {
    WindowFixture f;
    const std::string root = f.tree("Music");
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    window->model()->perform(ScanIntent::scan("Music", 0));
    ASSERT_TRUE(window->model()->running());
    EXPECT_FALSE(window->close());
    window->dismiss();
    EXPECT_FALSE(window->isVisible());
    // The window goes: the model is closed (its scan cancelled) and released.
    window.reset();
    f.store->gate(GatedStore::runCall, 0)->open();
    WindowFixture::drain();
    EXPECT_EQ(f.app->window(WindowFixture::keyOf(root)), nullptr);
}

// The application quits: Qt closes every window first, and a window that
// refused would cancel the quit. Quitting passes the block and keeps the
// window's folders for the next start.
TEST(ScanWindow, QuittingClosesWhateverRunsAndKeepsTheFolders) {
    WindowFixture f;
    const std::string root = f.tree("Quit");
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    SceneStorage(*f.storage, window->key().encoded())
        .setValue(ScanWindow::folderKey, ScanTitles::folderValue({"docs"}));
    window->model()->perform(ScanIntent::scan("Quit", 0));
    ASSERT_TRUE(window->model()->running());
    window->setQuitting();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->storedFolders(), std::vector<std::string>{"docs"});
    window.reset();
    f.store->gate(GatedStore::runCall, 0)->open();
}

TEST(ScanWindow, DisksGoesBackAtOnceWithoutAScanAndAsksWhileOneRuns) {
    enum class End { none, quickly, never };
    for (const End end : {End::none, End::quickly, End::never}) {
        SCOPED_TRACE(int(end));
        WindowFixture f;
        const std::string root = f.tree("Films");
        auto window = f.window(WindowFixture::keyOf(root));
        window->show();
        BackToDisksButton* back = window->toolbar()->backButton();
        EXPECT_EQ(back->objectName(), "back to disks");
        EXPECT_EQ(back->toolTip(), "Back to all disks and folders");
        std::vector<std::function<void()>> waits;
        back->setScheduler([&](int milliseconds, std::function<void()> next) {
            EXPECT_EQ(milliseconds, 50);
            waits.push_back(std::move(next));
        });
        if (end == End::none) {
            back->click();
            EXPECT_EQ(f.opened, std::vector<std::string>{"start"});
            EXPECT_FALSE(window->isVisible());
            EXPECT_FALSE(back->confirming());
            continue;
        }
        window->model()->perform(ScanIntent::scan("Films", 0));
        ASSERT_TRUE(window->model()->running());
        back->click();
        ASSERT_TRUE(back->confirming());
        QMessageBox* ask = back->confirmation();
        EXPECT_EQ(ask->text(), "Stop scanning Films and go back?");
        EXPECT_EQ(ask->informativeText(), "Varnel stops the scan and closes this window.");
        // "Keep Scanning" only closes the question.
        for (QAbstractButton* button : ask->buttons()) {
            if (button->text() == "Keep Scanning") button->click();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(back->confirming());
        EXPECT_TRUE(window->model()->running());
        EXPECT_TRUE(f.opened.empty());

        back->click();
        ASSERT_TRUE(back->confirming());
        QPushButton* stop = buttonNamed(back->confirmation(), "stop and go back");
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), "Stop and Go Back");
        stop->click();
        ASSERT_EQ(waits.size(), 1u) << "the first poll found the scan running and waits";
        if (end == End::quickly) {
            // The scan ends (stopped) during the first wait: the next poll goes back.
            f.store->gate(GatedStore::runCall, 0)->open();
            ASSERT_TRUE(test::settle([&] { return !window->model()->running(); }));
            waits.back()();
            EXPECT_EQ(back->pollsMade(), 1);
        } else {
            // It never ends: 200 polls, each waiting, then back anyway.
            for (size_t step = 0; step < 199; ++step) {
                ASSERT_EQ(waits.size(), step + 1);
                waits[step]();
                EXPECT_TRUE(f.opened.empty());
            }
            EXPECT_EQ(back->pollsMade(), 200);
            ASSERT_EQ(waits.size(), 200u);
            EXPECT_TRUE(window->isVisible());
            waits.back()();
            EXPECT_EQ(waits.size(), 200u);
            EXPECT_TRUE(window->model()->running()) << "going back does not wait for the scan";
        }
        EXPECT_EQ(f.opened, std::vector<std::string>{"start"});
        EXPECT_FALSE(window->isVisible());
        window.reset();
        f.store->gate(GatedStore::runCall, 0)->open();
    }
}

// A shown window of a saved scan of "Admin" made as administrator, asking
// whether to rescan it without the helper.
std::unique_ptr<ScanWindow> askingAboutHelper(WindowFixture& f) {
    f.store->holding = false;
    const std::string root = f.tree("Admin");
    const auto saved = f.save(root).saved;
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    window->model()->setAskingHelper(AdministratorRescan{saved, "Admin", 0});
    return window;
}

// The two alerts of a scan window: Return, Enter and Space press the button
// that has the keyboard, and untouched Return presses the one the focus
// starts on (Keep Scanning when asked whether to stop).
TEST(ScanWindow, TheAlertsPressTheButtonThatHasTheKeyboard) {
    for (const char* name : {"", "rescan without administrator", "cancel", "fix helper for rescan"}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(testing::Message() << "administrator rescan, " << (*name ? name : "untouched") << " " << key);
            WindowFixture f(/*helperReady=*/false);
            auto window = askingAboutHelper(f);
            QMessageBox* alert = window->helperAlert();
            ASSERT_NE(alert, nullptr);
            QAbstractButton* target = std::string(name) == "cancel" ? alert->escapeButton()
                                      : *name                         ? buttonNamed(alert, QString::fromLatin1(name))
                                                                      : nullptr;
            ASSERT_TRUE(!*name || target);
            QApplication::setActiveWindow(alert);
            ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
            auto* first = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            ASSERT_NE(first, nullptr) << "the focus starts on a button";
            EXPECT_EQ(test::pressWithKeyboard(alert, target, key), target ? target : first);
            EXPECT_FALSE(window->model()->askingHelper());
            ASSERT_TRUE(test::settle([&] { return !window->model()->running(); }));
            window.reset();
        }
    }
    for (const char* name : {"", "stop and go back", "keep scanning"}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(testing::Message() << "stop and go back, " << (*name ? name : "untouched") << " " << key);
            WindowFixture f;
            const std::string root = f.tree("Films");
            auto window = f.window(WindowFixture::keyOf(root));
            window->show();
            BackToDisksButton* back = window->toolbar()->backButton();
            std::vector<std::function<void()>> waits;
            back->setScheduler([&](int, std::function<void()> next) { waits.push_back(std::move(next)); });
            window->model()->perform(ScanIntent::scan("Films", 0));
            ASSERT_TRUE(window->model()->running());
            back->click();
            QMessageBox* ask = back->confirmation();
            ASSERT_NE(ask, nullptr);
            QAbstractButton* stop = buttonNamed(ask, QStringLiteral("stop and go back"));
            QAbstractButton* keep = nullptr;
            for (QAbstractButton* button : ask->buttons())
                if (button->text() == "Keep Scanning") keep = button;
            ASSERT_TRUE(stop && keep);
            QAbstractButton* target = std::string(name) == "stop and go back" ? stop
                                      : std::string(name) == "keep scanning"  ? keep
                                                                              : nullptr;
            QAbstractButton* pressed = test::pressWithKeyboard(ask, target, key);
            EXPECT_EQ(pressed, target ? target : keep);
            EXPECT_EQ(waits.empty(), pressed != stop) << "only Stop and Go Back stops the scan";
            window.reset();
            f.store->gate(GatedStore::runCall, 0)->open();
        }
    }
}

TEST(ScanWindow, TheAdministratorRescanQuestionClearsOnEveryButton) {
    for (const QString& name : {QStringLiteral("rescan without administrator"), QStringLiteral("cancel"),
                               QStringLiteral("fix helper for rescan")}) {
        SCOPED_TRACE(name.toStdString());
        WindowFixture f(/*helperReady=*/false);  // not registered
        auto window = askingAboutHelper(f);
        QMessageBox* alert = window->helperAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "This scan was made as administrator");
        EXPECT_EQ(alert->informativeText(),
                  window->model()->helperProblem() + " Without it, Varnel rescans only what your account can open.");
        std::vector<QString> titles;
        for (QAbstractButton* button : alert->buttons()) titles.push_back(button->text());
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<QString>{"Cancel", "Rescan Without Administrator", "Set Up Helper…"}));
        QAbstractButton* button = name == "cancel" ? alert->escapeButton() : buttonNamed(alert, name);
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_FALSE(window->model()->askingHelper());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window->helperAlert(), nullptr);
        // Rescanning as the user starts on the next turn of the event loop.
        if (name == "rescan without administrator") {
            ASSERT_TRUE(test::settle([&] { return f.store->calls(GatedStore::prepareCall) == 1; }));
            ASSERT_TRUE(test::settle([&] { return !window->model()->running(); }));
        }
        window.reset();
    }
}

// A helper set up but not turned on: the question offers what turns it on
// here (the administrator's password, as the settings' helper card asks
// it), not a settings pane this desktop does not have, and its button does it.
TEST(ScanWindow, TheAdministratorRescanQuestionTurnsAWaitingHelperOn) {
    WindowFixture f(/*helperReady=*/false);
    f.units->waitsForApproval = true;
    f.app->helper().refresh();
    ASSERT_TRUE(test::settle([&] { return f.app->helper().state().which == HelperState::Case::needsApproval; }));
    f.store->holding = false;
    const std::string root = f.tree("Admin");
    const auto saved = f.save(root).saved;
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->model()->setAskingHelper(AdministratorRescan{saved, "Admin", 0});
    QMessageBox* alert = window->helperAlert();
    ASSERT_NE(alert, nullptr);
    std::vector<QString> titles;
    for (QAbstractButton* button : alert->buttons()) titles.push_back(button->text());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<QString>{"Cancel", "Rescan Without Administrator", "Turn On Helper"}));
    QAbstractButton* turnOn = buttonNamed(alert, QStringLiteral("fix helper for rescan"));
    ASSERT_NE(turnOn, nullptr);
    ASSERT_TRUE(test::settle([&] { return turnOn->isVisible(); }));
    QTest::mouseClick(turnOn, Qt::LeftButton, {}, turnOn->rect().center());
    ASSERT_TRUE(test::settle([&] { return f.app->helper().isReady(); }));
    EXPECT_EQ(f.units->approvals.load(), 1);
    EXPECT_FALSE(window->model()->askingHelper());
    window.reset();
}

TEST(ScanWindow, NotScannedButtonsFollowTheHelperAndTheAdministratorSlot) {
    struct Case {
        bool helperReady;
        bool otherWindowScansAsAdministrator;
        bool administratorShown, administratorEnabled;
    };
    for (const Case c : {Case{false, false, false, true}, Case{true, false, true, true}, Case{true, true, true, false},
                         Case{false, true, false, false}}) {
        SCOPED_TRACE(std::to_string(c.helperReady) + std::to_string(c.otherWindowScansAsAdministrator));
        WindowFixture f(c.helperReady);
        const std::string root = f.tree("Target");
        if (c.otherWindowScansAsAdministrator) f.app->setAdministratorScan(WindowFixture::keyOf(f.tree("Other")));
        auto window = f.window(WindowFixture::keyOf(root));
        window->show();
        auto* view = window->findChild<NotScannedView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->scanButton()->objectName(), "scan target");
        EXPECT_TRUE(view->scanButton()->isEnabled());
        EXPECT_EQ(view->administratorButton()->isVisibleTo(window.get()), c.administratorShown);
        if (c.administratorShown) {
            EXPECT_EQ(view->administratorButton()->isEnabled(), c.administratorEnabled);
        }
        EXPECT_FALSE(view->startingRow()->isVisibleTo(window.get()));
        // The slot frees: the button follows at once.
        f.app->setAdministratorScan(std::nullopt);
        EXPECT_TRUE(view->administratorButton()->isEnabled());
        // Return is "Scan".
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(window->model()->running());
        EXPECT_EQ(window->model()->running()->title, "Target");
        EXPECT_EQ(window->model()->running()->used, 0);
        f.store->gate(GatedStore::runCall, 0)->open();
        ASSERT_TRUE(test::settle([&] { return !window->model()->running(); }));
        window.reset();
    }
}

TEST(ScanWindow, TheInvitationGivesWayToTheMessage) {
    WindowFixture f;
    const std::string root = f.tree("Gone");
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    EXPECT_EQ(NotScannedView::invitation("Gone"), "Scan Gone to see what takes its space.");
    window->model()->perform(ScanIntent::scan("Gone", 0));
    window->model()->stop();
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !window->model()->running(); }));
    // Stopped before anything was saved: back to the not-scanned view, with why.
    EXPECT_EQ(window->shownContent(), Content::notScanned);
    ASSERT_TRUE(window->model()->message());
    bool shown = false;
    for (KitText* text : window->findChildren<KitText*>()) shown |= text->text() == *window->model()->message();
    EXPECT_TRUE(shown);
}

// Why a scan failed can be long: a deep path, a long system text. It wraps
// within the window, every line shown, where it was cut at the window's
// edge.
TEST(ScanWindow, ALongMessageWrapsWithinTheWindow) {
    WindowFixture f;
    const std::string root = f.tree("Gone");
    auto window = f.window(WindowFixture::keyOf(root));
    window->resize(ScanWindow::minimumWidth, ScanWindow::minimumHeight);
    window->show();
    std::string deep = root;
    for (int i = 0; i < 6; ++i) deep += "/a-rather-long-folder-name-" + std::to_string(i) + "-that-keeps-going-on";
    window->model()->perform(ScanIntent::scan("Gone", 0));
    f.store->gate(GatedStore::runCall, 0)->open(std::make_exception_ptr(ScanError::unreadableRoot(deep, EACCES)));
    ASSERT_TRUE(test::settle([&] { return !window->model()->running(); }));
    ASSERT_EQ(window->shownContent(), Content::notScanned);
    ASSERT_TRUE(window->model()->message());
    KitText* line = nullptr;
    for (KitText* text : window->findChildren<KitText*>()) {
        if (text->text() == *window->model()->message()) line = text;
    }
    ASSERT_TRUE(line);
    QWidget* content = window->contentWidget();
    auto shownRect = [&] { return QRect(line->mapTo(content, QPoint(0, 0)), line->size()); };
    // The layout settles: the line inside the window and tall enough for
    // every wrapped line. What stays wrong the checks below say.
    (void)QTest::qWaitFor([&] {
        return content->rect().contains(shownRect()) && line->height() >= line->heightForWidth(line->width());
    }, 5000);
    const QRect shown = shownRect();
    EXPECT_TRUE(content->rect().contains(shown)) << "inside the window";
    EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "every wrapped line shown";
    EXPECT_GT(line->heightForWidth(line->width()), QFontMetrics(line->font()).height()) << "the text wraps";
}

// A folder name may hold a line feed: kept as a list, it survives the
// settings file and the restart, and the restored window zooms back into it.
TEST(ScanWindow, ARestoredWindowZoomsBackIntoItsFoldersWhateverTheirNames) {
    WindowFixture f;
    f.store->holding = false;
    const std::string root = f.tree("Home");
    const std::string odd = "Line\nFeed";
    test::makeFolder(root + "/" + odd);
    test::makeFolder(root + "/" + odd + "/Inner");
    test::makeFile(root + "/" + odd + "/Inner/big.bin", 300000);
    test::makeFolder(root + "/Line");  // what the broken split would find
    test::makeFile(root + "/Line/other.bin", 10000);
    f.save(root);
    const ScanWindowKey key = WindowFixture::keyOf(root);

    struct Case {
        std::vector<std::string> zoomTo;  // relative to the root, in order
    };
    for (const Case& c : {Case{{odd, "Inner"}}, Case{{odd}}, Case{{}}}) {
        SCOPED_TRACE(c.zoomTo.size());
        {
            auto window = f.window(key);
            window->show();
            ASSERT_TRUE(test::settle([&] { return window->model()->open().has_value(); }));
            ScanModel& model = *window->model();
            MapState& map = model.map();
            map.zoomOut(0);
            std::string path = root;
            for (const std::string& name : c.zoomTo) {
                path += "/" + name;
                const auto node = model.open()->index->nodeAtPath(path);
                ASSERT_TRUE(node);
                map.zoom(*node);
            }
            EXPECT_EQ(window->storedFolders(), c.zoomTo);
            // A live map (a rescan) moves the path: nothing is stored.
            model.rescan(model.open()->saved, "Home", 0);
            ASSERT_TRUE(test::settle([&] { return !model.running() && model.open(); }));
            EXPECT_EQ(window->storedFolders(), c.zoomTo);
            window->hide();
            // Quit: the window goes without being closed by the user.
            window.reset();
            WindowFixture::drain();
        }
        // The next start reads the settings file: a copy, so this process's
        // cache of the first file does not answer for it.
        f.storage->settings().sync();
        const QString copy = QString::fromStdString(f.storeFolder / ("restart-" + std::to_string(c.zoomTo.size()) + ".ini"));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(f.storeFolder / "settings.ini"), copy));
        AppStorage fresh(copy);
        auto restored = f.window(key, &fresh);
        restored->show();
        ASSERT_TRUE(test::settle([&] {
            return restored->model()->open().has_value() && restored->model()->map().path().size() == c.zoomTo.size() + 1;
        }));
        const MapState& map = restored->model()->map();
        std::vector<std::string> names;
        for (size_t at = 1; at < map.path().size(); ++at) names.push_back(map.name(map.path()[at]));
        EXPECT_EQ(names, c.zoomTo);
        restored.reset();
        WindowFixture::drain();
    }
}

TEST(ScanWindow, AWindowTheUserClosesForgetsItsFolders) {
    WindowFixture f;
    f.store->holding = false;
    const std::string root = f.tree("Closed");
    f.save(root);
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    ASSERT_TRUE(test::settle([&] { return window->model()->open().has_value(); }));
    window->model()->map().zoom(*window->model()->open()->index->nodeAtPath(root + "/docs"));
    EXPECT_EQ(window->storedFolders(), std::vector<std::string>{"docs"});
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->storedFolders().empty());
    EXPECT_FALSE(SceneStorage(*f.storage, window->key().encoded()).value(ScanWindow::folderKey).isValid());
}

}  // namespace varnel::windowtests

namespace varnel::windowtests {

// Another program cuts the open scan's index file short. Whatever reads it
// next (the map's layout, the outline's rows, a search), or the window
// coming forward, ends in the scan closed with a message on that window,
// never in a crash; the window can scan again.
TEST(ScanWindow, AScanFileCutShortClosesTheScanWithAMessage) {
    WindowFixture f;
    f.store->holding = false;
    const std::string root = f.tree("Shrinking");
    for (int folder = 0; folder < 6; ++folder) {
        const std::string path = root + "/folder " + std::to_string(folder);
        test::makeFolder(path);
        for (int file = 0; file < 60; ++file) test::makeFile(path + "/file " + std::to_string(file), 1000 * (file + 1));
    }
    const ScanWindowKey key = WindowFixture::keyOf(root);
    struct Case {
        const char* what;
        std::function<void(ScanWindow&, const std::shared_ptr<ScanIndex>&)> readAfterTheCut;
    };
    const std::vector<Case> cases{
        {"the map lays it out",
         [](ScanWindow& window, const std::shared_ptr<ScanIndex>&) {
             MapLayout::make(*window.model()->map().tree(), 0, 1200, 800, 2);
         }},
        {"the outline reads its rows",
         [](ScanWindow& window, const std::shared_ptr<ScanIndex>&) {
             const OutlineController& outline = window.findChild<OutlineView*>()->controller();
             const QModelIndex top = outline.index(0, 0);
             for (int row = 0; row < outline.rowCount(top); ++row) {
                 for (int column = 0; column < outline.columnCount(top); ++column) outline.index(row, column, top).data();
             }
         }},
        {"a search runs",
         [](ScanWindow&, const std::shared_ptr<ScanIndex>& index) {
             const IndexFinder finder(*index);
             finder.search("file", {}, 1000);
             finder.largestFiles(100);
         }},
        {"nothing reads it, the window comes forward",
         [](ScanWindow& window, const std::shared_ptr<ScanIndex>&) {
             QApplication::setActiveWindow(nullptr);
             QApplication::setActiveWindow(&window);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SavedScan saved = f.save(root).saved;
        auto window = f.window(key);
        window->show();
        ASSERT_TRUE(test::settle([&] { return window->model()->open().has_value(); }));
        ASSERT_EQ(window->shownContent(), Content::scan);
        // The views' reads are what is tested: the window holds the index
        // only through its model, which lets it go.
        const std::shared_ptr<ScanIndex> index = window->model()->open()->index;
        const std::string file = SavedScanStore(f.storeFolder / "scans").indexURL(saved.id);
        ASSERT_EQ(::truncate(file.c_str(), 4096), 0);
        c.readAfterTheCut(*window, index);
        ASSERT_TRUE(test::settle([&] { return !window->model()->open().has_value(); }));
        EXPECT_EQ(window->shownContent(), Content::notScanned);
        EXPECT_EQ(window->model()->message(), ScanModel::changedOnDiskMessage);
        bool shown = false;
        for (KitText* text : window->findChildren<KitText*>()) shown |= text->text() == ScanModel::changedOnDiskMessage;
        EXPECT_TRUE(shown);
        EXPECT_TRUE(index->changedOnDisk());
        // The window scans again, into a sound saved scan.
        window->model()->perform(ScanIntent::scan("Shrinking", 0));
        ASSERT_TRUE(test::settle([&] { return !window->model()->running() && window->model()->open(); }));
        EXPECT_FALSE(window->model()->open()->index->changedOnDisk());
        EXPECT_FALSE(window->model()->message());
        window.reset();
        WindowFixture::drain();
    }
}

}  // namespace varnel::windowtests
