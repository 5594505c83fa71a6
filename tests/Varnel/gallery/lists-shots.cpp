// varnel-lists-shots: pictures of the lists and dialogs over a scan window,
// light and dark, taken from the X screen so that popups and dialogs show
// over the window they belong to: the scan view at 1600 × 1000 on a scan
// that could not read 62 folders with long paths (its outline, then the
// list of the folders not read), the folder chooser with the hidden folders
// shown (Ctrl+H), and the question before a running scan is stopped. Run
// as root (the scan is made as the user nobody) under an X server with
// software OpenGL (xvfb-run -a -s "-screen 0 1600x1000x24",
// LIBGL_ALWAYS_SOFTWARE=1).
//
//   varnel-lists-shots OUTPUT_FOLDER [FOLDER]   (a folder to scan while the
//                                                 question shows; /usr)

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "tests/Varnel/gallery/ShotApp.h"
#include "tests/Varnel/gallery/ShotSupport.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/FolderDialog.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "support/NotReadTree.h"

using namespace varnel;
using shots::Backdrop;
using shots::pump;
using shots::waitUntil;

namespace {


int written = 0;

// The screen where `window` stands, with whatever shows over it.
void shoot(const QWidget& window, const QString& path) {
    pump(300);
    const QRect frame = window.frameGeometry();
    const QPixmap picture =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = picture.save(path);
    written += saved;
    std::printf("%s %s\n", qPrintable(path), saved ? "written" : "FAILED");
}

template <typename T>
T* named(const QWidget& in, const QString& name) {
    return in.findChild<T*>(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return std::fprintf(stderr, "usage: varnel-lists-shots OUTPUT_FOLDER [FOLDER]\n"), 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    const std::string busy = argc > 2 ? argv[2] : "/usr";
    shots::ShotHome home;
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(output);
    for (const char* folder : {"/Documents", "/Downloads", "/.cache", "/.config", "/.local"})
        QDir().mkpath(home.path() + folder);

    test::NotReadTree scanned(/*withOwn=*/true, /*manyClosed=*/60);
    if (!scanned.index) {
        std::fprintf(stderr, "no scan of folders not read: %s\n", scanned.skipped.c_str());
        return 1;
    }

    shots::ShotApp shot(home);
    AppModel& app = *shot.app;

    SavedScan saved;
    saved.id = "LISTS";
    saved.rootPath = scanned.tree.path();
    saved.displayPath = scanned.tree.path();
    saved.items = scanned.index->count();
    saved.summary = ScanSummary::make(*scanned.index, FullDiskAccess::granted,
                                      [](const std::string&) { return std::optional<VolumeSpace>(); });

    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        {
            ScanModel::Services with;
            with.user = test::NotReadTree::nobody;
            ScanModel model(app, app.key(saved.rootPath), with);
            model.show(saved, scanned.index, false);
            QMainWindow window;
            window.setCentralWidget(new Backdrop(new ScanView(model)));
            window.resize(1600, 1000);
            window.move(0, 0);
            window.show();
            pump(800);
            // The outline with a folder chosen.
            model.map().select(scanned.node("open"));
            shoot(window, output + QStringLiteral("/outline-1600") + suffix);
            auto* count = named<QAbstractButton>(window, QStringLiteral("summary not read"));
            if (count) {
                count->click();
                shoot(window, output + QStringLiteral("/folders-not-read") + suffix);
                if (QWidget* list = QApplication::activePopupWidget()) list->close();
            }
            // The folder chooser, hidden folders shown.
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                dialog->resize(820, 520);
                dialog->move(window.frameGeometry().center() - QPoint(410, 260));
                pump(400);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
                shoot(window, output + QStringLiteral("/folder-chooser") + suffix);
                dialog->reject();
            });
            FolderDialog::choose(app, &window);
        }
        {
            // A scan that runs, and the question before it is stopped.
            ScanModel model(app, app.key(busy));
            QMainWindow window;
            auto* column = new QWidget;
            auto* stack = new QVBoxLayout(column);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->addWidget(new ScanToolbar(model, [&window] { window.close(); }));
            stack->addWidget(new ScanView(model), 1);
            window.setCentralWidget(new Backdrop(column));
            window.resize(1600, 1000);
            window.move(0, 0);
            window.show();
            model.perform(ScanIntent::scan(QDir(QString::fromStdString(busy)).dirName().toStdString(), 0));
            auto* back = named<QAbstractButton>(window, QStringLiteral("back to disks"));
            if (back && model.running()) {
                back->click();
                waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5'000);
                shoot(window, output + QStringLiteral("/stop-scanning") + suffix);
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
            } else {
                std::printf("the scan of %s ended before the question could be asked\n", busy.c_str());
            }
            model.stop();
            waitUntil([&] { return !model.running(); }, 60'000);
        }
    }
    return written > 0 ? 0 : 1;
}
