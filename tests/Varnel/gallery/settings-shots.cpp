// varnel-settings-shots DIR: PNG pictures of the settings window with the
// helper in each state and with an update waiting, the update window, the
// About panel, and a scan window's sidebar with the feedback card, light and
// dark. The helper's systemd and the update framework are stand-ins the
// pictures set; the sidebar shows a small scan made in a temporary folder.

#include <cstdio>
#include <functional>
#include <future>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "tests/Varnel/gallery/ShotSupport.h"
#include "Varnel/Settings/Acknowledgements.h"
#include "Varnel/Settings/SettingsView.h"
#include "Varnel/Settings/UpdateWindow.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/FakeVolumes.h"

namespace varnel {
namespace {

// systemd's answer for the helper's units, as the picture needs it.
struct ShotUnits final : HelperUnits {
    // Shared with the helper through a shared_ptr, so App sets it before the model is built and
    // status() reads it afresh on each call.
    int row = 0;  // 0 not registered, 1 waiting, 2 ready, 3 not root's
    Status status() override {
        Status status;
        // These two hold for each row; the switch adds only what differs. Row 3 leaves both unit
        // states at their defaults and sets the untrusted text instead.
        status.answered = status.unitFilesInstalled = true;
        switch (row) {
        case 0: status.unitFileState = "disabled", status.socketActiveState = "inactive"; break;
        case 1: status.unitFileState = "enabled", status.socketActiveState = "failed"; break;
        case 2: status.unitFileState = "enabled", status.socketActiveState = "active"; break;
        default: status.untrusted = "/usr/local/bin/Varnel: not owned by root"; break;
        }
        return status;
    }
    // None of the three calls changes row, so the helper stays in the state the picture was set up
    // with.
    std::string registerUnits() override { return {}; }
    std::string unregisterUnits() override { return {}; }
    std::string approve() override { return {}; }
};

// An update framework that has checked and may hold a waiting update.
class ShotUpdater final : public UpdateController {
public:
    bool canCheckForUpdates() const override { return true; }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    std::optional<QDateTime> lastUpdateCheckDate() const override {
        // Worked out on each call, so the age is three hours (10,800 seconds) however late the
        // window asks.
        return QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
    }
    // Kept without ownership. settingsShot calls through it to announce an update as the framework
    // would, since the check methods here do nothing.
    void setDelegate(UpdateDelegate* to) override { delegate = to; }
    void startUpdater() override {}
    void checkForUpdates() override {}
    void presentationClosed() override {}
    UpdateDelegate* delegate = nullptr;
};

class WindowBackground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }
};

using shots::save;
using shots::waitUntil;

// Everything one picture needs, in a temporary home. The order of the members matters: home comes
// first because storage takes its path, and model comes last, so it is destroyed before the
// storage, volumes and units it was given.
struct App {
    QTemporaryDir home;
    AppStorage storage{home.filePath(QStringLiteral("settings.ini"))};
    test::FakeVolumes volumes;
    std::shared_ptr<ShotUnits> units = std::make_shared<ShotUnits>();
    // What the helper's start check waits for. While no value is set, the check stays blocked,
    // which holds the window in its checking state.
    std::shared_ptr<std::promise<bool>> answer = std::make_shared<std::promise<bool>>();
    ShotUpdater* updater = nullptr;
    std::unique_ptr<AppModel> model;

