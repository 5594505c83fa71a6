#pragma once
// What the application sees of an update framework: an updater whose four
// properties can be followed (each has a change signal, sent only when the
// value changes), its two stored settings, a check started by the user, and
// the framework's own interface, which the window layer draws: the
// framework asks for a presentation, and is told when the user closes it.
//
// As a framework asks its user driver's delegate, the controller asks an
// `UpdateDelegate` about updates its scheduled checks find: whether to show
// them itself or leave them to the application, and tells it when the user
// gave an update attention and when an update session ends.
//
// Main thread only: properties change, signals come and the delegate is
// called on it.

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "Varnel/Platform/UpdateFeed.h"

namespace varnel {

// What the framework shows in its window: an update with its release notes
// and download page, or the answer of a check the user asked for.
struct UpdatePresentation {
    enum class Kind { updateFound, upToDate, failed };
    Kind kind = Kind::upToDate;
    UpdateItem item;  // updateFound
    QString text;     // one sentence for upToDate and failed
};

class UpdateDelegate {
public:
    virtual ~UpdateDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // For an update a scheduled check found: whether the framework shows it
    // itself, given whether it comes while the application has the focus.
    virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    virtual void willHandleShowingUpdate(bool handleShowing, const UpdateItem& item, bool userInitiated) = 0;
    virtual void didReceiveUserAttention(const UpdateItem& item) = 0;
    virtual void willFinishUpdateSession() = 0;
};

class UpdateController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    // Stored by the framework; a write changes its schedule at once.
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;

    // Not owned; set before the updater starts.
    virtual void setDelegate(UpdateDelegate* delegate) = 0;
    // Begins the schedule.
    virtual void startUpdater() = 0;
    // A check the user asked for: its outcome, or the update found earlier,
    // is presented.
    virtual void checkForUpdates() = 0;
    // The user closed the presentation: the update session ends.
    virtual void presentationClosed() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();
    void lastUpdateCheckDateChanged();
    void presentationRequested(const varnel::UpdatePresentation& presentation);
};

}  // namespace varnel
