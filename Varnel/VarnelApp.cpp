#include "Varnel/VarnelApp.h"

#include <chrono>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QThreadPool>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapDriver.h"
#include "Varnel/Outline/OutlineWarmUp.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/DesktopNotifications.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Settings/SettingsView.h"
#include "Varnel/Settings/UpdateWindow.h"
#include "Varnel/Windows/LaunchMoments.h"
#include "Varnel/Windows/MenuBarExtra.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/StartView.h"
#include "VarnelCore/Saved/UnsavedScans.h"

// The static library's resources are registered by hand.
static void registerResources() { Q_INIT_RESOURCE(Varnel); }

namespace varnel {

VarnelApp::VarnelApp() : storage_(std::make_unique<AppStorage>()), volumes_(std::make_unique<LinuxVolumes>()) {
    registerResources();
    // The map's first OpenGL context loads the driver: on its own thread from now.
    MapDriver::prepare();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/com.brennivald.Varnel.svg")));
    OutlineWarmUp::start();
    // Scans kept in memory by Varnels that ended without cleaning up (killed,
    // crashed, logged out) give their memory back now, not at the next scan
    // that cannot be saved. Only folders no live process holds go.
    QThreadPool::globalInstance()->start([] { UnsavedScans::removeAbandoned(); });
    // Follows the desktop's dark mode and contrast for the life of the process.
    if (!AppearanceWatcher::instance()) new AppearanceWatcher(QDBusConnection::sessionBus(), qApp);
}

VarnelApp::~VarnelApp() {
    // The windows open now are the ones to restore: closing them at exit does not count.
    if (scenes_) scenes_->endSession();
    scenes_.reset();  // windows unregister from the model before it goes
    // The event loop has ended: what the closed windows' scans still do on
    // the scan pool (a stopped scan ending, a scanner let go) is waited
    // for, and what it hands back is taken, so their models go and with
    // them the scans kept in memory. A scan stuck on a dead mount holds the
    // exit up for a few seconds at most.
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    for (int round = 0; round < 4 && !deadline.hasExpired(); ++round) {
        scanPool().waitForDone(int(deadline.remainingTime()));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app_.reset();
}

AppModel& VarnelApp::app() {
    if (!app_) {
        AppModel::Services services;
        services.storage = storage_.get();
        services.volumes = volumes_.get();
        services.openStore = []() -> std::optional<SavedScanStore> {
            try {
                return SavedScanStore::applicationSupport();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        services.checkAccess = &checkFullDiskAccess;
        // The check after launch, when no window layer follows the model yet:
        // the scenes open the start window themselves (found by what it is,
        // not by a menu's text, which a translation changes).
        services.startWindowCommand = [this] {
            if (scenes_) scenes_->openStart();
        };
        services.windowShown = &Scenes::anyShown;
        notifications_ = std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus());
        services.notifications = notifications_.get();
        app_ = std::make_unique<AppModel>(std::move(services));
    }
    return *app_;
}

bool VarnelApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit && scenes_) {
        scenes_->endSession();
        for (QWidget* window : scenes_->scanWindows()) {
            if (auto* scan = qobject_cast<ScanWindow*>(window)) scan->setQuitting();
        }
    }
    return QObject::eventFilter(watched, event);
}

Scenes& VarnelApp::body() {
    if (scenes_) return *scenes_;
    AppModel& model = app();
    Scenes::Factories factories;
    factories.start = [this, &model]() -> QWidget* {
        auto* view = new StartView(model, *storage_);
        connect(view, &StartView::firstPainted, this, &VarnelApp::startWindowPainted);
        if (LaunchMoments::enabled()) {
            connect(view, &StartView::firstPainted, this, [] { LaunchMoments::report("start_window"); });
        }
        return view;
    };
    factories.scan = [this, &model](const ScanWindowKey& key, const std::optional<ScanIntent>& intent) -> QWidget* {
        ScanWindow* window = ScanWindow::make(model, *storage_, key, intent);
        if (LaunchMoments::enabled()) LaunchMoments::watch(window);
        return window;
    };
    factories.settings = [this, &model]() -> QWidget* { return new SettingsView(model, *storage_); };
    factories.tray = [&model] { return makeMenuBarExtra(model); };
    scenes_ = std::make_unique<Scenes>(std::move(factories));
    scenes_->bindTray(*storage_, StorageKeys::showMenuBarExtra);
    // With a tray icon the application lives on when its windows close.
    // Asking whether a tray is there waits on the session bus (Qt asks the
    // panel's watcher), so it is asked only when the answer is needed: at
    // the start, when the tray's setting changes and as the last window
    // closes; not on every write of a setting.
    const auto followTray = [this] {
        QApplication::setQuitOnLastWindowClosed(!(scenes_->trayInserted() && QSystemTrayIcon::isSystemTrayAvailable()));
    };
    followTray();
    connect(storage_.get(), &AppStorage::changed, this, [followTray](const QString& key) {
        if (key == StorageKeys::showMenuBarExtra) followTray();
    });
    // Asked again as the last window closes, before Qt decides whether to
    // quit: a tray that came up after the start keeps Varnel running too.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, followTray);
    connect(qApp, &QCoreApplication::aboutToQuit, scenes_.get(), &Scenes::endSession);
    // Quitting closes every window first: scan windows then close whatever
    // runs, and the session keeps them for the next start.
    qApp->installEventFilter(this);
    scenes_->bindSession(*storage_);
    scenes_->follow(model);
    // The update checker's own window, for what it finds and for the checks
    // the user asks for.
    Updates& updates = model.updates();
    connect(&updates, &Updates::presentationRequested, this,
            [&updates](const UpdatePresentation& presentation) { UpdateWindow::present(updates, presentation); });
    scenes_->restoreSession();
    return *scenes_;
}

void VarnelApp::openPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) body().openStart();
    for (const std::string& path : paths) {
        bool taken = false;
        if (auto* front = qobject_cast<ScanWindow*>(QApplication::activeWindow())) {
            taken = front->openPath(path);
        } else if (auto* start = qobject_cast<StartView*>(body().startWindow())) {
            taken = start->open(path);
        } else if ((taken = app().scanFolder(path))) {
            // Begun without the start window: when it opens later, it lists
            // the scans rather than welcoming a first start again.
            storage_->setBoolean(StorageKeys::welcomed, true);
        }
        // A path that names no folder to scan: the start window says why.
        if (!taken) body().openStart();
    }
}

}  // namespace varnel
