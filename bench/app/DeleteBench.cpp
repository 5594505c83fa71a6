// delete [--entries N] [--files N] [--tree N] [--runs R]
//
// Deleting through a scan model (VarnelApp in this process, in a home of
// its own in a temporary folder, which holds every tree and the Trash),
// side by side with the system's own tools on copies of the same trees:
//   immediate_vs_rm  a folder of N entries (100,000 by default) deleted
//                    immediately, from the confirmation to the finished
//                    outcome (its space measured, journaled, the scan
//                    reopened), against `rm -rf` of a copy: rm's seconds
//                    over ours (above 1: faster than rm). Medians of R runs
//                    (3), the order alternating.
//   trash_vs_gio     N files (10,000) selected one by one and moved to the
//                    Trash, from the request (the plan made) to the
//                    finished outcome, against `gio trash` of a copy.
//   undo_all_back    1 when Undo put every one of those files back with
//                    its bytes, else 0.
//   redraw_ms        in a scan window on a scan of N entries (1,000,000),
//                    from the end of a delete's work (its journal write
//                    begins) to the map's first frame drawn with the
//                    reopened scan: no rescan.
// One line on stdout: "delete immediate_vs_rm=.. trash_vs_gio=..
// undo_all_back=.. redraw_ms=..", the parts' seconds on stderr. Run it
// under a display (xvfb-run -a, LIBGL_ALWAYS_SOFTWARE=1).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanStore.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ScanWindow.h"
#include "bench/app/BenchSources.h"
#include "tests/Varnel/Model/ForwardingStore.h"

extern char** environ;

namespace delete_bench {

using namespace varnel;
using bench::waitFor;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


// Runs a program to its end; its wall seconds, or -1 when it failed.
double timed(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return secondsSince(start);
}

bool writeSmall(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const char bytes[64] = "varnel benchmark file";
    const bool written = ::write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    ::close(fd);
    return written;
}

// A folder of `entries` entries, itself included: folders of 99 small files.
bool makeTree(const std::string& root, int64_t entries) {
    if (::mkdir(root.c_str(), 0755) != 0) return false;
    int64_t left = entries - 1;
    for (int folder = 0; left > 0; ++folder) {
        char name[32];
        std::snprintf(name, sizeof name, "/d%05d", folder);
        const std::string path = root + name;
        if (::mkdir(path.c_str(), 0755) != 0) return false;
        --left;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int file = 0; file < 99 && left > 0; ++file, --left) {
            char leaf[32];
            std::snprintf(leaf, sizeof leaf, "f%03d.dat", file);
            if (!writeSmall(fd, leaf)) return ::close(fd), false;
        }
        ::close(fd);
    }
    return true;
}

bool makeFiles(const std::string& folder, int64_t count) {
    if (::mkdir(folder.c_str(), 0755) != 0) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool made = fd >= 0;
    for (int64_t file = 0; made && file < count; ++file) {
        char name[48];
        std::snprintf(name, sizeof name, "photo-%06lld.jpg", (long long)file);
        made = writeSmall(fd, name);
    }
    if (fd >= 0) ::close(fd);
    return made;
}

// The scan store of the application, noting when a journal write begins:
// the end of a delete's work.
class NotingStore final : public test::ForwardingStore {
public:
    using ForwardingStore::ForwardingStore;
    std::atomic<int64_t> recordedAt{0};  // steady clock nanoseconds of the last record()

    void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) override {
        recordedAt = Clock::now().time_since_epoch().count();
        ForwardingStore::record(edits, saved, index);
    }
};

// A window-less scan model on `root` over `store`, its scan finished and shown.
std::unique_ptr<ScanModel> scanned(AppModel& app, const std::shared_ptr<ScanStore>& store, const std::string& root) {
    auto model = std::make_unique<ScanModel>(app, app.key(root), ScanModel::Services{store, nullptr, {}, {}});
    model->perform(ScanIntent::scan(root, 0));
    if (!waitFor([&] { return !model->running() && model->open(); })) return nullptr;
    return model;
}

// Asks for the plan and carries it out: seconds from `start` to the outcome.
double carryOut(ScanModel& model, DeleteAction action, const std::vector<uint32_t>& nodes, Clock::time_point* confirmed) {
    const auto start = Clock::now();
    model.deletes().ask(action, nodes);
    if (!waitFor([&] { return model.deletes().plan().has_value(); })) return -1;
    if (confirmed) *confirmed = Clock::now();
    model.deletes().confirm();
    if (!waitFor([&] { return model.deletes().status() && !model.deletes().working(); })) return -1;
    return secondsSince(start);
}


