#pragma once
// What the pane tests follow across a model change: the keyboard focus, which
// they move with real Tab presses, and the widgets a pane holds. GUI thread.

#include <vector>

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

namespace varnel::test {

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
