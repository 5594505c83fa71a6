#pragma once
// The application's windows as scenes: the single start window ("start"),
// the group of scan windows with one window per equal `ScanWindowKey`
// (asking again brings the window forward instead of making a second), the
// settings window, and the tray icon, present while its setting is on.
// Views are made by the factories handed in, so tests can give stand-ins.
// Main thread only.

#include <functional>
#include <unordered_map>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Varnel/Platform/OpenWindowAction.h"
#include "Varnel/Shell/ScanWindowKey.h"

class QSystemTrayIcon;

namespace varnel {

class AppStorage;

class Scenes : public QObject {
    Q_OBJECT
public:
    struct Factories {
        std::function<QWidget*()> start;
        // A window for a key; the scenes own it from then on.
        std::function<QWidget*(const ScanWindowKey& key)> scan;
        std::function<QWidget*()> settings;
        std::function<QSystemTrayIcon*()> tray;
    };

    explicit Scenes(Factories factories, QObject* parent = nullptr);
    ~Scenes() override;

    // The action views hand to the app model: "start" and "settings" by
    // identifier, scan windows by key.
    OpenWindowAction openWindowAction();

    QWidget* openStart();
    QWidget* openScan(const ScanWindowKey& key);
    QWidget* openSettings();

    QWidget* startWindow() const { return start_; }
    QWidget* scanWindow(const ScanWindowKey& key) const;
    size_t scanWindowCount() const;

    // The tray icon follows the Boolean `key` of `storage` (absent: shown).
    void bindTray(AppStorage& storage, const QString& key);
    bool trayInserted() const { return tray_ != nullptr; }

    static constexpr int startWidth = 900, startHeight = 680;
    static constexpr int scanWidth = 1280, scanHeight = 800;

private:
    void setTray(bool inserted);

    Factories factories_;
    QPointer<QWidget> start_;
    QPointer<QWidget> settings_;
    std::unordered_map<ScanWindowKey, QPointer<QWidget>, ScanWindowKeyHash> scans_;
    QSystemTrayIcon* tray_ = nullptr;
    int scanCount_ = 0;
};

}  // namespace varnel
