#pragma once
// The application: its storage, the one app model of the process, and its
// scenes (start window, scan windows, settings, tray icon). Main thread.

#include <memory>
#include <string>
#include <vector>

#include <QObject>

namespace varnel {

class AppModel;
class AppStorage;
class DesktopNotifications;
class LinuxVolumes;
class Scenes;
class VolumeSource;

class VarnelApp : public QObject {
    Q_OBJECT
public:
    // Starts the outline warm-up.
    VarnelApp();
    ~VarnelApp() override;

    // Creates the app model on first use.
    AppModel& app();
    AppStorage& storage() { return *storage_; }
    // Declares the scenes and opens the first, the start window.
    Scenes& body();
    // Folders the system opens with the application, at launch or handed
    // over by a second start (raw bytes, already checked by
    // `OpenEvents::path` where they came in): the scan window in front takes
    // them; otherwise the start window while it is there, which closes
    // itself after the hand-over; otherwise the app model. No folder at all,
    // or a path that names none, brings up the start window (which then
    // says what was wrong with the path).
    void openPaths(const std::vector<std::string>& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // The start window's first frame is on screen.
    void startWindowPainted();

private:
    std::unique_ptr<AppStorage> storage_;
    std::unique_ptr<LinuxVolumes> volumes_;
    std::unique_ptr<DesktopNotifications> notifications_;  // the low-disk alerts', on the session bus
    std::unique_ptr<AppModel> app_;
    std::unique_ptr<Scenes> scenes_;
};

}  // namespace varnel
