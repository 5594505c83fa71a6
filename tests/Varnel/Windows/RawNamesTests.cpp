// Folders whose names are no plain text (bytes that are no UTF-8, a line
// feed, a right-to-left override, percent signs, the longest name a folder
// may have), each handed to the application by the command line, a drop and
// the folder dialog, through real scenes, windows, scans and the settings
// file: the scan, its record, the start window's row, the window restored
// at the next start (zoomed where it was) and a rescan all name the folder
// by its bytes, so each folder has one window and one saved scan.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <chrono>
#include <future>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Windows/StartView.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FixedUnits.h"
#include "tests/Varnel/Model/GatedStore.h"

namespace varnel {
namespace raw_names_tests {

// One start of the application: its settings file, the app model on this
// machine's volumes with the saved scans in `scans`, and the scenes with
// real start and scan windows, following the session.
struct Start {
    AppStorage storage;
    LinuxVolumes volumes;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<Scenes> scenes;

    Start(const std::string& settings, const std::string& scans, LinuxVolumes::Config config = {})
        : storage(QString::fromStdString(settings)), volumes(std::move(config)) {
        storage.setBoolean(StorageKeys::welcomed, true);
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [scans] { return std::optional<SavedScanStore>(SavedScanStore(scans)); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeHelper = [](QObject* parent) {
            return new PrivilegedHelper(std::make_shared<test::FixedUnits>(), [] { return true; }, parent);
        };
        services.observe = false;
        model = std::make_unique<AppModel>(std::move(services));
        Scenes::Factories factories;
        factories.start = [this]() -> QWidget* {
            auto* view = new StartView(*model, storage);
            view->setScheduler([](int, std::function<void()> dismiss) { QTimer::singleShot(0, dismiss); });
            return view;
        };
        factories.scan = [this](const ScanWindowKey& key, const std::optional<ScanIntent>& intent) -> QWidget* {
            return ScanWindow::make(*model, storage, key, intent);
        };
        factories.settings = [] { return new QWidget; };
        scenes = std::make_unique<Scenes>(std::move(factories));
        scenes->bindSession(storage);
        scenes->follow(*model);
    }
    ~Start() {
        // As at quit: the windows open now are the ones the next start restores.
        scenes->endSession();
        scenes.reset();
        for (int round = 0; round < 3; ++round) {
            scanPool().waitForDone();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    StartView* startView() const { return qobject_cast<StartView*>(scenes->startWindow()); }
    ScanWindow* onlyScanWindow() const {
        const std::vector<QWidget*> windows = scenes->scanWindows();
        return windows.size() == 1 ? qobject_cast<ScanWindow*>(windows.front()) : nullptr;
    }
    // The one scan window, once its scan has ended and is open.
    ScanWindow* scanned() const {
        ScanWindow* window = nullptr;
        const bool done = test::settle([&] {
            window = onlyScanWindow();
            return window && !window->model()->running() && !window->model()->opening() && window->model()->open();
        });
        return done ? window : nullptr;
    }
};

// The folder's one path, its links resolved.
std::string realFolder(const test::TempFolder& folder) {
    char* real = ::realpath(folder.path().c_str(), nullptr);
    const std::string path = real ? real : folder.path();
    std::free(real);
    return path;
}

// How each route hands the folder at `path` (in `parent`) to a start window.
enum class Route { commandLine, drop, folderDialog };

void handOver(Route route, const std::string& parent, const std::string& name, Start& start) {
    StartView* view = start.startView();
    ASSERT_TRUE(view);
    const std::string path = parent + "/" + name;
    switch (route) {
    case Route::commandLine: {
        // "Varnel ./name" in a shell whose working folder is `parent`; the
        // start window takes it as the application's open event.
        const std::vector<std::string> paths = OpenEvents::paths({"./" + name}, parent);
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_TRUE(view->open(paths.front()));
        break;
    }
    case Route::drop:
        // A file manager's drop: a file URL with every byte escaped.
        ASSERT_TRUE(view->take({QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))}));
        break;
    case Route::folderDialog:
        // Qt's own dialog, which hands the name over as text.
        QTimer::singleShot(0, [path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->selectFile(QString::fromUtf8(path.c_str()));
            static_cast<QDialog*>(dialog)->accept();
        });
        ASSERT_TRUE(view->findChild<StyledButton*>(QStringLiteral("choose folder")));
        view->findChild<StyledButton*>(QStringLiteral("choose folder"))->click();
        break;
    }
}

TEST(RawNames, EachRouteScansRecordsRestoresAndRescansTheFolderByItsBytes) {
    const std::vector<std::pair<const char*, std::string>> names{
        {"bytes that are no UTF-8", "caf\xFF\xFE"},
        {"a line feed", "new\nline"},
        {"a right-to-left override", "rtl\u202Etxt.exe"},
        {"percent signs", "100% done %41%"},
        {"the longest name", std::string(251, 'L') + "\xC3\xA9\xFF"},
    };
    const std::vector<std::pair<const char*, Route>> routes{
        {"command line", Route::commandLine}, {"drop", Route::drop}, {"folder dialog", Route::folderDialog}};
    const std::string inner = "inner\xFE";  // the folder the window is zoomed into
    for (const auto& [what, name] : names) {
        for (const auto& [by, route] : routes) {
            SCOPED_TRACE(std::string(what) + " by " + by);
            test::TempFolder home;
            const std::string trees = home / "trees", scans = home / "scans";
            test::makeFolder(trees);
            test::makeFolder(scans);
            // The folder's one path: the temporary folder itself may lie behind a link.
            char* real = ::realpath(trees.c_str(), nullptr);
            ASSERT_TRUE(real);
            const std::string root = std::string(real) + "/" + name;
            std::free(real);
            test::makeFolder(root);
            test::makeFolder(root + "/" + inner);
            test::makeFile(root + "/" + inner + "/big.bin", 200000);
            test::makeFile(root + "/small.txt", 3000);
            const std::string settings = home / "settings.ini";
            ScanWindowKey key;
            std::string id;
            {
                Start first(settings, scans);
                first.scenes->openStart();
                handOver(route, trees, name, first);
                ScanWindow* window = first.scanned();
                ASSERT_TRUE(window);
                key = window->key();
                EXPECT_EQ(key.rootPath, root);
                // The record keeps the bytes.
                const std::vector<SavedScan> saved = SavedScanStore(scans).list();
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_EQ(saved.front().rootPath, root);
                id = saved.front().id;
                // The start window closed once it handed the folder over.
                ASSERT_TRUE(test::settle([&] { return !first.scenes->startWindow(); }));
                // Zoomed into a folder whose name is no text either.
                ScanModel& model = *window->model();
                model.map().zoom(*model.open()->index->nodeAtPath(root + "/" + inner));
                EXPECT_EQ(window->storedFolders(), std::vector<std::string>{inner});
            }
            // The next start reads the settings file afresh.
            const std::string copy = home / "next.ini";
            ASSERT_TRUE(QFile::copy(QString::fromStdString(settings), QString::fromStdString(copy)));
            Start next(copy, scans);
            next.scenes->restoreSession();
            ScanWindow* restored = next.scanned();
            ASSERT_TRUE(restored);
            EXPECT_EQ(restored->key().rootPath, root);
            EXPECT_EQ(restored->model()->open()->saved.id, id);
            ASSERT_TRUE(test::settle([&] { return restored->model()->map().path().size() == 2; }));
            EXPECT_EQ(restored->model()->map().name(restored->model()->map().path().back()), inner);

            // The start window's row: present, so it offers Rescan, which
            // comes to the same window and replaces the same saved scan.
            next.scenes->openStart();
            StartView* start = next.startView();
            ASSERT_TRUE(start);
            auto* rescan = start->findChild<StyledButton*>(QStringLiteral("rescan folder ") + Formats::display(root));
            ASSERT_TRUE(rescan) << "the row must be connected";
            rescan->click();
            ASSERT_TRUE(test::settle([&] { return restored->model()->running().has_value(); }));
            ASSERT_EQ(next.scanned(), restored);
            const std::vector<SavedScan> after = SavedScanStore(scans).list();
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after.front().id, id);
            EXPECT_EQ(after.front().rootPath, root);
            EXPECT_EQ(restored->model()->open()->saved.id, id);
        }
    }
}

// A link to a folder, with "." and "//" on the way, keys the folder's own
// window and saved scan: the scan no longer fails on a root that is a link.
TEST(RawNames, ALinkToAFolderOpensTheFoldersOneWindow) {
    test::TempFolder home;
    const std::string scans = home / "scans";
    test::makeFolder(scans);
    const std::string root = realFolder(home) + "/target \xFF";
    test::makeFolder(root);
    test::makeFile(root + "/file.bin", 4000);
    ASSERT_EQ(::symlink(root.c_str(), (home / "link").c_str()), 0);
    Start start(home / "settings.ini", scans);
    for (const std::string& given : {home / "link", home.path() + "//link/.", root}) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(start.model->scanFolder(given));
        ScanWindow* window = start.scanned();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->key().rootPath, root);
        EXPECT_FALSE(window->model()->message()) << window->model()->message()->toStdString();
    }
    EXPECT_EQ(start.scenes->scanWindowCount(), 1u);
    const std::vector<SavedScan> saved = SavedScanStore(scans).list();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().rootPath, root);
}

