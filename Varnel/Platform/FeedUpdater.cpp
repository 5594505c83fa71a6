/*
 * Runs one update check at a time, from the timer or from the user, and turns its answer into a
 * presentation, a pending update or a quiet failure. schedule() arms the timer, fetch() starts the
 * transfer, finished() judges the reply and hands it to found() or failed(), then calls schedule()
 * again. reply_ marks a transfer under way: while it is set no second one starts and no timer is
 * armed. userWaits_ says whether the outcome is owed to the user, and may be raised while the
 * transfer runs.
 */
#include "Varnel/Platform/FeedUpdater.h"

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include "Varnel/Platform/AppStorage.h"

namespace varnel {

FeedUpdater::FeedUpdater(Options options, QObject* parent)
    : UpdateController(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &FeedUpdater::checkInBackground);
    if (AppStorage* storage = options_.storage) {
        // The stored date carries the interval across restarts, so starting the program again does
        // not by itself make a check due.
        lastChecked_ = storage->date(StorageKeys::lastUpdateCheck);
        connect(storage, &AppStorage::changed, this, [this](const QString& key) {
            if (key == StorageKeys::checksForUpdates) {
                // With storage, the setter leaves both the signal and the new schedule to this
                // slot; the branch without storage has to do both itself.
                Q_EMIT automaticallyChecksForUpdatesChanged();
                schedule();
            } else if (key == StorageKeys::showsUpdatesAtOnce) {
                Q_EMIT automaticallyDownloadsUpdatesChanged();
            }
        });
    }
}

FeedUpdater::~FeedUpdater() {
    // The reply is the manager's child; its answer must not reach a half-gone object.
    if (reply_) reply_->disconnect(this);
}

bool FeedUpdater::automaticallyChecksForUpdates() const {
    return options_.storage ? options_.storage->boolean(StorageKeys::checksForUpdates) : checks_;
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    if (options_.storage) {
        options_.storage->setBoolean(StorageKeys::checksForUpdates, on);  // announced through the storage
        return;
    }
    if (checks_ == on) return;
    checks_ = on;
    Q_EMIT automaticallyChecksForUpdatesChanged();
    schedule();
}

bool FeedUpdater::automaticallyDownloadsUpdates() const {
    return options_.storage ? options_.storage->boolean(StorageKeys::showsUpdatesAtOnce) : showsAtOnce_;
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool on) {
    if (options_.storage) {
        options_.storage->setBoolean(StorageKeys::showsUpdatesAtOnce, on);
        return;
    }
    if (showsAtOnce_ == on) return;
    showsAtOnce_ = on;
    Q_EMIT automaticallyDownloadsUpdatesChanged();
}

QDateTime FeedUpdater::now() const { return options_.now ? options_.now() : QDateTime::currentDateTimeUtc(); }

void FeedUpdater::setCanCheck(bool can) {
    if (can == canCheck_) return;
    canCheck_ = can;
    Q_EMIT canCheckForUpdatesChanged();
}

void FeedUpdater::startUpdater() {
    if (started_) return;
    started_ = true;
    // A check may have been asked for before the start; its finished() then raises the flag
    // instead.
    setCanCheck(reply_ == nullptr);
    schedule();
}

