#pragma once
// An app model on a store, settings, volumes and home of its own in temporary
// folders, with the scan store behind a gate and a clock the test sets:
// the ground of the tests that drive real scan models.
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/GatedStore.h"

namespace varnel::test {

// Lets every background task end and its result arrive. Only with no gate
// left closed.
inline void drain() {
    for (int round = 0; round < 3; ++round) {
        scanPool().waitForDone();
        QCoreApplication::processEvents();
    }
}

struct AppModelFixture {
    TempFolder storeFolder, trees, home;
    AppStorage storage{QString::fromStdString(storeFolder / "settings.ini")};
    FakeVolumes volumes;
    std::unique_ptr<AppModel> app;
    std::shared_ptr<GatedStore> store = std::make_shared<GatedStore>(SavedScanStore(storeFolder / "scans"));
    SetClock clock;

    // `makeHelper`: the app model's helper client; the installed one's when empty.
    explicit AppModelFixture(std::function<PrivilegedHelper*(QObject*)> makeHelper = {}) {
        makeFolder(storeFolder / "scans");
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] { return std::optional<SavedScanStore>(SavedScanStore(storeFolder / "scans")); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeHelper = std::move(makeHelper);
        services.observe = false;
        app = std::make_unique<AppModel>(std::move(services));
    }
    ~AppModelFixture() { drain(); }
    AppModelFixture(const AppModelFixture&) = delete;
    AppModelFixture& operator=(const AppModelFixture&) = delete;
};

}  // namespace varnel::test
