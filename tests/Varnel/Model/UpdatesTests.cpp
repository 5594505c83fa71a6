// The update mirror and the feed updater behind it: no controller without
// an HTTPS feed and a whole key; the mirrors follow the updater and the
// user's settings go back to it once, never echoed; on a feed served over
// HTTPS on the loopback, a signature that verifies is taken and every other
// feed (a bad signature, a redirect to plain HTTP, one too large, a version
// that is not one) is refused without effect; an update a scheduled check
// finds in the background waits, and the check action shows it and clears
// the wait.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <memory>
#include <vector>

#include "Varnel/Model/Updates.h"
#include "Varnel/Platform/FeedUpdater.h"
#include "tests/Varnel/Model/FakeUpdater.h"
#include "tests/Varnel/Platform/FeedServer.h"

namespace varnel {
namespace updates_tests {

using test::FakeUpdater;

TEST(Updates, NoControllerWithoutAnHttpsFeedAndAWholeKey) {
    const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    struct Case {
        const char* name;
        UpdateConfiguration configuration;
        bool controller;
    } cases[] = {
        {"none", {}, false},
        {"plain http", {"http://example.org/feed", key}, false},
        {"no key", {"https://example.org/feed", ""}, false},
        {"key not base64", {"https://example.org/feed", "not*base64"}, false},
        {"key too short", {"https://example.org/feed", QString::fromLatin1(QByteArray(31, 'k').toBase64())}, false},
        {"no host", {"https:///feed", key}, false},
        {"usable", {"https://example.org/feed", key}, true},
    };
    for (const Case& c : cases) {
        int made = 0;
        Updates updates(c.configuration, [&made](const QUrl&, const QByteArray&) {
            ++made;
            return std::make_unique<FakeUpdater>();
        });
        EXPECT_EQ(updates.controller() != nullptr, c.controller) << c.name;
        EXPECT_EQ(made, c.controller ? 1 : 0) << c.name;
        EXPECT_EQ(updates.canCheck(), c.controller) << c.name;
        // The check without a controller does nothing, and no harm.
        updates.check();
    }
    // The build names no feed: the program has no controller.
    EXPECT_FALSE(UpdateConfiguration::built().usable());
}

TEST(Updates, MirrorsFollowTheUpdaterAndTheUsersChangesGoBackOnce) {
    FakeUpdater* fake = nullptr;
    const QDateTime checked = QDateTime::currentDateTimeUtc().addDays(-1);
    Updates updates({"https://example.org/feed", QString::fromLatin1(QByteArray(32, 'k').toBase64())},
                    [&](const QUrl&, const QByteArray&) {
                        auto made = std::make_unique<FakeUpdater>();
                        made->checks = false;
                        made->downloads = true;
                        made->last = checked;
                        fake = made.get();
                        return made;
                    });
    ASSERT_TRUE(fake);
    // At creation the mirrors hold the updater's stored settings, and the
    // updater was started once the mirrors followed it.
    EXPECT_FALSE(updates.checksAutomatically());
    EXPECT_TRUE(updates.installsAutomatically());
    EXPECT_EQ(updates.lastChecked(), checked);
    EXPECT_TRUE(updates.canCheck());
    EXPECT_EQ(fake->starts, 1);
    EXPECT_EQ(fake->delegate != nullptr, true);
    EXPECT_EQ(fake->checkWrites + fake->downloadWrites, 0) << "a value from the updater is not written back";

    // The updater changes: the mirror follows, announcing once, writing nothing.
    QSignalSpy checksSpy(&updates, &Updates::checksAutomaticallyChanged);
    fake->checks = true;
    Q_EMIT fake->automaticallyChecksForUpdatesChanged();
    Q_EMIT fake->automaticallyChecksForUpdatesChanged();
    EXPECT_TRUE(updates.checksAutomatically());
    EXPECT_EQ(checksSpy.count(), 1);
    EXPECT_EQ(fake->checkWrites, 0);

    // The user turns automatic checks off: written once; the updater's own
    // announcement that follows finds the values equal.
    updates.setChecksAutomatically(false);
    EXPECT_EQ(fake->checkWrites, 1);
    EXPECT_FALSE(fake->checks);
    updates.setChecksAutomatically(false);
    EXPECT_EQ(fake->checkWrites, 1) << "setting the value it has writes nothing";
    updates.setInstallsAutomatically(false);
    EXPECT_EQ(fake->downloadWrites, 1);
    EXPECT_EQ(checksSpy.count(), 2);

    // The delegate: a scheduled update in the background waits; one in
    // focus is the framework's to show; attention and the session's end
    // clear the wait; a user-initiated check never sets it.
    const UpdateItem item{"2.0", "notes", QUrl("https://example.org/get")};
    UpdateDelegate& delegate = *fake->delegate;
    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    EXPECT_FALSE(delegate.shouldHandleShowingScheduledUpdate(item, false));
    EXPECT_TRUE(delegate.shouldHandleShowingScheduledUpdate(item, true));
    delegate.willHandleShowingUpdate(true, item, false);
    EXPECT_FALSE(updates.waiting());
    delegate.willHandleShowingUpdate(false, item, true);
    EXPECT_FALSE(updates.waiting());
    delegate.willHandleShowingUpdate(false, item, false);
    EXPECT_EQ(updates.waiting(), QStringLiteral("2.0"));
    delegate.didReceiveUserAttention(item);
    EXPECT_FALSE(updates.waiting());
    delegate.willHandleShowingUpdate(false, item, false);
    delegate.willFinishUpdateSession();
    EXPECT_FALSE(updates.waiting());
    updates.check();
    EXPECT_EQ(fake->checksAsked, 1);
}

// The mirror over the real updater, against the loopback feed.
struct Loopback {
    test::FeedKeys keys;
    test::FeedServer server;
    bool focus = false;
    std::unique_ptr<Updates> updates;
    FeedUpdater* updater = nullptr;
    std::vector<UpdatePresentation> shown;

