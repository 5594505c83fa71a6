// The settings window: its sections with and without an update controller,
// its width, each toggle written at once (the windows that follow it are
// tested with them, in Windows/SettingsFollowersTests.cpp), the low-disk
// history line, the helper's refresh and start check on every showing, and
// the updates card over the mirror: headline, button, the greyed-out
// install toggle, and the update window that ends the session it shows;
// the card keeps its widgets and the focus while the mirror changes.

#include <gtest/gtest.h>

#include <QLayout>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QtTest/QTest>

#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Settings/SettingsToggle.h"
#include "Varnel/Settings/SettingsView.h"
#include "Varnel/Settings/UpdateWindow.h"
#include "Varnel/Settings/UpdatesCard.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FakeUpdater.h"
#include "tests/Varnel/Model/FixedUnits.h"
#include "tests/Varnel/Design/ShownParts.h"
#include "tests/Varnel/Settings/SettingsFixture.h"

namespace varnel {
namespace settings_view_tests {

using test::FakeUpdater;

using Fixture = test::SettingsFixture;

QStringList sectionTitles(const QWidget& view) {
    QStringList titles;
    for (GroupedSection* section : view.findChildren<GroupedSection*>()) titles << section->title()->text();
    return titles;
}

QString textOf(const QWidget& in, const char* name) {
    auto* text = in.findChild<KitText*>(QString::fromLatin1(name));
    return text ? text->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

TEST(SettingsView, SectionsWithAndWithoutAnUpdateController) {
    {
        Fixture f;
        SettingsView view(*f.app, f.storage);
        EXPECT_EQ(sectionTitles(view), (QStringList{"Panel", "Low-disk alert", "Privileged helper", "Measurements"}));
        EXPECT_FALSE(view.findChild<UpdatesCard*>());
        EXPECT_EQ(view.width(), SettingsView::formWidth);
        EXPECT_EQ(view.accessibleName(), QStringLiteral("Varnel settings"));
        EXPECT_EQ(textOf(view, "low disk history"), QStringLiteral("No alerts since Varnel started."));
        // The height follows the content.
        EXPECT_EQ(view.height(), view.layout()->totalHeightForWidth(SettingsView::formWidth));
    }
    Fixture f(true);
    SettingsView view(*f.app, f.storage);
    EXPECT_EQ(sectionTitles(view),
              (QStringList{"Updates", "Panel", "Low-disk alert", "Privileged helper", "Measurements"}));
    EXPECT_TRUE(view.findChild<UpdatesCard*>());
}

TEST(SettingsView, TheLowDiskHistoryLine) {
    EXPECT_EQ(SettingsView::historyLine({}), QStringLiteral("No alerts since Varnel started."));
    EXPECT_EQ(SettingsView::historyLine({"Data 8 % free", "Stick 3 % free"}),
              QStringLiteral("Alerted: Data 8 % free, Stick 3 % free"));
}

TEST(SettingsView, EachToggleWritesItsKey) {
    Fixture f;
    SettingsView view(*f.app, f.storage);
    struct Row {
        const char* id;
        QString key;
        bool byDefault;
    } rows[] = {
        {"show menu bar extra", StorageKeys::showMenuBarExtra, true},
        {"low disk alerts", StorageKeys::lowDiskAlerts, true},
        {"show measurements", StorageKeys::showMeasurements, false},
    };
    for (const Row& row : rows) {
        auto* toggle = view.findChild<SettingsToggle*>(QString::fromLatin1(row.id));
        ASSERT_TRUE(toggle) << row.id;
        EXPECT_EQ(toggle->isChecked(), row.byDefault) << row.id;
        toggle->click();
        EXPECT_EQ(f.storage.boolean(row.key), !row.byDefault) << row.id << ": written at once";
        // Written elsewhere (the tray's menu, another settings window): followed.
        f.storage.setBoolean(row.key, row.byDefault);
        EXPECT_EQ(toggle->isChecked(), row.byDefault) << row.id;
    }
}

TEST(SettingsView, EachShowingRefreshesTheHelperAndChecksThatItStarts) {
    Fixture f;
    f.units->ready = true;
    SettingsView view(*f.app, f.storage);
    const int before = f.app->helper().refreshes();
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.startChecks == 1 && !f.app->helper().checking(); }, 10'000));
    EXPECT_EQ(f.app->helper().refreshes(), before + 1);
    EXPECT_EQ(f.app->helper().starts(), true);
    view.hide();
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.startChecks == 2 && !f.app->helper().checking(); }, 10'000));
}

TEST(SettingsView, TheUpdatesCardOverTheMirror) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(UpdatesCard::headline(std::nullopt, std::nullopt, now), QStringLiteral("Not checked yet"));
    EXPECT_EQ(UpdatesCard::headline(QStringLiteral("2.1"), now.addSecs(-3 * 3600), now),
              QStringLiteral("Varnel 2.1 is available"));
    EXPECT_EQ(UpdatesCard::headline(std::nullopt, now.addSecs(-3 * 3600), now), QStringLiteral("Last checked 3 hours ago"));

