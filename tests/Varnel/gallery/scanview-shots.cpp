// varnel-scanview-shots: the scan view in a plain 1280 × 800 window on a
// real scan of a folder, mid-scan and finished, light and dark; one PNG per
// state and appearance, for people to look at. Run under an X server with
// software OpenGL (xvfb-run -a, LIBGL_ALWAYS_SOFTWARE=1).
//
//   varnel-scanview-shots OUTPUT_FOLDER [FOLDER]   (FOLDER defaults to /usr)

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "tests/Varnel/gallery/ShotApp.h"
#include "tests/Varnel/gallery/ShotSupport.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanView.h"
#include "VarnelCore/Volume/VolumeSpace.h"

using namespace varnel;
using shots::Backdrop;
using shots::pump;
using shots::waitUntil;

int main(int argc, char** argv) {
    if (argc < 2) return std::fprintf(stderr, "usage: varnel-scanview-shots OUTPUT_FOLDER [FOLDER]\n"), 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    const std::string folder = argc > 2 ? argv[2] : "/usr";
    shots::ShotHome home;
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(output);
    shots::ShotApp shot(home);
    AppModel& app = *shot.app;
    AppStorage& storage = shot.storage;

    const std::string title = folder == "/" ? app.startupName() : QDir(QString::fromStdString(folder)).dirName().toStdString();
    const auto space = VolumeSpace::read(folder);
    int written = 0;
    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        ScanModel model(app, app.key(folder));
        QMainWindow window;
        window.setCentralWidget(new Backdrop(new ScanView(model)));
        window.resize(1280, 800);
        window.show();
        pump(200);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        auto shoot = [&](const QString& stem, int wait = 150) {
            pump(wait);
            const bool saved = window.grab().save(output + QLatin1Char('/') + stem + suffix);
            written += saved;
            std::printf("%s%s %s\n", qPrintable(stem), qPrintable(suffix), saved ? "written" : "FAILED");
        };
        // A folder that is not a mount point is measured against nothing, as
        // the app model asks for it.
        const bool mountPoint = space && space->mountPoint == folder;
        model.perform(ScanIntent::scan(title, mountPoint ? space->used : 0));
        // Mid-scan: once the live map has been laid out.
        waitUntil([&] { return !model.running() || model.map().snapshot(); }, 60'000);
        if (model.running()) shoot(QStringLiteral("scanview-scanning"), 60);
        else std::printf("the scan ended before a mid-scan picture could be taken\n");
        // Later, after a few live layouts, when the scan runs that long.
        QElapsedTimer later;
        later.start();
        waitUntil([&] { return !model.running() || later.elapsed() > 1'700; }, 60'000);
        if (model.running()) shoot(QStringLiteral("scanview-scanning-later"), 0);
        waitUntil([&] { return !model.running() && model.open(); }, 120'000);
        pump(800);
        shoot(QStringLiteral("scanview-finished"));
        // Zoomed into the largest folder, with its kind lit, measurements on.
        storage.setBoolean(StorageKeys::showMeasurements, true);
        if (const auto& open = model.open()) {
            const auto& index = *open->index;
            const auto children = index.children(0);
            if (!children.empty()) model.map().zoom(children.front());
            pump(600);
            model.map().toggleLight(MapSlot::developer, "Developer");
        }
        shoot(QStringLiteral("scanview-zoomed"));
        storage.setBoolean(StorageKeys::showMeasurements, false);
        model.setShowInspector(false);
        model.setShowSidebar(false);
        shoot(QStringLiteral("scanview-no-columns"));
        model.setShowInspector(true);
        model.setShowSidebar(true);
        // A scan made without Full Disk Access, with access on now: the bar
        // offers a rescan. With access off, the sidebar asks for it.
        if (model.open()) {
            SavedScan withoutAccess = model.open()->saved;
            withoutAccess.summary.fullDiskAccess = FullDiskAccess::denied;
            model.show(withoutAccess, model.open()->index, false);
            shoot(QStringLiteral("scanview-access-bar"), 600);
            app.setAccess(FullDiskAccess::denied);
            shoot(QStringLiteral("scanview-access-off"));
            app.setAccess(FullDiskAccess::granted);
            // The same scan summarised as a whole volume's, for the look of
            // the meter, the free line and the Unaccounted row (the figures
            // of space outside the scan are made up).
            SavedScan asVolume = model.open()->saved;
            asVolume.summary.target = ScanSummary::Target::volume;
            asVolume.summary.fullDiskAccess = FullDiskAccess::granted;
            const int64_t whole = asVolume.summary.scannedBytes * 3 / 2;
            asVolume.summary.wholeBytes = whole;
            asVolume.summary.systemVolumeBytes = whole / 8;
            asVolume.summary.unaccountedBytes = whole - asVolume.summary.scannedBytes - whole / 8;
            model.show(asVolume, model.open()->index, false);
            model.map().zoomOut(0);
            shoot(QStringLiteral("scanview-volume"), 600);
        }
        model.close();
    }
    return written >= 6 ? 0 : 1;
}
