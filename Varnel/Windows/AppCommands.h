#pragma once
// The commands of the application as a whole, as a window's menu bar holds
// them where Linux programs keep them: File (Scan Folder…, Rescan, Rescan
// Folder, Scan as Administrator…, Settings…, Close Window, Quit), Window
// (Start Window, then the open windows) and Help (Send Feedback…, Check for
// Updates…, About Varnel). The scan commands act on the window's own scan
// model and are disabled in a window without one (the start window);
// enabled states follow the models whenever a value they read changes.
//
// GUI thread only.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace varnel {

class AppModel;
class ScanModel;

class AppCommands final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        bool model = false;  // the window has a scan model
        bool running = false, rescanning = false, readOnly = false;
        bool open = false;            // a scan is open
        bool folderToRescan = false;  // the model has a folder to rescan
        bool administratorScanRunning = false;  // in any window
        bool helperReady = false;
        bool deleting = false;  // the window's delete is at work
    };
    struct States {
        bool rescan = false, rescanFolder = false, scanAsAdministrator = false;
        // Why "Scan as Administrator…" is off, for its tool tip; empty when on.
        QString administratorRefusal;
        QString rescanTip;  // why Rescan is off, when it is for a reason the user can wait out
    };
    static States evaluate(const Inputs& inputs);
    // Why a scan as administrator cannot start, whatever asks for it (the
    // File menu, a card's menu): the helper is not ready, or one runs
    // already; empty when neither holds.
    static QString administratorRefusal(bool helperReady, bool administratorScanRunning);

    // What a window hands in: its scan model (null for the start window)
    // and how to close it; `app` and `model` must outlive the commands.
    // `about` and `feedback` open those (none: the entries are left out or
    // disabled until they exist).
    struct Hooks {
        std::function<void()> about;
        std::function<void()> feedback;
        std::function<void()> checkForUpdates;  // none: no updates in this build
        std::function<void()> closeWindow;
    };
    AppCommands(AppModel& app, ScanModel* model, QWidget* window, Hooks hooks, QObject* parent = nullptr);

    QMenu* fileMenu() const { return file_; }
    QMenu* windowMenu() const { return window_; }
    QMenu* helpMenu() const { return help_; }
    Inputs inputs() const;
    void refresh();

    QAction *scanFolder, *rescan, *rescanFolder, *scanAsAdministrator, *settings, *closeWindow, *quit;
    QAction *startWindow, *sendFeedback, *checkForUpdates, *about;

private:
    void listWindows();

    AppModel& app_;
    QPointer<ScanModel> model_;
    QPointer<QWidget> owner_;
    QMenu* file_;
    QMenu* window_;
    QMenu* help_;
};

}  // namespace varnel
