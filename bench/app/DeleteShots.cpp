// Pictures of deleting in the real scan window (VarnelApp in this process,
// in a home of its own holding a generated tree and a Trash):
//
//   delete-shots DIR
//       the sheet of each action over the window, with an item that needs
//       an administrator and one that is left alone (sheet-<action>); the
//       toast of a running delete and of a put-back (toast-working,
//       toast-putting-back); a real move to the Trash finished, with Undo
//       (toast-moved); a real delete whose items partly vanished, with its
//       failures popup open (toast-failures) — each light and dark, as
//       delete-<state>-<light|dark>.png in DIR. A sheet and a popup are
//       windows of their own: each is drawn over the window's picture where
//       it stands. Run under a display.

#include <unistd.h>

#include <cstdio>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Delete/DeleteToast.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeletePlanner.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "bench/app/BenchSources.h"
#include "bench/app/BenchWindows.h"

QPalette benchDarkPalette();

namespace delete_shots {

using namespace varnel;
using bench::pump;
using bench::waitFor;



void writeFile(const std::string& path, int64_t bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return;
    const QByteArray block(64 * 1024, 'v');
    for (int64_t left = bytes; left > 0; left -= block.size()) file.write(block.constData(), std::min<int64_t>(left, block.size()));
}

// A home with projects, photos and a Trash that holds a few things.
void makeHome(const std::string& home) {
    QDir root(QString::fromStdString(home));
    for (const char* folder : {"Projects/atlas/build", "Projects/atlas/src", "Projects/old-site/node_modules",
                               "Pictures/2023 Holidays", "Videos", ".local/share/Trash/files",
                               ".local/share/Trash/info"}) {
        root.mkpath(QString::fromLatin1(folder));
    }
    writeFile(home + "/Projects/atlas/build/atlas.o", 48'000'000);
    writeFile(home + "/Projects/atlas/src/main.cpp", 40'000);
    writeFile(home + "/Projects/old-site/node_modules/bundle.js", 96'000'000);
    writeFile(home + "/Pictures/2023 Holidays/IMG_4410.jpg", 6'400'000);
    writeFile(home + "/Pictures/2023 Holidays/IMG_4411.jpg", 5'900'000);
    writeFile(home + "/Videos/Conference keynote recording (final, edited).mp4", 210'000'000);
    writeFile(home + "/Videos/clip.mov", 18'000'000);
    writeFile(home + "/.local/share/Trash/files/installer.deb", 72'000'000);
    writeFile(home + "/.local/share/Trash/info/installer.deb.trashinfo", 80);
}


int shots(int argc, char** argv) {
    if (argc < 1) return std::fprintf(stderr, "usage: varnel-app-bench delete-shots DIR\n"), 2;
    const QString out = QString::fromLocal8Bit(argv[0]);
    QTemporaryDir temporary;
    const std::string home = temporary.path().toStdString() + "/home";
    QDir().mkpath(QString::fromStdString(home));
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    makeHome(home);
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(out);

    VarnelApp app;
    ScanWindow* scanned = bench::scannedWindow(app, home, 120);
    if (!scanned) return std::fprintf(stderr, "delete-shots: the scan of %s did not finish\n", home.c_str()), 1;
    const auto window = [scanned] { return scanned; };
    AppModel& model = app.app();
    // Entries that came into the Trash after the scan: their sizes are unknown.
    writeFile(home + "/.local/share/Trash/files/notes (copy).txt", 2000);
    writeFile(home + "/.local/share/Trash/files/.DS_Store", 10);
    pump(1500);
    ScanModel& scan = *window()->model();
    ScanView* view = window()->findChild<ScanView*>();
    const ScanIndex& index = *scan.open()->index;
    const auto node = [&](const std::string& relative) { return *index.nodeAtPath(home + "/" + relative); };

    int written = 0;
    QWidget* overlay = nullptr;  // a sheet or popup drawn over the window where it stands
    const auto grab = [&](const QString& state, bool dark) {
        QApplication::setPalette(dark ? benchDarkPalette() : QApplication::style()->standardPalette());
        setCurrentAppearance({dark, false});
        for (int round = 0; round < 3; ++round) QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        pump(150);
        QPixmap picture = window()->grab();
        if (overlay && overlay->isVisible()) {
            QPainter painter(&picture);
            const QPoint at = overlay->mapToGlobal(QPoint(0, 0)) - window()->mapToGlobal(QPoint(0, 0));
            painter.setPen(QColor(0, 0, 0, 60));
            painter.drawRect(QRect(at, overlay->size()).adjusted(-1, -1, 0, 0));
            painter.drawPixmap(at, overlay->grab());
        }
        if (picture.save(out + QStringLiteral("/delete-") + state + (dark ? "-dark" : "-light") + ".png")) ++written;
    };
    const auto both = [&](const QString& state) {
        grab(state, false);
        grab(state, true);
    };

    const auto showSheet = [&](const DeletePlan& plan, const QString& name) {
        auto* sheet = new DeleteSheet(plan, {}, {}, view);
        sheet->show();
        // Placed as a window manager places a dialog over its window: centred, near the top.
        const QRect frame = window()->geometry();
        sheet->move(frame.x() + (frame.width() - sheet->width()) / 2, frame.y() + 60);
        overlay = sheet;
        pump(200);
        both(name);
        overlay = nullptr;
        sheet->withdraw();
        pump(100);
    };

    // The sheets, from real plans of this scan: one item owned by someone
    // else and one the deleter leaves alone.
    const std::vector<uint32_t> chosen{node("Videos/Conference keynote recording (final, edited).mp4"),
                                       node("Projects/old-site"), node("Projects/atlas/build"),
                                       node("Pictures/2023 Holidays"), node("Videos/clip.mov"),
                                       node("Projects/atlas/src/main.cpp"), node("Pictures")};
    for (DeleteAction action : {DeleteAction::moveToTrash, DeleteAction::deleteImmediately, DeleteAction::emptyTrash}) {
        DeletePlan plan;
        if (action == DeleteAction::emptyTrash) {
            plan = std::get<DeletePlan>(DeletePlanner::emptyTrashPlan(scan.deletes().trashFolder(), index, home, ::getuid()));
            plan.items.back().needsAdministrator = true;
        } else {
            plan = DeletePlanner::plan(action, {chosen[0], chosen[1], chosen[2], chosen[4], chosen[5]}, index, home,
                                       ::getuid());
            plan.items[1].needsAdministrator = true;
            plan.items[2].refusal = "It is the top of a volume.";
            // The sizes of what is acted on, as the planner counts them.
            plan.total = plan.userTotal = 0;
            std::vector<uint32_t> acted, byUser;
            for (const DeleteItem& item : plan.actionable()) {
                plan.total += item.bytes.value_or(0);
                acted.push_back(*item.node);
                if (item.needsAdministrator) continue;
                plan.userTotal += item.bytes.value_or(0);
                byUser.push_back(*item.node);
            }
            const bool frees = action != DeleteAction::moveToTrash;
            plan.freed = frees ? index.freedBytes(acted) : 0;
            plan.userFreed = frees ? index.freedBytes(byUser) : 0;
        }
        plan.helperReady = action == DeleteAction::deleteImmediately;
        plan.helperNote = model.helper().explanation();
        const char* names[] = {"sheet-move-to-trash", "sheet-delete-immediately", "sheet-empty-trash"};
        showSheet(plan, QString::fromLatin1(names[int(action)]));
    }
    // A folder owned by someone else, and no helper: nothing can be deleted.
    DeletePlan owned = DeletePlanner::plan(DeleteAction::deleteImmediately, {chosen[1]}, index, home, ::getuid());
    owned.items.front().needsAdministrator = true;
    owned.userTotal = owned.userFreed = 0;
    owned.helperReady = false;
    owned.helperNote = model.helper().explanation();
    showSheet(owned, QStringLiteral("sheet-nothing-deletable"));

    // The toast of a delete at work, and of a put-back.
    DeleteToast* toast = view->deleteToast();
    const auto place = [&] {
        QWidget* area = toast->parentWidget();
        const QSize size = toast->sizeHint();
        toast->setGeometry((area->width() - size.width()) / 2, area->height() - ScanView::toastGap - size.height(),
                           size.width(), size.height());
        toast->raise();
    };
    auto progress = std::make_shared<DeleteProgress>(12'480);
    progress->local.add(4'210);
    toast->show(DeleteStatus::working(QStringLiteral("Deleting 7 items"), progress), false);
    place();
    both(QStringLiteral("toast-working"));
    toast->show(DeleteStatus::working(QStringLiteral("Putting back 3 items"), nullptr), false);
    place();
    both(QStringLiteral("toast-putting-back"));
    toast->hide();

    // A real move to the Trash: the toast with Undo, the map on the Trash.
    scan.deletes().ask(DeleteAction::moveToTrash, {chosen[3], chosen[4]});
    waitFor([&] { return scan.deletes().plan().has_value(); });
    scan.deletes().confirm();
    waitFor([&] { return scan.deletes().status() && !scan.deletes().working(); });
    pump(1500);
    both(QStringLiteral("toast-moved"));

    // A real delete of items of which some went meanwhile: failures.
    scan.deletes().dismissStatus();
    const ScanIndex& now = *scan.open()->index;
    std::vector<uint32_t> doomed;
    for (const char* relative : {"Projects/atlas/build/atlas.o", "Projects/atlas/src/main.cpp",
                                 "Projects/old-site/node_modules/bundle.js"}) {
        if (auto found = now.nodeAtPath(home + "/" + relative)) doomed.push_back(*found);
    }
    scan.deletes().ask(DeleteAction::deleteImmediately, doomed);
    waitFor([&] { return scan.deletes().plan().has_value(); });
    QFile::remove(QString::fromStdString(home + "/Projects/atlas/src/main.cpp"));
    QFile::remove(QString::fromStdString(home + "/Projects/old-site/node_modules/bundle.js"));
    scan.deletes().confirm();
    waitFor([&] { return scan.deletes().status() && !scan.deletes().working(); });
    pump(1500);
    toast->showFailures();
    overlay = toast->failuresPopup();
    pump(200);
    both(QStringLiteral("toast-failures"));
    std::printf("delete-shots written=%d folder=%s\n", written, argv[0]);
    return written >= 14 ? 0 : 1;
}

}  // namespace delete_shots

int deleteShots(int argc, char** argv) { return delete_shots::shots(argc, argv); }
