// The windows that read a setting follow its toggle in the settings window
// at once: a scan window's sidebar shows its measurement lines, and the
// tray icon comes and goes.

#include <gtest/gtest.h>

#include <optional>

#include <QWidget>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanWindowKey.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Settings/SettingsToggle.h"
#include "Varnel/Settings/SettingsView.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Settings/SettingsFixture.h"

namespace varnel {
namespace settings_followers_tests {

// The view, the sidebar and the scenes meet only in f.storage: a click on a toggle has to reach
// the other two through it. Each check comes right after its click with no event processing
// between, so a follower that updated later from the event loop would fail.
TEST(SettingsView, OtherWindowsFollowEachToggle) {
    test::SettingsFixture f;
    SettingsView view(*f.app, f.storage);
    test::makeFolder(f.folder / "tree");
    test::makeFile(f.folder / "tree/a", 5000);
    test::makeFolder(f.folder / "scans");
    const auto [saved, index] = SavedScanStore(f.folder / "scans")
                                    .prepare(f.folder / "tree", FullDiskAccess::granted, f.folder.path(), false)
                                    .run();
    ScanModel scan(*f.app, ScanWindowKey{saved.rootPath, std::nullopt, saved.rootPath},
                   ScanModel::Services{nullptr, nullptr, f.folder.path(), {}});
    scan.show(saved, index, false);
    // Set before the sidebar exists, so that the missing "first map" widget below is down to the
    // setting and not to a lack of anything to show.
    scan.measurements().setFirstMap("map after 41 ms");
    WorkspaceSidebar sidebar(scan, &f.storage);
    // With no factories given, trayInserted() is checked here as state, without a tray icon from a
    // factory.
    Scenes scenes({});
    scenes.bindTray(f.storage, StorageKeys::showMenuBarExtra);
    // The two settings start opposite, lines hidden and tray shown, so the first clicks test one
    // appearing and one going.
    EXPECT_FALSE(sidebar.findChild<QWidget*>("first map"));
    EXPECT_TRUE(scenes.trayInserted());
    view.findChild<SettingsToggle*>("show measurements")->click();
    EXPECT_TRUE(sidebar.findChild<QWidget*>("first map"));
    view.findChild<SettingsToggle*>("show menu bar extra")->click();
    EXPECT_FALSE(scenes.trayInserted());
    view.findChild<SettingsToggle*>("show menu bar extra")->click();
    EXPECT_TRUE(scenes.trayInserted());
}

}  // namespace settings_followers_tests
}  // namespace varnel
