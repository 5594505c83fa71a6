#pragma once
// What the picture tools share: waiting with the event loop running, and a
// window saved as a PNG picture once it has laid itself out and painted.

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "Varnel/Design/Palette.h"

namespace varnel::shots {

// Runs the event loop until `done` holds; false when it did not within
// `milliseconds`.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 10'000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop for `milliseconds`.
inline void pump(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

// The window's background, as the scan window paints it, under `content`.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* content) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }
};

// Shows `window`, gives it a moment for the layout and the first paint,
// and saves it as `folder`/`name`.png, saying so on the standard output.
inline bool save(QWidget* window, const QString& folder, const QString& name) {
    window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace varnel::shots
