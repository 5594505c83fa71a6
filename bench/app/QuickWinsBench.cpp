// varnel-app-bench quickwins and quickwins-shots: the quick-wins job and
// page on a saved index, the unused apps of a home of 200 apps, and pictures
// of the page and the Unused Apps pane (run under `xvfb-run -a` with
// LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe).
//
//   quickwins INDEX [--rounds N]
//       the index shown to a find model as a scan window shows a finished
//       scan, with the quick-wins page on show: from showing the index to
//       the catalogue's list published (catalogue_ms) and to the page's
//       first frame painted with it (shown_ms),
//       median of N rounds (5 by default), in a 1280 × 800 window, motion
//       reduced so that frame holds every card. Then a home of 200 installed
//       apps (AppImages, Flatpak apps, bundles) made in a temporary folder
//       and scanned: from showing its index to the unused apps listed with
//       the dates read from the disk (unused_ms, median). Prints
//       "quickwins shown_ms= unused_ms= ...".
//   quickwins-shots DIR [FOLDER]
//       the real application (settings and scans in a home of its own) on a
//       scan of FOLDER, or without FOLDER of a home made full of caches,
//       package downloads, a Trash, old downloads, emulator images and
//       apps (an AppImage among them with its launcher), which is then also
//       the home the quick wins look in: the page as the finished scan
//       opens it, and the Unused Apps pane, light and dark, as
//       quickwins-<state>-<light|dark>.png in DIR. In the home made
//       for it, the caches are then moved to the Trash from their card and
//       the page pictured with the banner that says so.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/QuickWinsCards.h"
#include "Varnel/Find/QuickWinsMotion.h"
#include "Varnel/Find/QuickWinsView.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/Announcer.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "bench/app/BenchSources.h"
#include "bench/app/BenchWindows.h"

QPalette benchDarkPalette();

