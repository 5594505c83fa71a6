#pragma once
// An update framework whose updater the test drives: its state is set by
// hand (announce a change with the matching signal), and it counts what is
// asked of it. A closed presentation ends the session, as the feed updater's
// does.

#include <optional>

#include <QDateTime>

#include "Varnel/Model/Updates.h"
#include "Varnel/Platform/UpdateController.h"

namespace varnel::test {

class FakeUpdater final : public UpdateController {
public:
    bool canCheck = false, checks = true, downloads = false;
    // As the feed updater does: a check under way allows no second one, and
    // says so at once, inside the call that starts it.
    bool busyWhileChecking = false;
    std::optional<QDateTime> last;
    int checkWrites = 0, downloadWrites = 0, checksAsked = 0, starts = 0, closed = 0;
    UpdateDelegate* delegate = nullptr;

    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        ++checkWrites;
        checks = on;
        Q_EMIT automaticallyChecksForUpdatesChanged();
    }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override {
        ++downloadWrites;
        downloads = on;
        Q_EMIT automaticallyDownloadsUpdatesChanged();
    }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return last; }
    void setDelegate(UpdateDelegate* to) override { delegate = to; }
    void startUpdater() override {
        ++starts;
        canCheck = true;
        Q_EMIT canCheckForUpdatesChanged();
    }
    void checkForUpdates() override {
        ++checksAsked;
        if (!busyWhileChecking) return;
        canCheck = false;
        Q_EMIT canCheckForUpdatesChanged();
    }
    void presentationClosed() override {
        ++closed;
        if (delegate) delegate->willFinishUpdateSession();
    }
};

// An update mirror of a build that names a feed, over a FakeUpdater, which
// `made` points to once the mirror made it (an app model's `makeUpdates`).
inline Updates* fakeUpdates(QObject* parent, FakeUpdater*& made) {
    return new Updates({QStringLiteral("https://example.org/feed"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
                       [&made](const QUrl&, const QByteArray&) {
                           auto updater = std::make_unique<FakeUpdater>();
                           made = updater.get();
                           return updater;
                       },
                       parent);
}

}  // namespace varnel::test
