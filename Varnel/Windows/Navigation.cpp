/*
 * A toolbar button that leaves the scan window at once when no scan runs and asks first when one
 * does. press() picks the path: straight to goBack(), or through the dialog to stopAndGoBack(),
 * which tells the model to stop and hands over to poll(). Both paths end in goBack(), and
 * goingBack_, once set, makes later clicks and a second stop do nothing.
 */
#include "Varnel/Windows/Navigation.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"

namespace varnel {

BackToDisksButton::BackToDisksButton(ScanModel& model, std::function<void()> dismiss, QWidget* parent)
    : ToolbarButton(QStringLiteral("Disks"), QStringLiteral("chevron.left"), true, parent), model_(model),
      dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("back to disks"));
    setToolTip(QStringLiteral("Back to all disks and folders"));
    // `this` is the timer's context object, so destroying the button during a wait drops the
    // pending callback instead of running it on a dead object.
    scheduler_ = [this](int milliseconds, std::function<void()> next) {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, std::move(next));
    };
    connect(this, &QAbstractButton::clicked, this, &BackToDisksButton::press);
}

QString BackToDisksButton::confirmationTitle(const QString& targetTitle) {
    return QStringLiteral("Stop scanning %1 and go back?").arg(targetTitle);
}

void BackToDisksButton::press() {
    if (goingBack_) return;
    if (!model_.running()) {
        goBack();
        return;
    }
    // The QPointer turns null once the closed dialog deletes itself, so a later click can ask
    // again.
    if (confirmation_) return;
    auto* dialog = new QMessageBox(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(QStringLiteral("Varnel"));
    dialog->setText(confirmationTitle(Formats::display(model_.targetTitle())));
    dialog->setInformativeText(QStringLiteral("Varnel stops the scan and closes this window."));
    QPushButton* stop = dialog->addButton(QStringLiteral("Stop and Go Back"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("stop and go back"));
    QPushButton* keep = dialog->addButton(QStringLiteral("Keep Scanning"), QMessageBox::RejectRole);
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(keep);
    connect(dialog, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* button) {
        if (button == stop) stopAndGoBack();
    });
    confirmation_ = dialog;
    dialog->open();
}

void BackToDisksButton::stopAndGoBack() {
    if (goingBack_) return;
    // Set before the wait begins, so a click during it cannot start a second chain of polls.
    goingBack_ = true;
    model_.stop();
    pollsMade_ = 0;
    poll();
}

void BackToDisksButton::poll() {
    // Polls that find no scan running pass without waiting, so the rest go
    // at once; each one that finds it still running waits before the next.
    if (!model_.running()) {
        goBack();
        return;
    }
    // Counted before the wait: after the 200th one the callback sees 200 >= 200 and goes back
    // without asking the model again.
    ++pollsMade_;
    scheduler_(pollMilliseconds, [this] {
        if (pollsMade_ >= polls) goBack();
        else poll();
    });
}

void BackToDisksButton::goBack() {
    goingBack_ = true;
    model_.app().openWindow(QStringLiteral("start"));
    if (dismiss_) dismiss_();
}

}  // namespace varnel