int bench(int argc, char** argv) {
    int64_t entries = 100'000, files = 10'000, tree = 1'000'000;
    int runs = 3;
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long long value = std::atoll(argv[i + 1]);
        if (option == "--entries") entries = std::max(2LL, value);
        else if (option == "--files") files = std::max(1LL, value);
        else if (option == "--tree") tree = std::max(2LL, value);
        else if (option == "--runs") runs = int(std::max(1LL, value));
        else return std::fprintf(stderr, "delete: unexpected argument %s\n", argv[i]), 2;
    }
    QTemporaryDir work;
    const std::string home = work.path().toStdString() + "/home";
    ::mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    VarnelApp app;
    app.storage().setBoolean(StorageKeys::welcomed, true);
    AppModel& model = app.app();
    const std::string trash = home + "/.local/share/Trash";
    auto noting = std::make_shared<NotingStore>(ScanStore::on(*model.store()));
    // Seconds from `start` to the end of the last delete's work (its journal write).
    const auto workSeconds = [&](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::time_point(Clock::duration(noting->recordedAt.load())) - start).count();
    };

    // Immediately, against rm -rf.
    const std::string templateTree = home + "/template";
    if (!makeTree(templateTree, entries)) return std::fprintf(stderr, "delete: cannot make the tree\n"), 1;
    std::vector<double> rm, ours;
    for (int run = 0; run < runs; ++run) {
        const std::string place = home + "/run" + std::to_string(run);
        ::mkdir(place.c_str(), 0755);
        if (timed({"cp", "-a", templateTree, place + "/a"}) < 0 || timed({"cp", "-a", templateTree, place + "/b"}) < 0) {
            return std::fprintf(stderr, "delete: cp -a failed\n"), 1;
        }
        timed({"sync"});
        auto scan = scanned(model, noting, place);
        if (!scan) return std::fprintf(stderr, "delete: the scan of %s did not finish\n", place.c_str()), 1;
        const auto node = scan->open()->index->nodeAtPath(place + "/b");
        double work = 0;
        const auto varnel = [&] {
            Clock::time_point confirmed;
            const double total = carryOut(*scan, DeleteAction::deleteImmediately, {*node}, &confirmed);
            ours.push_back(total < 0 ? -1 : secondsSince(confirmed));
            work = workSeconds(confirmed);
        };
        if (run % 2 == 0) {
            rm.push_back(timed({"rm", "-rf", place + "/a"}));
            varnel();
        } else {
            varnel();
            rm.push_back(timed({"rm", "-rf", place + "/a"}));
        }
        std::fprintf(stderr, "immediate run=%d rm_seconds=%.3f varnel_seconds=%.3f work_seconds=%.3f failures=%zu\n",
                     run, rm.back(), ours.back(), work, scan->deletes().status()->outcome.failures.size());
        scan.reset();
    }
    if (*std::min_element(rm.begin(), rm.end()) < 0 || *std::min_element(ours.begin(), ours.end()) < 0) {
        return std::fprintf(stderr, "delete: a delete did not finish\n"), 1;
    }
    const double immediate = median(rm) / median(ours);

    // To the Trash, against gio trash; then Undo.
    const std::string photos = home + "/photos";
    if (!makeFiles(photos, files)) return std::fprintf(stderr, "delete: cannot make the files\n"), 1;
    std::vector<double> gio, trashed;
    bool allBack = true;
    for (int run = 0; run < runs; ++run) {
        const std::string place = home + "/trash" + std::to_string(run);
        ::mkdir(place.c_str(), 0755);
        timed({"cp", "-a", photos, place + "/g"});
        timed({"cp", "-a", photos, place + "/v"});
        timed({"sync"});
        auto scan = scanned(model, noting, place);
        if (!scan) return std::fprintf(stderr, "delete: the scan of %s did not finish\n", place.c_str()), 1;
        std::vector<uint32_t> nodes;
        for (uint32_t child : scan->open()->index->children(*scan->open()->index->nodeAtPath(place + "/v"))) {
            nodes.push_back(child);
        }
        std::vector<std::string> gioCall{"gio", "trash"};
        for (uint32_t child : scan->open()->index->children(*scan->open()->index->nodeAtPath(place + "/g"))) {
            gioCall.push_back(scan->open()->index->path(child));
        }
        // Ours, then Undo (before anything else touches the Trash); gio's.
        size_t moved = 0, back = 0;
        double putBack = 0, plan = 0, work = 0;
        const auto varnel = [&] {
            const auto asked = Clock::now();
            Clock::time_point confirmed;
            trashed.push_back(carryOut(*scan, DeleteAction::moveToTrash, nodes, &confirmed));
            plan = std::chrono::duration<double>(confirmed - asked).count();
            work = workSeconds(confirmed);
            moved = size_t(scan->deletes().status()->outcome.done);
            const auto undone = Clock::now();
            scan->deletes().undoTrash();
            waitFor([&] { return scan->deletes().status() && !scan->deletes().working(); });
            putBack = secondsSince(undone);
            for (int64_t file = 0; file < files; ++file) {
                char name[48];
                std::snprintf(name, sizeof name, "/v/photo-%06lld.jpg", (long long)file);
                struct stat info {};
                if (::lstat((place + name).c_str(), &info) == 0 && info.st_size == 64) ++back;
            }
            timed({"rm", "-rf", trash});
        };
        const auto system = [&] {
            gio.push_back(timed(gioCall));
            timed({"rm", "-rf", trash});
        };
        if (run % 2 == 0) system(), varnel();
        else varnel(), system();
        allBack = allBack && moved == size_t(files) && back == size_t(files);
        std::fprintf(stderr,
                     "trash run=%d gio_seconds=%.3f varnel_seconds=%.3f plan_seconds=%.3f work_seconds=%.3f moved=%zu "
                     "back=%zu undo_seconds=%.3f\n",
                     run, gio.back(), trashed.back(), plan, work, moved, back, putBack);
    }
    if (*std::min_element(gio.begin(), gio.end()) < 0 || *std::min_element(trashed.begin(), trashed.end()) < 0) {
        return std::fprintf(stderr, "delete: a move to the Trash did not finish\n"), 1;
    }
    const double toTrash = median(gio) / median(trashed);

    // The redraw after a delete on a large scan, in a window.
    const std::string big = home + "/big";
    if (!makeTree(big, tree)) return std::fprintf(stderr, "delete: cannot make the large tree\n"), 1;
    ScanWindow* window = ScanWindow::make(
        model, app.storage(), model.key(big), ScanIntent::scan("big", 0), [&](AppModel& owner, const ScanWindowKey& key) {
            return new ScanModel(owner, key, ScanModel::Services{noting, nullptr, home, {}});
        });
    window->resize(1280, 800);
    window->show();
    ScanModel& windowModel = *window->model();
    if (!waitFor([&] { return !windowModel.running() && windowModel.open(); })) {
        return std::fprintf(stderr, "delete: the large scan did not finish\n"), 1;
    }
    auto* surface = window->findChild<MapCanvasWidget*>();
    if (!surface || !waitFor([&] { return surface->canvas().layout() != nullptr; }, 120000)) {
        return std::fprintf(stderr, "delete: the map never drew\n"), 1;
    }
    waitFor([] { return false; }, 1000);
    std::atomic<int64_t> drawnAt{0};
    bool reopened = false;
    QObject::connect(&windowModel, &ScanModel::openChanged, surface, [&] { reopened = true; });
    QObject::connect(surface, &MapCanvasWidget::frameDrawn, surface, [&] {
        if (reopened && !drawnAt && surface->canvas().layout()) drawnAt = Clock::now().time_since_epoch().count();
    });
    const auto victim = windowModel.open()->index->nodeAtPath(big + "/d00000/f000.dat");
    carryOut(windowModel, DeleteAction::deleteImmediately, {*victim}, nullptr);
    waitFor([&] { return drawnAt != 0; }, 60000);
    const double redraw = drawnAt ? double(drawnAt - noting->recordedAt) / 1e6 : -1;
    std::fprintf(stderr, "redraw entries=%lld ms=%.1f\n", (long long)windowModel.open()->index->count(), redraw);
    window->dismiss();
    waitFor([] { return false; }, 200);

    std::printf("delete immediate_vs_rm=%.3f trash_vs_gio=%.3f undo_all_back=%d redraw_ms=%.1f\n", immediate, toTrash,
                allBack ? 1 : 0, redraw);
    return 0;
}

}  // namespace delete_bench

int deleteBench(int argc, char** argv) { return delete_bench::bench(argc, argv); }
