#pragma once
// What the picture tools share: waiting with the event loop running, and a
// window saved as a PNG picture once it has laid itself out and painted.

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

namespace varnel::shots {

// Runs the event loop until `done` or 10 seconds have passed.
inline void waitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10'000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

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
