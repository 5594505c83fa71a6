#pragma once
// The update checker's own window: an update with its release notes and a
// button to its download page (installing is the package manager's job), or
// the answer to a check the user asked for (the newest version is running;
// the check failed, and why). There is one such window: a new presentation
// takes its place. Closing it, by a button or by the window's close, tells
// the mirror the session is over. It comes to the front when shown.
// Main thread.

#include <QDialog>

#include "Varnel/Platform/UpdateController.h"

namespace varnel {

class Updates;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    UpdateWindow(Updates& updates, const UpdatePresentation& presentation, QWidget* parent = nullptr);

    // Shows `presentation` in the one window, made when none is open.
    static UpdateWindow* present(Updates& updates, const UpdatePresentation& presentation);
    // The window open now, if any.
    static UpdateWindow* current();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
