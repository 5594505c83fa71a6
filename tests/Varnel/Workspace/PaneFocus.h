#pragma once
// What the pane tests follow across a model change: the keyboard focus, which
// they move with real Tab presses in an active window, and the widgets a
// pane holds. GUI thread.

#include <vector>

#include <QApplication>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTest>
#include <QWidget>

namespace varnel::test {

// Shows `window` at `size` and makes it the active one, which the keyboard
// focus needs; whether it became active.
inline bool showActive(QWidget& window, QSize size) {
    window.resize(size);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Presses Tab in `window` until the widget named `name` has the keyboard
// focus; whether it got there.
inline bool tabTo(QWidget& window, const QString& name) {
    for (int press = 0; press < 40; ++press) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused->objectName() == name) return true;
        QTest::keyClick(focused ? focused : &window, Qt::Key_Tab);
    }
    return false;
}

// Every widget under `pane`, watched: a pointer goes null when its widget is
// deleted.
inline std::vector<QPointer<QWidget>> widgetsOf(const QWidget& pane) {
    std::vector<QPointer<QWidget>> all;
    for (QWidget* widget : pane.findChildren<QWidget*>()) all.emplace_back(widget);
    return all;
}

}  // namespace varnel::test