namespace {

using namespace varnel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::msSince;
using bench::percentile;
using bench::until;

class QuietAnnouncer final : public Announcer {
public:
    void announce(const QString&) override {}
};

// Tells when the widget it watches was painted.
class PaintWatch final : public QObject {
public:
    Clock::time_point painted;
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = Clock::now();
            seen = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// ---- Fixture homes.

// Sets the times of `path` to `days` ago.
void aged(const fs::path& path, int days) {
    const timespec when{::time(nullptr) - int64_t(days) * 86'400, 0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A file of `bytes` whose blocks are allocated (so the scan counts them)
// without writing them; its times `days` old.
void allocated(const fs::path& path, int64_t bytes, int days = 0) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (bytes > 0 && ::posix_fallocate(fd, 0, bytes) != 0) (void)::ftruncate(fd, bytes);
    ::close(fd);
    if (days > 0) aged(path, days);
}

void written(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A Flatpak app as Flatpak lays one out: the deployment in use through the
// links current and active, its program and its desktop entry.
void flatpakApp(const fs::path& apps, const std::string& id, const std::string& name, int64_t bytes, int days) {
    const fs::path deployment = apps / id / "x86_64" / "stable" / "5f1c0d";
    allocated(deployment / "files" / "bin" / "run", bytes, days);
    written(deployment / "export" / "share" / "applications" / (id + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=run\n");
    std::error_code ignored;
    fs::create_directory_symlink("5f1c0d", apps / id / "x86_64" / "stable" / "active", ignored);
    fs::create_directory_symlink("x86_64/stable", apps / id / "current", ignored);
}

// An AppImage's launcher as an AppImage integration writes one in the
// applications folder: its Exec runs the app, its Icon an image of its own.
void appImageLauncher(const fs::path& entry, const fs::path& app, const std::string& name, const fs::path& icon) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3d, 0x7a, 0xd8));
    painter.drawEllipse(4, 4, 56, 56);
    painter.setBrush(QColor(0xf2, 0xb1, 0x3a));
    painter.drawEllipse(22, 14, 20, 36);
    painter.end();
    fs::create_directories(icon.parent_path());
    image.save(QString::fromStdString(icon.string()));
    written(entry, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" + app.string() +
                       "\" %U\nIcon=" + icon.string() + "\n");
}

// The home of the pictures: the places Linux fills, at their XDG places
// (the cache home is home/.cache; the data home is `data`).
void cachesHome(const fs::path& home, const fs::path& data) {
    constexpr int64_t mb = 1'000'000;
    allocated(home / ".cache/mozilla/firefox/profile/cache2/entries.bin", 412 * mb);
    allocated(home / ".cache/thumbnails/large/a.png", 96 * mb);
    allocated(home / ".cache/spotify/Data/chunks", 288 * mb);
    allocated(home / ".cache/pip/http/wheels.bin", 183 * mb);
    allocated(home / ".npm/_cacache/content.bin", 241 * mb);
    allocated(home / ".cargo/registry/cache/crates.bin", 137 * mb);
    allocated(home / ".gradle/caches/modules.bin", 322 * mb);
    allocated(home / ".cache/ccache/0/objects.bin", 509 * mb);
    allocated(home / ".cache/go-build/00/build.bin", 118 * mb);
    allocated(home / ".android/avd/Pixel_7.avd/userdata-qemu.img", 780 * mb);
    allocated(home / "Android/Sdk/system-images/android-34/google_apis/x86_64/system.img", 1'450 * mb);
    allocated(data / "Trash/files/holiday-videos/clip.mp4", 350 * mb);
    written(data / "Trash/info/holiday-videos.trashinfo", "[Trash Info]\nPath=/x\nDeletionDate=2025-01-01T00:00:00\n");
    allocated(home / "Downloads/code_1.88_amd64.deb", 98 * mb, 40);
    allocated(home / "Downloads/zoom_x86_64.rpm", 62 * mb, 40);
    allocated(home / "Downloads/old-dataset.csv", 640 * mb, 200);
    allocated(home / "Downloads/receipt.pdf", 1 * mb, 3);
    allocated(home / "code/site/node_modules/react/index.js", 210 * mb, 120);
    allocated(home / "code/site/src/app.js", 1 * mb, 120);
    // The project untouched for months, its folders too.
    for (const char* folder : {"code/site/node_modules/react", "code/site/node_modules", "code/site/src", "code/site"})
        aged(home / folder, 120);
    allocated(home / "Applications/Krita-5.2.AppImage", 190 * mb, 300);
    appImageLauncher(data / "applications/appimagekit-krita.desktop", home / "Applications/Krita-5.2.AppImage",
                     "Krita", data / "icons/krita.png");
    allocated(home / "Applications/Inkscape.AppImage", 95 * mb, 150);
    allocated(home / ".local/bin/Obsidian.AppImage", 110 * mb, 20);
    flatpakApp(data / "flatpak/app", "org.gimp.GIMP", "GNU Image Manipulation Program", 420 * mb, 250);
    flatpakApp(data / "flatpak/app", "com.spotify.Client", "Spotify", 310 * mb, 2);
    allocated(home / "Documents/thesis.odt", 4 * mb, 10);
    allocated(home / "Pictures/2024/beach.jpg", 12 * mb, 10);
}

// A home of `count` installed apps, a quarter of each form, half of them
// left unopened for a year.
void appsHome(const fs::path& home, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const int days = i % 2 ? 400 : 5;
        switch (i % 4) {
        case 0: allocated(home / "Applications" / ("Tool" + n + ".AppImage"), 40'000 + i, days); break;
        case 1: allocated(home / ".local/bin" / ("Cli" + n + ".AppImage"), 30'000 + i, days); break;
        case 2: flatpakApp(home / ".local/share/flatpak/app", "org.example.App" + n, "App " + n, 50'000, days); break;
        default:
            allocated(home / "Applications" / ("Bundle" + n + ".app") / "Contents/MacOS/run", 20'000 + i, days);
            break;
        }
    }
}

// ---- The benchmark.

int quickWinsBench(int argc, char** argv) {
    if (argc < 1) return std::fprintf(stderr, "usage: varnel-app-bench quickwins INDEX [--rounds N]\n"), 2;
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::shared_ptr<ScanIndex> index = bench::readSource("quickwins", argv[0]);
    if (!index) return 1;
    std::string home(index->rootPath());
    if (home.size() > 1 && home.back() == '/') home.pop_back();

    QuietAnnouncer quiet;
    PoolExecutor executor;
    std::vector<double> catalogue, shown, unused;
    int64_t suggestions = 0;
    for (int round = 0; round < rounds; ++round) {
        MapState map;
        FindModel::Services services;
        services.executor = &executor;
        services.announcer = &quiet;
        services.home = [home] { return home; };
        services.places = [](const std::string& at) { return HomePlaces::defaults(at); };
        FindModel find(map, std::move(services));
        QWidget window;
        window.resize(1280, 800);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        window.show();
        until([] { return false; }, 0.2);
        // The page on show, as when Quick Wins is chosen: it waits for the list.
        find.setExplore(ExploreView::cleanup);
        QuickWinsView page(find, map, MotionTimer::system(), [] { return true; });
        column->addWidget(&page);
        until([] { return false; }, 0.2);
        PaintWatch watch;
        page.installEventFilter(&watch);
        Clock::time_point published;
        QObject::connect(&find, &FindModel::cleanupChanged, &window, [&] {
            if (find.cleanup()) {
                published = Clock::now();
                watch.seen = false;
            }
        });
        const auto start = Clock::now();
        map.show(std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{}), "bench");
        find.indexChanged(index);
        if (!until([&] { return watch.seen && find.cleanup(); }, 60))
            return std::fprintf(stderr, "quickwins: the page did not show the list\n"), 1;
        catalogue.push_back(std::chrono::duration<double, std::milli>(published - start).count());
        shown.push_back(std::chrono::duration<double, std::milli>(watch.painted - start).count());
        suggestions = int64_t(find.cleanup()->size());
    }

    // 200 apps in a home of their own, their dates read from the disk.
    QTemporaryDir folder;
    const fs::path appsAt = folder.path().toStdString() + "/home";
    appsHome(appsAt, 200);
    const std::shared_ptr<ScanIndex> apps = bench::readSource("quickwins", appsAt.string());
    if (!apps) return 1;
    size_t listed = 0, installed = 0;
    for (int round = 0; round < rounds; ++round) {
        MapState map;
        FindModel::Services services;
        services.executor = &executor;
        services.announcer = &quiet;
        services.home = [appsAt] { return appsAt.string(); };
        services.places = [](const std::string& at) { return HomePlaces::defaults(at); };
        FindModel find(map, std::move(services));
        const auto start = Clock::now();
        map.show(std::make_shared<IndexMapTree>(apps, std::vector<MapExtra>{}), "apps");
        find.indexChanged(apps);
        if (!until([&] { return find.unusedApps() != nullptr; }, 60))
            return std::fprintf(stderr, "quickwins: the unused apps were not listed\n"), 1;
        unused.push_back(msSince(start));
        listed = find.unusedApps()->rows.size();
        installed = find.appUses() ? find.appUses()->size() : 0;
    }
    std::printf("quickwins shown_ms=%.1f unused_ms=%.1f catalogue_ms=%.1f suggestions=%lld entries=%lld apps=%zu "
                "unused=%zu rounds=%d\n",
                percentile(shown, 0.5), percentile(unused, 0.5), percentile(catalogue, 0.5),
                static_cast<long long>(suggestions), static_cast<long long>(index->count()), installed, listed,
                rounds);
    return 0;
}

QImage screenOfWindow(QWidget& window) {
    QApplication::processEvents();
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

int quickWinsShots(int argc, char** argv) {
    if (argc < 1) return std::fprintf(stderr, "usage: varnel-app-bench quickwins-shots DIR [FOLDER]\n"), 2;
    const QString out = QString::fromLocal8Bit(argv[0]);
    QTemporaryDir settings;
    const std::string own = settings.path().toStdString();
    std::string folder;
    if (argc >= 2) {
        // Scans and settings of its own; the quick wins look in the real home.
        folder = argv[1];
        setenv("XDG_DATA_HOME", (own + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (own + "/config").c_str(), 1);
    } else {
        folder = own + "/home";
        fs::create_directories(folder);
        bench::liveIn(folder);
        unsetenv("XDG_CACHE_HOME");
        cachesHome(folder, folder + "/data");
    }
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(out);

    VarnelApp app;
    ScanWindow* scanned = bench::scannedWindow(app, folder, 1200);
    if (!scanned) return std::fprintf(stderr, "quickwins-shots: the scan of %s did not finish\n", folder.c_str()), 1;
    ScanWindow& shown = *scanned;
    shown.move(0, 0);
    // Tall enough for the cards to be reviewed too.
    shown.resize(1280, 1040);
    FindModel& find = shown.model()->find();
    // The first list opens the page; its cards come one by one.
    until([&] { return find.cleanup().has_value(); }, 60);
    if (find.explore() != ExploreView::cleanup) find.setExplore(ExploreView::cleanup);
    until([] { return false; }, 3.0);
    int written = 0;
    const auto grab = [&](const QString& state) {
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? benchDarkPalette() : QApplication::style()->standardPalette());
            setCurrentAppearance({dark, false});
            until([] { return false; }, 0.5);
            const QString path = out + QStringLiteral("/quickwins-") + state + (dark ? "-dark" : "-light") + ".png";
            if (screenOfWindow(shown).save(path)) ++written;
        }
    };
    const QString name = argc >= 2 ? QStringLiteral("scan") : QStringLiteral("home");
    grab(name);

    // In the home made for the pictures only: its caches moved to the Trash
    // from their card, confirmed as the sheet would, and the page after it.
    ScanModel& scan = *shown.model();
    ScanView* view = shown.findChild<ScanView*>();
    QuickWinsView* page = view ? view->quickWins() : nullptr;
    if (argc < 2 && page) {
        for (QuickWinCard* card : page->cards()) {
            if (card->row().suggestion.id != "caches") continue;
            card->buttons().back()->click();
            break;
        }
        if (until([&] { return scan.deletes().plan().has_value(); }, 20)) {
            scan.deletes().confirm();
            until([&] { return scan.deletes().status() && !scan.deletes().working(); }, 60);
            until([&] { return find.cleanup().has_value(); }, 60);
            until([] { return false; }, 1.5);
            grab(QStringLiteral("freed"));
        }
    }

    // The apps left unopened for three months.
    find.setExplore(ExploreView::unusedApps);
    find.setUnusedSpan(UnusedSpan::threeMonths);
    until([&] { return find.unusedApps() != nullptr; }, 60);
    until([] { return false; }, 1.0);
    grab(QStringLiteral("unused-") + name);

    std::printf("quickwins-shots written=%d folder=%s suggestions=%zu\n", written, folder.c_str(),
                find.cleanup() ? find.cleanup()->size() : size_t(0));
    return written >= (argc < 2 ? 6 : 4) ? 0 : 1;
}

}  // namespace

int quickWins(int argc, char** argv) { return quickWinsBench(argc, argv); }
int quickWinsShotsCommand(int argc, char** argv) { return quickWinsShots(argc, argv); }
