#pragma once
// The keyboard in an alert as a user has it: the alert active, Tab until the
// chosen button has the keyboard (as assistive technology says too), then a
// key on it; which button the alert took it for is what it answers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>

namespace varnel::test {

// Presses `key` on `target` after Tab brought the keyboard to it (no Tab
// when `target` is null: the key goes where the focus starts). Gives the
// button of `dialog` that was pressed, or null when none was.
inline QAbstractButton* pressWithKeyboard(QDialog* dialog, QAbstractButton* target, Qt::Key key) {
    QAbstractButton* pressed = nullptr;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        QObject::connect(button, &QAbstractButton::clicked, dialog, [&pressed, button] { pressed = button; });
    }
    QApplication::setActiveWindow(dialog);
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    if (target) {
        for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != target; ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), target) << target->text().toStdString();
        // What a screen reader says has the focus.
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(dialog)->focusChild();
        EXPECT_TRUE(focused && focused->text(QAccessible::Name) == target->text() && focused->state().focused);
    }
    QPointer<QDialog> alive(dialog);
    QTest::keyClick(QApplication::focusWidget(), key);
    if (alive) {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) QObject::disconnect(button, nullptr, dialog, nullptr);
    }
    return pressed;
}

}  // namespace varnel::test
