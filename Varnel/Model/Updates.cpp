/*
 * Connects an UpdateController to observable properties and to the user's settings. The
 * constructor checks the configuration, has the controller made, becomes its delegate, fills the
 * mirrors and only then starts it; when a step yields nothing, controller_ stays null and the
 * calls that need it do nothing. Afterwards values flow in through the change signals and out
 * through the two settings setters, while the delegate calls set and clear waiting.
 */
#include "Varnel/Model/Updates.h"

#include <QPointer>

#include "Varnel/Platform/FeedUpdater.h"
#include "Varnel/Platform/Observable.h"

#ifndef VARNEL_UPDATE_FEED
#define VARNEL_UPDATE_FEED ""
#endif
#ifndef VARNEL_UPDATE_PUBLIC_KEY
#define VARNEL_UPDATE_PUBLIC_KEY ""
#endif

namespace varnel {

UpdateConfiguration UpdateConfiguration::built() {
    return {QString::fromUtf8(VARNEL_UPDATE_FEED), QString::fromUtf8(VARNEL_UPDATE_PUBLIC_KEY)};
}

std::optional<std::pair<QUrl, QByteArray>> UpdateConfiguration::usable() const {
    if (!feed.startsWith(QLatin1String("https://")) || publicKey.isEmpty()) return std::nullopt;
    const QUrl url(feed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // With AbortOnBase64DecodingErrors one stray character rejects the key instead of being
    // skipped, and the decoded length must match exactly.
    const auto key = QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != UpdateFeed::keyBytes) return std::nullopt;
    return std::pair{url, key.decoded};
}

Updates::MakeController Updates::feedUpdater(AppStorage* storage, QString currentVersion) {
    return [storage, currentVersion](const QUrl& feed, const QByteArray& key) -> std::unique_ptr<UpdateController> {
        FeedUpdater::Options options;
        options.feed = feed;
        options.publicKey = key;
        options.storage = storage;
        options.currentVersion = currentVersion;
        return std::make_unique<FeedUpdater>(std::move(options));
    };
}

Updates::Updates(const UpdateConfiguration& configuration, MakeController make, QObject* parent) : QObject(parent) {
    const auto usable = configuration.usable();
    if (!usable || !make) return;
    std::unique_ptr<UpdateController> made = make(usable->first, usable->second);
    if (!made) return;
    // Ownership passes from the unique_ptr to this object as Qt parent. The delegate is set before
    // startUpdater, so that calls made during the start already reach it.
    controller_ = made.release();
    controller_->setParent(this);
    controller_->setDelegate(this);
    // Each mirror follows its updater property: set at once from the
    // current value, then again after every change, read afresh from the
    // updater rather than from the change.
    UpdateController* updater = controller_;
    const auto follow = [this, updater](auto signal, auto apply) {
        QPointer<Updates> self(this);
        auto handler = [self, apply] {
            if (self) apply(*self);
        };
        // Connected before the first read, and all four before startUpdater, so a change announced
        // during the start is mirrored too.
        connect(updater, signal, this, handler);
        handler();
    };
    follow(&UpdateController::canCheckForUpdatesChanged,
           [updater](Updates& self) { self.setCanCheck(updater->canCheckForUpdates()); });
    follow(&UpdateController::automaticallyChecksForUpdatesChanged,
           [updater](Updates& self) { self.setChecksAutomatically(updater->automaticallyChecksForUpdates()); });
    follow(&UpdateController::automaticallyDownloadsUpdatesChanged,
           [updater](Updates& self) { self.setInstallsAutomatically(updater->automaticallyDownloadsUpdates()); });
    follow(&UpdateController::lastUpdateCheckDateChanged,
           [updater](Updates& self) { self.setLastChecked(updater->lastUpdateCheckDate()); });
    connect(updater, &UpdateController::presentationRequested, this, &Updates::presentationRequested);
    updater->startUpdater();
}

Updates::~Updates() {
    // The controller is a child and is deleted by QObject's destructor, when the UpdateDelegate
    // base is already gone; clearing the pointer here keeps it from calling into that base.
    if (controller_) controller_->setDelegate(nullptr);
}

void Updates::setCanCheck(bool can) {
    if (assignChanged(canCheck_, can)) Q_EMIT canCheckChanged();
}

void Updates::setWaiting(std::optional<QString> version) {
    if (assignChanged(waiting_, std::move(version))) Q_EMIT waitingChanged();
}

void Updates::setLastChecked(std::optional<QDateTime> date) {
    if (assignChanged(lastChecked_, std::move(date))) Q_EMIT lastCheckedChanged();
}

void Updates::setChecksAutomatically(bool on) {
    if (assignChanged(checksAutomatically_, on)) Q_EMIT checksAutomaticallyChanged();
    // The comparison ends the loop between mirror and updater. When the user turns checks on, the
    // updater still reads false and is written; a change signal from it then calls this setter
    // with true, which equals both sides, and nothing more happens.
    if (controller_ && controller_->automaticallyChecksForUpdates() != checksAutomatically_)
        controller_->setAutomaticallyChecksForUpdates(checksAutomatically_);
}

void Updates::setInstallsAutomatically(bool on) {
    if (assignChanged(installsAutomatically_, on)) Q_EMIT installsAutomaticallyChanged();
    if (controller_ && controller_->automaticallyDownloadsUpdates() != installsAutomatically_)
        controller_->setAutomaticallyDownloadsUpdates(installsAutomatically_);
}

void Updates::check() {
    // Bringing the application forward is the presentation's: its window
    // comes to the front when it is shown.
    if (controller_) controller_->checkForUpdates();
}

void Updates::presentationClosed() {
    if (controller_) controller_->presentationClosed();
}

bool Updates::shouldHandleShowingScheduledUpdate(const UpdateItem&, bool immediateFocus) { return immediateFocus; }

void Updates::willHandleShowingUpdate(bool handleShowing, const UpdateItem& item, bool userInitiated) {
    // With both flags false the version becomes waiting; an update that is shown by the framework
    // or was asked for by the user leaves it as it is.
    if (!handleShowing && !userInitiated) setWaiting(item.version);
}

void Updates::didReceiveUserAttention(const UpdateItem&) { setWaiting(std::nullopt); }

void Updates::willFinishUpdateSession() { setWaiting(std::nullopt); }

}  // namespace varnel
