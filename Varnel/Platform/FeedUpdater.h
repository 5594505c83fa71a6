#pragma once
// The update framework on Linux, small and our own: it fetches the signed
// feed (UpdateFeed.h) over HTTPS on a daily schedule or when the user asks,
// and offers a later version than the running one with its release notes
// and download page. Installing is the package manager's job, so the
// framework never downloads a program.
//
// Its two stored settings live in app storage: automatic checks
// (`VarnelChecksForUpdates`, on when absent) and showing an update as soon
// as a scheduled check finds it (`VarnelShowsUpdatesAtOnce`, the
// counterpart of installing without asking; off when absent); the last
// check's date is `VarnelLastUpdateCheck`.
//
// A fetch is refused without effect (no check date, no update) when it is
// redirected off HTTPS, fails, is larger than UpdateFeed::largestFeed, or
// does not verify and read. A check the user asked for presents its
// outcome, failures included; a scheduled one presents only an update, and
// only as the delegate decides. The next scheduled check after a failed one
// waits the interval from that attempt, as after a success, and each
// scheduled check that fails in a row doubles that wait, up to a week: an
// offline machine or a feed that does not verify is not asked again every
// minute.
//
// Main thread only. The network transfer runs inside Qt's own network
// code; its answers arrive on the main thread.

#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include "Varnel/Platform/UpdateController.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace varnel {

class AppStorage;

class FeedUpdater final : public UpdateController {
    Q_OBJECT
public:
    struct Options {
        QUrl feed;             // "https" only
        QByteArray publicKey;  // raw Ed25519 key, UpdateFeed::keyBytes long
        AppStorage* storage = nullptr;  // not owned; none: the settings live in memory
        QString currentVersion;         // the running program's; not a version counts as 0
        std::chrono::milliseconds interval = std::chrono::hours(24);
        // The least wait before a scheduled check after the start, so
        // checking never slows the start down.
        std::chrono::milliseconds firstDelay = std::chrono::minutes(1);
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);
        std::function<QDateTime()> now;     // the system clock when empty
        std::function<bool()> inFocus;      // an active application window when empty
        QList<QSslCertificate> trusted;     // added to the system's roots (tests)
    };

    explicit FeedUpdater(Options options, QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool canCheckForUpdates() const override { return canCheck_; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastChecked_; }
    void setDelegate(UpdateDelegate* delegate) override { delegate_ = delegate; }
    void startUpdater() override;
    void checkForUpdates() override;
    void presentationClosed() override;

    // A scheduled check at once, as the schedule makes it (tests).
    void checkInBackground();
    // When the next scheduled check is due; none while none is planned.
    std::optional<QDateTime> nextCheck() const { return next_; }
    // The longest wait after scheduled checks that failed in a row.
    static constexpr std::chrono::hours longestBackOff{7 * 24};

private:
    void fetch(bool userInitiated);
    void finished(QNetworkReply* reply);
    void found(const UpdateItem& item);
    void failed(const QString& why);
    void present(UpdatePresentation presentation);
    void schedule();
    void setCanCheck(bool can);
    QDateTime now() const;

    Options options_;
    QNetworkAccessManager* network_;
    QTimer* timer_;
    UpdateDelegate* delegate_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    bool started_ = false;
    bool canCheck_ = false;
    bool userWaits_ = false;  // the running fetch answers the user
    bool tooLarge_ = false;
    // Kept when not stored (no storage).
    bool checks_ = true, showsAtOnce_ = false;
    std::optional<QDateTime> lastChecked_;
    // The last fetch that failed, and how many scheduled ones failed in a
    // row since the last success.
    std::optional<QDateTime> lastFailed_;
    int scheduledFailures_ = 0;
    std::optional<QDateTime> next_;
    // An update found by a scheduled check and left to the application:
    // shown when the user checks next. The session ends when it is closed.
    std::optional<UpdateItem> pending_;
};

}  // namespace varnel
