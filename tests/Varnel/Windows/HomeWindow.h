#pragma once
// A scan window on a home folder made for the test (HOME and the data home
// pointing into it, its Trash in place), scanned, shown and active, with
// keys pressed where the keyboard is in it. Shared by the window tests that
// delete or move by the keyboard; names live in varnel::test.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QString>
#include <QtTest/QTest>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "support/ScopedEnvironment.h"
#include "tests/Varnel/Windows/WindowFixture.h"

namespace varnel::test {

inline void shootFocus(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("VARNEL_FOCUS_SHOTS");
    if (folder.isEmpty()) return;
    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        window.update();
        for (QWidget* inside : window.findChildren<QWidget*>()) inside->update();
        QCoreApplication::processEvents();
        window.grab().save(folder + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
    setCurrentAppearance({false, false});
    QCoreApplication::processEvents();
}

struct HomeWindow {
    WindowFixture& f;
    ScopedEnvironment environment;
    const std::string home;
    std::unique_ptr<ScanWindow> window;

    // `files`: paths below the home and their bytes; `scanned` tells
    // whether the scan opened.
    HomeWindow(WindowFixture& fixture, const std::vector<TreeFile>& files)
        : f(fixture), home(fixture.home.path()) {
        f.store->holding = false;
        environment.set("HOME", home).set("XDG_DATA_HOME", home + "/.local/share");
        makeHomeTrash(home);
        for (const TreeFile& file : files) {
            std::filesystem::create_directories(std::filesystem::path(home + "/" + file.path).parent_path());
            makeFile(home + "/" + file.path, file.bytes);
        }
        f.volumes.folders.insert(home);
        f.volumes.existing.insert(home);
        window = f.window(WindowFixture::keyOf(home));
        window->resize(1280, 900);
        scanned = f.scanned(*window);
        activate();
    }
    ~HomeWindow() { window.reset(); }

    bool scanned = false;
    ScanModel& model() const { return *window->model(); }
    ScanView& view() const { return *window->findChild<ScanView*>(); }
    void activate() const {
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
    }
    // A key pressed where the keyboard is in this window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const {
        activate();
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key, modifiers);
    }
    // Where the keyboard is, as people look at it: with VARNEL_FOCUS_SHOTS
    // naming a folder, the window is saved there as `name`-light.png and
    // `name`-dark.png; without it, nothing.
    void shoot(const QString& name) const { shootFocus(*window, name); }
    // The node of a path below the home in the scan on show.
    std::optional<uint32_t> node(const std::string& path) const { return model().open()->index->nodeAtPath(home + "/" + path); }
};

}  // namespace varnel::test
