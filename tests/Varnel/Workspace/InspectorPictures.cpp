// Pictures of the inspector beside nothing else, light and dark, for
// looking at: a file, a folder, several items and the Unaccounted tile.
// Disabled in the suite; run under a display with
//   xvfb-run -a build/release/tests/AppWorkspaceTests --gtest_also_run_disabled_tests
//     --gtest_filter='InspectorPictures.*'
// with VARNEL_INSPECTOR_SHOTS naming the folder they go to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/LogicalSum.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/FakeVolumes.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Workspace/StorelessModel.h"

namespace varnel::test::inspector_pictures {
namespace {

// The window's background around the column, as the scan window shows it.
class PictureHost final : public QWidget {
public:
    // Qt's own background fill stays off because paintEvent covers the whole rectangle itself.
    PictureHost() { setAutoFillBackground(false); }

protected:
    // The colour is looked up at each paint, so it follows the appearance set at that moment. The
    // painter is a temporary and ends with the statement, before the event returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }
};


// Builds a new inspector for each appearance over the same model, lets `select` choose on the
// model's map, waits for late results and saves a grab of the host. `select` therefore runs twice
// per call, light round first, and must give the same choice both times.
void shoot(ScanModel& model, const std::function<void(MapState&)>& select, const QString& name, int height = 600) {
    const QString folder = qEnvironmentVariable("VARNEL_INSPECTOR_SHOTS", QStringLiteral("inspector-shots"));
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // Set before the host and the inspector are built, so that neither is made under the
        // previous round's appearance.
        setCurrentAppearance(Appearance{dark, false});
        PictureHost host;
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* view = new InspectorView(model.map(), &host);
        InspectorScan scan;
        scan.open = model.open();
        view->setScan(std::move(scan));
        // 260 plus the layout's margins of 12 on either side gives the host's width of 284; change
        // them together.
        view->setFixedWidth(260);
        layout->addWidget(view);
        host.resize(284, height);
        select(model.map());
        host.show();
        // The sum and the owner's name arrive from their pools.
        const auto* sum = view->findChild<LogicalSum*>();
        (void)QTest::qWaitFor([&] { return !view->description().ownerPending && !(sum && sum->running().has_value()); }, 10000);
        // The wait above drops its result, so after ten seconds the picture is taken with whatever
        // has arrived. Refreshing and then running the event loop brings the last values into the
        // widgets before the grab.
        view->refresh();
        QApplication::processEvents();
        const QString file = folder + "/" + name + (dark ? "-dark.png" : "-light.png");
        EXPECT_TRUE(host.grab().save(file)) << file.toStdString();
        // The map belongs to the model and outlives this round's view, so the choice is cleared
        // before the next round or call.
        model.map().select(std::nullopt);
    }
    // The appearance is global, so it is put back for whatever runs afterwards in the same
    // process.
    setCurrentAppearance(Appearance{});
}

TEST(InspectorPictures, DISABLED_FileFolderSeveralUnaccounted) {
    // The index file goes to a folder of its own, outside the tree being scanned, so the scan does
    // not come across its own output.
    TempFolder tree, store;
    const std::string root = tree / "Projects";
    makeFolder(root);
    makeFolder(root + "/Photos 2026");
    for (int i = 0; i < 6; ++i)
        makeFile(root + "/Photos 2026/IMG_" + std::to_string(4100 + i) + ".jpg", 900000 + i * 7000);
    makeFolder(root + "/varnel-notes");
    makeFile(root + "/varnel-notes/plan.md", 12000);
    makeFile(root + "/varnel-notes/budget.pdf", 380000);
    makeFile(root + "/Holiday in Lisbon.mov", 6'500'000);
    makeFile(root + "/archive.zip", 2'100'000);
    DiskScanner scanner(root, store / "scan.varnel", ScanOptions(), Firmlinks());
    auto index = scanner.run();

    StorelessModel pictures("/home/ada");
    SavedScan saved;
    saved.rootPath = root;
    saved.displayPath = root;
    pictures.volumes.existing.insert(root);
    pictures.model->show(saved, index, false);
    // The result is dereferenced unchecked: each path passed must name something made above,
    // relative to `root`.
    const auto at = [&](const std::string& relative) { return *index->nodeAtPath(root + "/" + relative); };

    shoot(*pictures.model, [&](MapState& map) { map.select(at("Holiday in Lisbon.mov")); }, "file");
    shoot(*pictures.model, [&](MapState& map) { map.select(at("Photos 2026")); }, "folder");
    // A short window: the panel scrolls.
    shoot(*pictures.model, [&](MapState& map) { map.select(at("Photos 2026")); }, "folder-short", 380);
    // A folder, a file beside it and a file one folder deeper, so the selection mixes kinds and
    // levels.
    shoot(*pictures.model,
          [&](MapState& map) { map.selectAll({at("Photos 2026"), at("archive.zip"), at("varnel-notes/plan.md")}); },
          "several");
    shoot(*pictures.model, [&](MapState& map) { map.select(std::nullopt); }, "nothing");

    // The Unaccounted tile of a home folder scanned without Full Disk Access.
    std::vector<Unreadable> unreadable{
        {"/home/ada/.cache/dconf", 13, std::nullopt},
        {"/home/ada/.local/share/containers/storage/overlay", 13, std::nullopt},
        {"/home/ada/Documents", -1, std::nullopt},
        {"/home/ada/Downloads", -1, std::nullopt},
        {"/home/ada/mnt/backup-server-with-a-rather-long-name/weekly", 5, std::nullopt},
    };
    // Each row begins with its parent's position in this list: Music names 0, ada, and song.flac
    // names 1, Music. Inserting a row shifts these numbers.
    const std::vector<SmallNode> nodes{{ScanIndex::none, "ada", NodeFlags::folder, 0, 0},
                                       {0, "Music", NodeFlags::folder, 0, 0},
                                       {1, "song.flac", NodeFlags::file, 2, 40'000'000}};
    auto withErrors = SmallIndex(nodes).write(store / "errors.varnel", "/home/ada", unreadable);
    StorelessModel other("/home/ada");
    SavedScan home;
    home.rootPath = "/home/ada";
    home.displayPath = "/home/ada";
    home.summary.target = ScanSummary::Target::volume;
    home.summary.fullDiskAccess = FullDiskAccess::denied;
    home.summary.unaccountedBytes = 3'400'000'000;
    home.summary.wholeBytes = 48'000'000'000;
    // These counts are set by hand and add up to the five entries of `unreadable`, which likewise
    // fall into two, two and one by their codes. Change the list and the counts together.
    home.summary.needsFullDiskAccess = 2;
    home.summary.needsAdministrator = 2;
    home.summary.otherErrors = 1;
    other.volumes.existing.insert("/home/ada");
    other.model->show(home, withErrors, false);
    shoot(*other.model, [&](MapState& map) { map.select(MapNode::unaccounted); }, "unaccounted");
}

}  // namespace
}  // namespace varnel::test::inspector_pictures
