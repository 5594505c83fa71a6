/*
 * Filters key presses on a dialog so that Return and Enter click its default button. The filter is
 * a child of the dialog, so the two go together and the caller keeps nothing.
 */
#include "Varnel/Design/DialogKeys.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>

namespace varnel::DialogKeys {
namespace {

// Sees the keys that reach the dialog itself: those its focused widget left.
class ReturnFilter final : public QObject {
public:
    ReturnFilter(QDialog* dialog, std::function<QAbstractButton*()> defaultButton)
        : QObject(dialog), dialog_(dialog), defaultButton_(std::move(defaultButton)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Asked anew at each press, so the default may change while the dialog is open; an empty
        // function or null means no button.
        if (QAbstractButton* button = defaultButton_ ? defaultButton_() : nullptr;
            button && !button->isHidden() && button->isEnabled() && !key->isAutoRepeat())
            button->click();
        // Swallowed even when nothing was clicked; otherwise QDialog would press a default button
        // of its own.
        return true;
    }

private:
    QDialog* dialog_;
    std::function<QAbstractButton*()> defaultButton_;
};

}  // namespace

void pressDefaultOnReturn(QDialog* dialog, std::function<QAbstractButton*()> defaultButton) {
    dialog->installEventFilter(new ReturnFilter(dialog, std::move(defaultButton)));
}

}  // namespace varnel::DialogKeys