// A path handed over that names no folder to scan (on the command line,
// by a second start: both reach the start window this way) opens nothing,
// and the start window says what was wrong with it in the system's words.
// Nothing is opened to find out: a FIFO is never read, and a path whose
// disk does not answer is told so in time. A folder handed over next
// clears what was said.
TEST(RawNames, APathThatIsNoFolderIsToldInTheStartWindow) {
    test::TempFolder home;
    const std::string scans = home / "scans";
    test::makeFolder(scans);
    const std::string top = realFolder(home);
    test::makeFile(top + "/notes.txt", 100);
    ASSERT_EQ(::mkfifo((top + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop", (top + "/loop").c_str()), 0);
    test::makeFolder(top + "/hung");
    test::makeFolder(top + "/fine");
    std::string longPath = top;
    while (longPath.size() < PATH_MAX) longPath += "/fine/..";
    // The disk of "hung" never answers while the test runs.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    LinuxVolumes::Config config;
    config.probeTimeout = std::chrono::milliseconds(200);
    config.resolve = [released](const std::string& path) {
        if (path.find("/hung") != std::string::npos) released.wait();
        return LinuxVolumes::resolvePath(path);
    };
    Start start(home / "settings.ini", scans, config);
    start.scenes->openStart();
    StartView* view = start.startView();
    ASSERT_TRUE(view);
    auto* said = view->findChild<KitText*>(QStringLiteral("folder refused"));
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isHidden());

    const struct {
        std::string argument;
        int error;
    } rows[] = {
        {"notes.txt", ENOTDIR},
        {"/dev/null", ENOTDIR},
        {"pipe", ENOTDIR},
        {"missing", ENOENT},
        {"loop", ELOOP},
        {longPath, ENAMETOOLONG},
        {"hung", ETIMEDOUT},
        {"file://" + top + "/notes.txt", ENOTDIR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argument.substr(0, 80));
        const std::vector<std::string> paths = OpenEvents::paths({row.argument}, top);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_FALSE(view->open(paths.front()));
        const QString words = QString::fromLocal8Bit(std::strerror(row.error));
        ASSERT_TRUE(start.model->refusedFolder());
        EXPECT_EQ(said->text(), *start.model->refusedFolder());
        EXPECT_TRUE(said->text().startsWith(QStringLiteral("“"))) << said->text().toStdString();
        EXPECT_TRUE(said->text().endsWith(QStringLiteral("” could not be scanned: ") + words)) << said->text().toStdString();
        EXPECT_LE(said->text().size(), 240) << "a long path is shortened";
        if (row.argument.size() < 100) {
            EXPECT_TRUE(said->text().contains(Formats::display(paths.front()))) << said->text().toStdString();
        }
        EXPECT_FALSE(said->isHidden());
        EXPECT_EQ(said->accessibleName(), said->text());
        EXPECT_EQ(start.startView(), view) << "the start window stays";
        EXPECT_EQ(start.scenes->scanWindowCount(), 0u);
    }
    EXPECT_TRUE(view->open(top + "/fine"));
    EXPECT_FALSE(start.model->refusedFolder());
    EXPECT_TRUE(said->isHidden());
    release->set_value();
}

}  // namespace raw_names_tests
}  // namespace varnel