    // row picks the answer of the units. starts is the result of the start check: true or false is
    // ready at once, and nullopt leaves the check pending until the destructor.
    App(int row, std::optional<bool> starts) {
        units->row = row;
        // A plain future can be read once only. The shared one can be copied into the lambdas and
        // read again by a later check.
        std::shared_future<bool> answered = answer->get_future().share();
        if (starts) answer->set_value(*starts);
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] {
            return std::optional<SavedScanStore>(SavedScanStore(home.filePath(QStringLiteral("scans")).toStdString()));
        };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        // The inner lambda blocks in get() until the promise has a value, so an App made with
        // nullopt must set one before the helper can come to rest.
        services.makeHelper = [this, answered](QObject* parent) {
            return new PrivilegedHelper(units, [answered] { return answered.get(); }, parent);
        };
        services.makeUpdates = [this](QObject* parent) {
            return new Updates({QStringLiteral("https://example.org/feed"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
                               [this](const QUrl&, const QByteArray&) {
                                   auto made = std::make_unique<ShotUpdater>();
                                   // The bare pointer is taken before ownership passes to the
                                   // caller, and holds only while the model's Updates keeps the
                                   // object.
                                   updater = made.get();
                                   return made;
                               },
                               parent);
        };
        services.observe = false;
        // The folder has to exist before the model is built, as openStore opens a store in it.
        QDir().mkpath(home.filePath(QStringLiteral("scans")));
        model = std::make_unique<AppModel>(std::move(services));
    }
    // Runs before any member is destroyed. It first releases a start check that is still blocked,
    // then waits until the helper is idle, so no check is at work while the members go.
    ~App() {
        try {
            // When starts had a value the promise is already satisfied, and set_value throws
            // future_error. That is the ordinary case here, so the error is dropped.
            answer->set_value(false);
        } catch (const std::future_error&) {
        }
        waitUntil([this] { return !model->helper().checking() && !model->helper().refreshing(); });
    }
};

// Builds a fresh App for each picture, so no setting or helper state carries over from the one
// before.
bool settingsShot(const QString& folder, const QString& name, int row, std::optional<bool> starts, bool waiting) {
    App app(row, starts);
    if (waiting) {
        // Needs the updater made and its delegate set by the time the model's constructor returns;
        // both pointers start out null.
        app.updater->delegate->willHandleShowingUpdate(
            false, {QStringLiteral("1.3"), QStringLiteral("Notes"), QUrl(QStringLiteral("https://example.org/get"))}, false);
    }
    SettingsView view(*app.model, app.storage);
    view.show();
    // Waits for the state the picture is meant to show. With starts set, the check must be over
    // and, for a ready helper, its result known. With nullopt a running check is accepted: row 2
    // passes with checking() true and no result from starts().
    waitUntil([&] {
        const PrivilegedHelper& helper = app.model->helper();
        return !helper.refreshing() && (helper.checking() ? !starts : true) &&
               (helper.state().which != HelperState::Case::ready || !starts || helper.starts().has_value());
    });
    return save(&view, folder, name);
}

// Makes three real files, scans them on this thread and puts the finished result into a scan
// model. The locals are destroyed in reverse: the window with its sidebar, then the scan model,
// then the app.
bool sidebarShot(const QString& folder, const QString& name) {
    App app(0, true);
    const QString tree = app.home.filePath(QStringLiteral("Projects"));
    QDir().mkpath(tree + QStringLiteral("/docs"));
    // The first element fixes the pair's type, and the braces after it follow. The sizes add up to
    // 3,340,000 bytes.
    for (const auto& [file, size] : {std::pair{"docs/report.pdf", 900'000}, {"photo.jpg", 2'400'000}, {"notes.txt", 40'000}}) {
        // The file is closed at the end of each pass, so its bytes are written out before the scan
        // reads the folder.
        QFile out(tree + QLatin1Char('/') + QString::fromLatin1(file));
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(size, 'x'));
    }
    auto [saved, index] = SavedScanStore(app.home.filePath(QStringLiteral("scans")).toStdString())
                              .prepare(tree.toStdString(), FullDiskAccess::granted, app.home.path().toStdString(), false)
                              .run();
    ScanModel scan(*app.model, ScanWindowKey{saved.rootPath, std::nullopt, saved.rootPath},
                   ScanModel::Services{nullptr, nullptr, app.home.path().toStdString(), {}});
    scan.show(saved, index, false);
    // The sidebar on the window's background, as the scan window shows it.
    WindowBackground window;
    auto* sidebar = new WorkspaceSidebar(scan, &app.storage, &window);
    (new QVBoxLayout(&window))->addWidget(sidebar);
    // Without margins the sidebar fills the whole 220 × 520 window.
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(220, 520);
    // The kinds arrive after the sidebar is built; a picture taken at once could lack them.
    waitUntil([&] { return sidebar->kinds().has_value(); });
    return save(&window, folder, name);
}

}  // namespace
}  // namespace varnel

int main(int argc, char** argv) {
    using namespace varnel;
    // Made before the arguments are counted, because Qt takes its own options, such as -platform,
    // out of argc and argv.
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnel-settings-shots OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/com.brennivald.Varnel.svg")));
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    Feedback::setForm(QStringLiteral("https://forms.example.org/varnel"));
    bool ok = true;
    for (const auto& [appearance, suffix] : {std::pair{Appearance{false, false}, "light"}, {Appearance{true, false}, "dark"}}) {
        // Set before the widgets of this round are built, so they are made and drawn in the one
        // appearance.
        setCurrentAppearance(appearance);
        const QString end = QLatin1Char('-') + QString::fromLatin1(suffix);
        // One row per picture: file name, unit state, result of the start check, and whether an
        // update waits. Three of the rows use unit state 2 with no update and differ only in
        // starts.
        const struct {
            const char* name;
            int row;
            std::optional<bool> starts;
            bool waiting;
        } states[] = {
            {"settings-helper-not-registered", 0, true, false},
            {"settings-helper-waiting", 1, true, false},
            {"settings-helper-checking", 2, std::nullopt, false},
            {"settings-helper-ready", 2, true, false},
            {"settings-helper-does-not-start", 2, false, false},
            {"settings-helper-not-installed", 3, true, false},
            {"settings-updates-waiting", 2, true, true},
        };
        // The call stands left of the &&, so the remaining pictures are still made after one
        // fails, and ok keeps the failure.
        for (const auto& state : states)
            ok = settingsShot(folder, QString::fromLatin1(state.name) + end, state.row, state.starts, state.waiting) && ok;
        {
            App app(0, true);
            UpdateWindow* window = UpdateWindow::present(
                app.model->updates(),
                {UpdatePresentation::Kind::updateFound,
                 {QStringLiteral("1.3"),
                  QStringLiteral("Scans of large home folders are a third faster.\n\nThe map keeps its zoom when a "
                                 "folder is rescanned.\n\nFixed: the outline could lose its selection after a delete."),
                  QUrl(QStringLiteral("https://example.org/get"))},
                 {}});
            ok = save(window, folder, QStringLiteral("update-window") + end) && ok;
            // Deleted while app is still alive, as the window was given that model's updates.
            delete window;
        }
        Acknowledgements::showAboutPanel();
        // The panel is not returned, so it is found by its object name. topLevelWidgets() gives a
        // list of its own, which deleting the window does not alter. Deleting it also keeps the
        // light panel out of the dark round.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("about")) {
                ok = save(window, folder, QStringLiteral("about") + end) && ok;
                delete window;
            }
        }
        ok = sidebarShot(folder, QStringLiteral("sidebar-feedback") + end) && ok;
    }
    return ok ? 0 : 1;
}