    Fixture f(true);
    SettingsView view(*f.app, f.storage);
    Updates& updates = f.app->updates();
    auto button = [&] { return view.findChild<StyledButton*>("check for updates"); };
    ASSERT_TRUE(button());
    EXPECT_EQ(button()->text(), QStringLiteral("Check Now"));
    EXPECT_EQ(button()->style().role, VarnelButtonStyle::Role::plain);
    EXPECT_TRUE(button()->isEnabled());
    button()->click();
    EXPECT_EQ(f.updater->checksAsked, 1);
    // No check can start: the button is disabled.
    f.updater->canCheck = false;
    Q_EMIT f.updater->canCheckForUpdatesChanged();
    EXPECT_FALSE(button()->isEnabled());
    f.updater->canCheck = true;
    Q_EMIT f.updater->canCheckForUpdatesChanged();

    // A scheduled check left an update waiting: it wins the headline and
    // the button shows it.
    const UpdateItem item{"2.1", "Notes.", QUrl("https://example.org/get")};
    f.updater->delegate->willHandleShowingUpdate(false, item, false);
    EXPECT_EQ(textOf(view, "update state"), QStringLiteral("Varnel 2.1 is available"));
    EXPECT_EQ(button()->text(), QStringLiteral("Show Update…"));
    EXPECT_EQ(button()->style().role, VarnelButtonStyle::Role::primary);

    // The update window shows it; closing the window ends the session and
    // the wait.
    UpdateWindow* window = UpdateWindow::present(updates, {UpdatePresentation::Kind::updateFound, item, {}});
    EXPECT_EQ(textOf(*window, "update title"), QStringLiteral("Varnel 2.1 is available"));
    EXPECT_TRUE(window->findChild<QAbstractButton*>("open download page"));
    window->findChild<QAbstractButton*>("update later")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(UpdateWindow::current());
    EXPECT_EQ(f.updater->closed, 1);
    EXPECT_FALSE(updates.waiting());
    EXPECT_EQ(button()->text(), QStringLiteral("Check Now"));

    // Automatic checks off: the second toggle is greyed out and keeps its value.
    auto* checks = view.findChild<SettingsToggle*>("check automatically");
    auto* installs = view.findChild<SettingsToggle*>("install automatically");
    installs->click();
    EXPECT_TRUE(f.updater->downloads);
    checks->click();
    EXPECT_FALSE(f.updater->checks);
    EXPECT_FALSE(installs->isEnabled());
    EXPECT_TRUE(installs->isChecked());
    EXPECT_TRUE(f.updater->downloads);
}

// A click on Check Now starts a check that disables the button from inside
// the click: the button takes the change in place and outlives its click.
TEST(SettingsView, CheckNowSurvivesItsOwnClick) {
    Fixture f(true);
    SettingsView view(*f.app, f.storage);
    view.show();
    f.updater->busyWhileChecking = true;
    QPointer<StyledButton> check = view.findChild<StyledButton*>("check for updates");
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    EXPECT_EQ(f.updater->checksAsked, 1);
    ASSERT_TRUE(check) << "the button was destroyed inside its own click";
    EXPECT_EQ(view.findChild<StyledButton*>("check for updates"), check.data());
    EXPECT_FALSE(check->isEnabled());
    // The check ends: the same button comes back on.
    f.updater->canCheck = true;
    Q_EMIT f.updater->canCheckForUpdatesChanged();
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(view.findChild<StyledButton*>("check for updates"), check.data());
    // By the keyboard too.
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_EQ(f.updater->checksAsked, 2);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled());
}

// Check Now keeps the keyboard focus, and stays the same object for
// assistive technology, while an update comes to wait and while it goes;
// the headline is the mirror's.
TEST(SettingsView, TheUpdatesCardKeepsItsWidgetsAndTheFocusAsTheMirrorChanges) {
    Fixture f(true);
    SettingsView view(*f.app, f.storage);
    view.show();
    QApplication::setActiveWindow(&view);
    Updates& updates = f.app->updates();
    auto* card = view.findChild<UpdatesCard*>();
    auto* check = card->findChild<StyledButton*>("check for updates");
    check->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), check);
    const QAccessible::Id spoken = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(check));
    const test::PaneObjects objects(*card);
    const auto headline = [&] {
        return UpdatesCard::headline(updates.waiting(), updates.lastChecked(), QDateTime::currentDateTimeUtc());
    };

    const UpdateItem item{"2.1", "Notes.", QUrl("https://example.org/get")};
    f.updater->delegate->willHandleShowingUpdate(false, item, false);
    ASSERT_TRUE(updates.waiting());
    EXPECT_EQ(textOf(*card, "update state"), headline());
    EXPECT_EQ(check->text(), QStringLiteral("Show Update…"));
    EXPECT_EQ(QApplication::focusWidget(), check);

    updates.presentationClosed();
    ASSERT_FALSE(updates.waiting());
    EXPECT_EQ(textOf(*card, "update state"), headline());
    EXPECT_EQ(check->text(), QStringLiteral("Check Now"));
    EXPECT_EQ(QApplication::focusWidget(), check);
    EXPECT_TRUE(test::PaneObjects(*card) == objects);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(check)), spoken);
}

}  // namespace settings_view_tests
}  // namespace varnel
