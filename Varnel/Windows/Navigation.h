#pragma once
// The scan window's way back: "Disks" opens the start window and closes
// this window. While a scan runs it asks first; "Stop and Go Back" stops
// the scan and waits for it to end, polling every 0.05 s at most 200 times
// (about 10 s), then goes back whether or not the scan has ended; the
// window's close then cancels what is left. The wait never blocks the
// event loop. Main thread.

#include <functional>

#include <QMessageBox>
#include <QPointer>

#include "Varnel/Windows/WindowParts.h"

namespace varnel {

class ScanModel;

class BackToDisksButton : public ToolbarButton {
    Q_OBJECT
public:
    // `dismiss` closes the window, past its block while a scan runs.
    BackToDisksButton(ScanModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

    static constexpr int polls = 200;
    static constexpr int pollMilliseconds = 50;

    // Runs `next` after `milliseconds`; a precise timer on this button
    // unless a test drives the time itself.
    using Scheduler = std::function<void(int milliseconds, std::function<void()> next)>;
    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    // The stop-and-go-back question, while it shows.
    QMessageBox* confirmation() const { return confirmation_; }
    bool confirming() const { return confirmation_ != nullptr; }
    // Polls since "Stop and Go Back" that found the scan still running
    // and waited (tests).
    int pollsMade() const { return pollsMade_; }

    static QString confirmationTitle(const QString& targetTitle);

private:
    void press();
    void stopAndGoBack();
    void poll();
    void goBack();

    ScanModel& model_;
    std::function<void()> dismiss_;
    Scheduler scheduler_;
    QPointer<QMessageBox> confirmation_;
    int pollsMade_ = 0;
    bool goingBack_ = false;
};

}  // namespace varnel
