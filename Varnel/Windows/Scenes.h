#pragma once
// The application's windows as scenes: the single start window ("start"),
// the group of scan windows with one window per equal `ScanWindowKey`
// (asking again brings the window forward instead of making a second), the
// settings window, and the tray icon, present while its setting is on.
// Views are made by the factories handed in, so tests can give stand-ins.
// The scenes are where windows are made: they follow the app model's window
// requests (`follow`), and a scan window asked for with an intent is made
// by its factory with its scan model started on that intent.
// Main thread only.

#include <functional>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Model/ScanWindowKey.h"

class QSystemTrayIcon;

namespace varnel {

class AppModel;
class AppStorage;

class Scenes : public QObject {
    Q_OBJECT
public:
    struct Factories {
        std::function<QWidget*()> start;
        // A window for a key, its model started on `intent` (none: open the
        // key's saved scan); the scenes own it from then on.
        std::function<QWidget*(const ScanWindowKey& key, const std::optional<ScanIntent>& intent)> scan;
        std::function<QWidget*()> settings;
        std::function<QSystemTrayIcon*()> tray;
    };

    explicit Scenes(Factories factories, QObject* parent = nullptr);
    ~Scenes() override;

    // Makes the windows the app model asks for from now on, starting with
    // the requests that waited for a window layer.
    void follow(AppModel& app);

    QWidget* openStart();
    QWidget* openScan(const ScanWindowKey& key, const std::optional<ScanIntent>& intent = std::nullopt);
    QWidget* openSettings();
    // "start" and "settings"; nothing for another identifier.
    QWidget* open(const QString& id);
    // Whether the start window or a scan window is visible.
    static bool anyShown();

    QWidget* startWindow() const { return start_; }
    QWidget* scanWindow(const ScanWindowKey& key) const;
    size_t scanWindowCount() const;
    std::vector<QWidget*> scanWindows() const;

    // The tray icon follows the Boolean `key` of `storage` (absent: shown).
    void bindTray(AppStorage& storage, const QString& key);

    // Session restore: the keys of the open scan windows, and whether the
    // start window is open, are kept in `storage` as windows open and close,
    // so the windows open at quit come back at the next start. Once the
    // application quits (`endSession`), windows that go no longer count.
    void bindSession(AppStorage& storage);
    void endSession();
    // Opens the scan windows kept at the last quit, in the order they were
    // opened, and the start window when it was open or no scan window came
    // back. Returns how many scan windows it opened.
    size_t restoreSession();
    static constexpr const char* sessionScansKey = "Session/scanWindows";
    static constexpr const char* sessionStartKey = "Session/startWindow";
    bool trayInserted() const { return tray_ != nullptr; }

    static constexpr int startWidth = 900, startHeight = 680;
    static constexpr int scanWidth = 1280, scanHeight = 800;

private:
    void setTray(bool inserted);
    void saveSession();

    Factories factories_;
    QPointer<QWidget> start_;
    QPointer<QWidget> settings_;
    std::unordered_map<ScanWindowKey, QPointer<QWidget>, ScanWindowKeyHash> scans_;
    QSystemTrayIcon* tray_ = nullptr;
    int scanCount_ = 0;
    AppStorage* session_ = nullptr;
    std::vector<ScanWindowKey> order_;  // scan windows by the time they opened

};

}  // namespace varnel