void FeedUpdater::schedule() {
    // The old plan is dropped before any early return, so turning checks off or having a transfer
    // under way leaves neither a timer nor a next date behind.
    timer_->stop();
    next_.reset();
    if (!started_ || !automaticallyChecksForUpdates() || reply_) return;
    const QDateTime current = now();
    const qint64 interval = options_.interval.count();
    // Due a day after the last check; never sooner than the first delay
    // (a check long overdue waits that long after the start), and never
    // later than a day from now (a check date in the future, the clock
    // having been set back, waits no longer than that).
    qint64 due = lastChecked_ ? current.msecsTo(lastChecked_->addMSecs(interval)) : 0;
    qint64 longest = std::max<qint64>(interval, 1);
    // A failure waits as a success does, and longer after each scheduled
    // one in a row.
    if (lastFailed_ && (!lastChecked_ || *lastFailed_ > *lastChecked_)) {
        qint64 backOff = interval;
        const qint64 cap = std::max<qint64>(interval, std::chrono::milliseconds(longestBackOff).count());
        // With a 24 hour interval, one failure waits 24 hours, two 48, three 96, and a fourth
        // reaches 192 and is cut to the 168 of longestBackOff. A failure of the user's alone
        // leaves the count at 0 and the wait at one interval. Stopping at the cap also keeps the
        // doubling from overflowing.
        for (int failure = 1; failure < scheduledFailures_ && backOff < cap; ++failure) backOff *= 2;
        backOff = std::min(backOff, cap);
        due = current.msecsTo(lastFailed_->addMSecs(backOff));
        longest = std::max<qint64>(backOff, 1);
    }
    // With the defaults, a check made 20 hours ago gives 4 hours, one made 30 hours ago gives
    // minus 6 and is raised to one minute, and one dated 10 hours ahead gives 34 and is cut to 24.
    // firstDelay must not exceed the upper bound, as std::clamp requires.
    const qint64 wait = std::clamp<qint64>(due, options_.firstDelay.count(), longest);
    next_ = current.addMSecs(wait);
    // The timer takes an int of milliseconds, which holds about 24.8 days; the default week of
    // back-off, 604800000, fits.
    timer_->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void FeedUpdater::checkInBackground() {
    if (reply_) return;
    fetch(false);
}

void FeedUpdater::checkForUpdates() {
    if (reply_) {
        // From here on a scheduled transfer counts as the user's: its outcome is presented, and
        // its failure does not lengthen the back-off.
        userWaits_ = true;  // the check under way answers the user
        return;
    }
    fetch(true);
}

void FeedUpdater::fetch(bool userInitiated) {
    // A check by the user replaces the planned one; finished() plans the next from the new result.
    timer_->stop();
    next_.reset();
    userWaits_ = userInitiated;
    tooLarge_ = false;
    QNetworkRequest request(options_.feed);
    // Redirects may not leave HTTPS; the final address is checked again below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(int(options_.transferTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!options_.trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options_.trusted);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network_->get(request);
    // Set before setCanCheck() emits, so a slot that asks for a check at once joins this transfer
    // instead of starting another.
    reply_ = reply;
    setCanCheck(false);
    // A feed is small: a larger one is dropped as soon as its size shows.
    auto refuseLarge = [this, reply](qint64 size) {
        if (reply != reply_ || size <= UpdateFeed::largestFeed || tooLarge_) return;
        // abort() emits finished() before it returns, so the flag must be up by then for the size
        // to be given as the reason.
        tooLarge_ = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) refuseLarge(length.toLongLong());
    });
    // The length header may be missing, so the bytes received are measured as well.
    connect(reply, &QNetworkReply::downloadProgress, this, [refuseLarge](qint64 received, qint64) { refuseLarge(received); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void FeedUpdater::finished(QNetworkReply* reply) {
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
    if (reply != reply_) return;
    // Cleared before the outcome is handled, since schedule() below plans nothing while a reply is
    // set.
    reply_ = nullptr;
    QString why;
    // Asked before error(), because an aborted reply reports an error too, and a less telling one.
    if (tooLarge_) {
        why = QStringLiteral("the update feed is larger than 256 KB");
    } else if (reply->error() != QNetworkReply::NoError) {
        why = reply->errorString();
    } else if (reply->url().scheme() != QLatin1String("https")) {
        why = QStringLiteral("the update feed did not come over HTTPS");
    } else {
        // One byte past the limit, so a body that is too large keeps a length that shows it
        // instead of being cut to an allowed size.
        const QByteArray body = reply->read(UpdateFeed::largestFeed + 1);
        const auto read = UpdateFeed::read(body, options_.publicKey);
        if (const auto* problem = std::get_if<QString>(&read)) {
            why = QStringLiteral("the update feed ") + *problem;
        } else {
            // Reached only once the feed has been read without a problem, whether or not it holds
            // a later version. It also ends the row of failures.
            lastChecked_ = now();
            lastFailed_.reset();
            scheduledFailures_ = 0;
            if (options_.storage) options_.storage->setDate(StorageKeys::lastUpdateCheck, *lastChecked_);
            Q_EMIT lastUpdateCheckDateChanged();
            found(std::get<UpdateItem>(read));
        }
    }
    if (!why.isEmpty()) failed(why);
    // Stays false when the check ran before startUpdater().
    setCanCheck(started_);
    schedule();
}

void FeedUpdater::found(const UpdateItem& item) {
    const bool user = userWaits_;
    // Cleared before anything is emitted, so a check started from a slot keeps its own flag.
    userWaits_ = false;
    const auto running = UpdateFeed::version(options_.currentVersion).value_or(std::vector<uint32_t>{0});
    if (!UpdateFeed::later(*UpdateFeed::version(item.version), running)) {
        // Nothing newer: an update kept from an earlier check is gone from the feed.
        if (pending_) {
            pending_.reset();
            if (delegate_) delegate_->willFinishUpdateSession();
        }
        if (user) {
            const QString text = options_.currentVersion.isEmpty()
                                     ? QStringLiteral("You have the newest version of Varnel.")
                                     : QStringLiteral("Varnel %1 is the newest version.").arg(options_.currentVersion);
            present({UpdatePresentation::Kind::upToDate, {}, text});
        }
        return;
    }
    // The delegate may decline only a scheduled find, and only when updates are not shown at once
    // and it supports gentle reminders. In every other case the update is presented here.
    bool handle = true;
    if (!user && !automaticallyDownloadsUpdates() && delegate_ && delegate_->supportsGentleScheduledUpdateReminders()) {
        const bool focus = options_.inFocus ? options_.inFocus()
                                            : QGuiApplication::applicationState() == Qt::ApplicationActive;
        handle = delegate_->shouldHandleShowingScheduledUpdate(item, focus);
    }
    if (delegate_) delegate_->willHandleShowingUpdate(handle, item, user);
    if (!handle) {
        // Kept until a later check replaces or drops it, the user's next check shows it, or a
        // presentation is closed.
        pending_ = item;
        return;
    }
    pending_.reset();
    present({UpdatePresentation::Kind::updateFound, item, {}});
}

void FeedUpdater::failed(const QString& why) {
    const bool user = userWaits_;
    userWaits_ = false;
    // Set for the user's failures too, so the next scheduled wait starts from this attempt.
    lastFailed_ = now();
    if (!user) ++scheduledFailures_;
    if (!user) return;  // a scheduled check fails quietly and tries again later (schedule)
    if (pending_) {
        // The update found earlier still stands.
        const UpdateItem item = *pending_;
        pending_.reset();
        if (delegate_) delegate_->willHandleShowingUpdate(true, item, true);
        present({UpdatePresentation::Kind::updateFound, item, {}});
        return;
    }
    QString sentence = QStringLiteral("Varnel could not check for updates: ") + why;
    // An error text from Qt may already end with a full stop.
    if (!sentence.endsWith(QLatin1Char('.'))) sentence += QLatin1Char('.');
    present({UpdatePresentation::Kind::failed, {}, sentence});
}

void FeedUpdater::present(UpdatePresentation presentation) {
    const bool update = presentation.kind == UpdatePresentation::Kind::updateFound;
    const UpdateItem item = presentation.item;
    Q_EMIT presentationRequested(presentation);
    // Told after the signal, so directly connected slots have run by then.
    if (update && delegate_) delegate_->didReceiveUserAttention(item);
}

void FeedUpdater::presentationClosed() {
    pending_.reset();
    if (delegate_) delegate_->willFinishUpdateSession();
}

}  // namespace varnel