    explicit Loopback(std::chrono::milliseconds firstDelay = std::chrono::hours(1)) {
        updates = std::make_unique<Updates>(
            UpdateConfiguration{server.url().toString(), keys.publicBase64()},
            [this, firstDelay](const QUrl& feed, const QByteArray& key) {
                FeedUpdater::Options options;
                options.feed = feed;
                options.publicKey = key;
                options.currentVersion = QStringLiteral("1.0.0");
                options.firstDelay = firstDelay;
                options.transferTimeout = std::chrono::seconds(10);
                options.inFocus = [this] { return focus; };
                options.trusted = {server.certificate};
                auto made = std::make_unique<FeedUpdater>(std::move(options));
                updater = made.get();
                return made;
            });
        QObject::connect(updates.get(), &Updates::presentationRequested,
                         [this](const UpdatePresentation& presentation) { shown.push_back(presentation); });
    }
    // Waits until the updater can check again: its fetch has ended.
    bool settled() {
        return QTest::qWaitFor([this] { return updates->canCheck(); }, 15'000);
    }
};

TEST(Updates, ASignedFeedIsTakenAndAnUpdateShownWithItsNotes) {
    Loopback loop;
    loop.server.body = loop.keys.feed(test::feedPayload("1.2.0"));
    ASSERT_TRUE(loop.updates->canCheck());
    EXPECT_FALSE(loop.updates->lastChecked());
    loop.updates->check();
    EXPECT_FALSE(loop.updates->canCheck()) << "no second check while one runs";
    ASSERT_TRUE(loop.settled());
    ASSERT_EQ(loop.shown.size(), 1u);
    EXPECT_EQ(loop.shown[0].kind, UpdatePresentation::Kind::updateFound);
    EXPECT_EQ(loop.shown[0].item, (UpdateItem{"1.2.0", "Faster scans.\nFewer bugs.", QUrl("https://example.org/get")}));
    EXPECT_TRUE(loop.updates->lastChecked());
    EXPECT_FALSE(loop.updates->waiting()) << "a check the user asked for never leaves an update waiting";

    // The same version as the running one: the newest version is running.
    loop.server.body = loop.keys.feed(test::feedPayload("1.0"));
    loop.updates->check();
    ASSERT_TRUE(loop.settled());
    ASSERT_EQ(loop.shown.size(), 2u);
    EXPECT_EQ(loop.shown[1].kind, UpdatePresentation::Kind::upToDate);
    EXPECT_EQ(loop.shown[1].text, QStringLiteral("Varnel 1.0.0 is the newest version."));
}

TEST(Updates, EveryOtherFeedIsRefusedWithoutEffect) {
    test::FeedKeys stranger;
    struct Case {
        const char* name;
        std::function<void(test::FeedServer&, const test::FeedKeys&)> serve;
        const char* says;  // the failure shown to the user
    } cases[] = {
        {"signed by another key",
         [&stranger](test::FeedServer& server, const test::FeedKeys&) { server.body = stranger.feed(test::feedPayload("9.0")); },
         "Varnel could not check for updates: the update feed does not carry a valid signature."},
        {"payload changed after signing",
         [](test::FeedServer& server, const test::FeedKeys& keys) {
             server.body = keys.feed(test::feedPayload("1.1")).replace("1.1", "9.9");
         },
         "Varnel could not check for updates: the update feed does not carry a valid signature."},
        {"not signed",
         [](test::FeedServer& server, const test::FeedKeys&) { server.body = test::feedPayload("9.0"); },
         "Varnel could not check for updates: the update feed is not signed."},
        {"a version that is not a version",
         [](test::FeedServer& server, const test::FeedKeys& keys) { server.body = keys.feed(test::feedPayload("9.0-beta")); },
         "Varnel could not check for updates: the update feed names a version that is not a version."},
        {"a download page on plain HTTP",
         [](test::FeedServer& server, const test::FeedKeys& keys) {
             server.body = keys.feed(test::feedPayload("9.0", "http://example.org/get"));
         },
         "Varnel could not check for updates: the update feed has no download page on HTTPS."},
        {"larger than the limit",
         [](test::FeedServer& server, const test::FeedKeys& keys) {
             server.body = keys.feed(test::feedPayload("9.0") + QByteArray(UpdateFeed::largestFeed, ' '));
         },
         "Varnel could not check for updates: the update feed is larger than 256 KB."},
        {"redirected to plain HTTP",
         [](test::FeedServer& server, const test::FeedKeys& keys) {
             server.body = keys.feed(test::feedPayload("9.0"));
             server.location = "http://127.0.0.1:9/feed";
         },
         "Varnel could not check for updates: Insecure redirect."},
    };
    for (const Case& c : cases) {
        Loopback loop;
        c.serve(loop.server, loop.keys);
        // In the background: nothing shown, nothing waits, no date.
        loop.updater->checkInBackground();
        ASSERT_TRUE(loop.settled()) << c.name;
        EXPECT_EQ(loop.server.requests, 1) << c.name;
        EXPECT_TRUE(loop.shown.empty()) << c.name;
        EXPECT_FALSE(loop.updates->waiting()) << c.name;
        EXPECT_FALSE(loop.updates->lastChecked()) << c.name;
        // Asked for by the user: the failure is shown, and still no effect.
        loop.updates->check();
        ASSERT_TRUE(loop.settled()) << c.name;
        ASSERT_EQ(loop.shown.size(), 1u) << c.name;
        EXPECT_EQ(loop.shown[0].kind, UpdatePresentation::Kind::failed) << c.name;
        EXPECT_EQ(loop.shown[0].text.toStdString(), c.says) << c.name;
        EXPECT_FALSE(loop.updates->lastChecked()) << c.name;
        EXPECT_FALSE(loop.updates->waiting()) << c.name;
    }
}

// A failed check (offline, a feed that does not verify) is not retried at
// the first delay for ever: the next check waits a day from the failure, as
// after a success, and each scheduled check that fails in a row doubles the
// wait, up to a week. A success brings the day back.
TEST(Updates, AFailedCheckWaitsAsASuccessDoesAndScheduledFailuresBackOff) {
    Loopback loop;
    test::FeedKeys stranger;
    loop.server.body = stranger.feed(test::feedPayload("9.0"));  // does not verify
    const auto hoursToNext = [&] {
        return loop.updater->nextCheck() ? double(QDateTime::currentDateTimeUtc().msecsTo(*loop.updater->nextCheck())) /
                                               3600'000.0
                                         : -1.0;
    };
    struct Step {
        const char* what;
        bool user;
        double hours;
    } steps[] = {
        {"a scheduled check fails", false, 24},  {"again", false, 48},          {"a third time", false, 96},
        {"a fourth time", false, 168},           {"a fifth: a week at most", false, 168},
        {"the user's check fails", true, 168},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.user) loop.updates->check();
        else loop.updater->checkInBackground();
        ASSERT_TRUE(loop.settled());
        EXPECT_NEAR(hoursToNext(), step.hours, 0.01);
    }
    // A success: a day after it, and a later failure waits a day again.
    loop.server.body = loop.keys.feed(test::feedPayload("1.0"));
    loop.updater->checkInBackground();
    ASSERT_TRUE(loop.settled());
    EXPECT_NEAR(hoursToNext(), 24, 0.01);
    loop.server.body = stranger.feed(test::feedPayload("9.0"));
    loop.updater->checkInBackground();
    ASSERT_TRUE(loop.settled());
    EXPECT_NEAR(hoursToNext(), 24, 0.01);
}

TEST(Updates, AScheduledCheckInTheBackgroundLeavesTheUpdateWaitingUntilTheCheckShowsIt) {
    // The schedule's first check comes after its first delay.
    Loopback loop(std::chrono::milliseconds(50));
    loop.server.body = loop.keys.feed(test::feedPayload("1.4"));
    ASSERT_TRUE(loop.updater->nextCheck());
    QSignalSpy waiting(loop.updates.get(), &Updates::waitingChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loop.updates->waiting().has_value(); }, 15'000));
    EXPECT_EQ(loop.updates->waiting(), QStringLiteral("1.4"));
    EXPECT_TRUE(loop.shown.empty()) << "left to the application, shown by nothing";
    EXPECT_TRUE(loop.updates->lastChecked());
    ASSERT_TRUE(loop.settled());
    // The next one is a day after this one.
    ASSERT_TRUE(loop.updater->nextCheck());
    EXPECT_NEAR(double(loop.updates->lastChecked()->msecsTo(*loop.updater->nextCheck())), 24.0 * 3600'000, 1000);

    // The check action shows it, and the wait is over.
    loop.updates->check();
    ASSERT_TRUE(loop.settled());
    ASSERT_EQ(loop.shown.size(), 1u);
    EXPECT_EQ(loop.shown[0].item.version, QStringLiteral("1.4"));
    EXPECT_FALSE(loop.updates->waiting());
    EXPECT_EQ(waiting.count(), 2);

    // In focus, a scheduled check's update is the framework's to show: it
    // is shown at once and never waits.
    loop.focus = true;
    loop.server.body = loop.keys.feed(test::feedPayload("1.5"));
    loop.updater->checkInBackground();
    ASSERT_TRUE(loop.settled());
    ASSERT_EQ(loop.shown.size(), 2u);
    EXPECT_EQ(loop.shown[1].item.version, QStringLiteral("1.5"));
    EXPECT_FALSE(loop.updates->waiting());
    // And with automatic checks off there is no schedule at all.
    loop.updates->setChecksAutomatically(false);
    EXPECT_FALSE(loop.updater->nextCheck());
}

}  // namespace updates_tests
}  // namespace varnel
