#pragma once
// The status bar of a delete, a move to the Trash, emptying the Trash or a
// put-back, laid by the window over the bottom of its map. While the work
// runs: its text, and for a delete a meter that reads the shared counters
// every 0.2 s (the worker never notifies). When it has ended: what was
// done, the space, the failures (a button whose popup lists the first
// twenty), Undo when the window offers it, and a button that dismisses it.
// It hides itself never: it shows what it is given until the window
// changes it. Its parts are made once and shown or hidden as the status
// asks, so the keyboard focus and the accessible objects outlive a change.
//
// Main thread; the counters it reads are atomics that other threads write.

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "Varnel/Model/DeletePlan.h"

class QAbstractButton;
class QHBoxLayout;
class QTimer;

namespace varnel {

class Meter;
class DeleteSpinner;
class KitText;
class StyledButton;
class SymbolView;

class DeleteToast : public QWidget {
    Q_OBJECT
public:
    explicit DeleteToast(QWidget* parent = nullptr);

    // Shows `status`; `canUndo` offers Undo.
    void show(const DeleteStatus& status, bool canUndo);
    const std::optional<DeleteStatus>& status() const { return status_; }

    // The failures popup while it is open.
    QFrame* failuresPopup() const { return popup_; }
    void showFailures();

    QSize sizeHint() const override;
    // Hidden while one of its buttons holds the keyboard focus, it hands the
    // focus back first (see keepFocus).
    void setVisible(bool visible) override;
    // What the count beside the meter says now.
    QString countText() const;

    static constexpr int toastHeight = 40, meterWidth = 120, popupWidth = 320;

Q_SIGNALS:
    void undoRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void tick();
    // When `going` (a button, or the toast) holds the focus and is about to
    // hide, the focus goes back to the widget it came from, not on to the
    // next widget of the window (its first toolbar button).
    void keepFocus(QWidget* going);

    std::optional<DeleteStatus> status_;
    bool canUndo_ = false;
    QHBoxLayout* row_;
    QWidget* parts_;
    // One of the four shows: the spinner of a put-back, the trash of a
    // delete at work, the warning of failures, the checkmark of success.
    DeleteSpinner* spinner_;
    SymbolView *working_, *failed_, *succeeded_;
    KitText* message_;
    Meter* meter_;       // these two while a delete runs
    KitText* count_;
    KitText* size_;      // the rest once it has ended
    StyledButton* failures_;
    StyledButton* undo_;
    QAbstractButton* dismiss_;
    QTimer* ticks_;
    QPointer<QFrame> popup_;
    // Where the focus was before it came to one of the toast's buttons.
    QPointer<QWidget> focusBefore_;
};

}  // namespace varnel
