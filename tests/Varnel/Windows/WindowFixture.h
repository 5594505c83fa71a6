#pragma once
// A scan window on an app model with fake volumes, a helper whose systemd
// answers the test sets, and scan models whose store calls wait at gates
// (GatedStore.h) and whose clock the test sets. Shared by the window and
// toolbar tests; names live in varnel::test.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QtTest/QTest>

#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Model/WindowRequests.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Windows/NotScannedView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "support/FakeVolumes.h"
#include "tests/Varnel/Model/FixedUnits.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"

namespace varnel::test {


struct WindowFixture {
    TempFolder storeFolder, trees, home;
    std::unique_ptr<AppStorage> storage =
        std::make_unique<AppStorage>(QString::fromStdString(storeFolder / "settings.ini"));
    FakeVolumes volumes;
    std::shared_ptr<FixedUnits> units = std::make_shared<FixedUnits>();
    std::unique_ptr<AppModel> app;
    std::shared_ptr<GatedStore> store = std::make_shared<GatedStore>(SavedScanStore(storeFolder / "scans"));
    SetClock clock;
    WindowRequests requests;
    std::vector<std::string>& opened = requests.opened;  // what the window layer was asked, in order

    explicit WindowFixture(bool helperReady = false) {
        units->ready = helperReady;
        makeFolder(storeFolder / "scans");
        AppModel::Services services;
        services.storage = storage.get();
        services.volumes = &volumes;
        services.openStore = [this] { return std::optional<SavedScanStore>(SavedScanStore(storeFolder / "scans")); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeHelper = [this](QObject* parent) {
            return new PrivilegedHelper(units, [] { return true; }, parent);
        };
        services.observe = false;
        app = std::make_unique<AppModel>(std::move(services));
        requests.follow(*app);
        waitForHelper();
    }
    ~WindowFixture() { drain(); }

    void waitForHelper() { QTRY_VERIFY_WITH_TIMEOUT(!app->helper().refreshing(), 10'000); }

    // Lets every background task end and its result arrive. Only with no gate left closed.
    static void drain() {
        for (int round = 0; round < 3; ++round) {
            scanPool().waitForDone();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    ScanWindow::ModelFactory models() {
        return [this](AppModel& app, const ScanWindowKey& key) {
            return new ScanModel(app, key, ScanModel::Services{store, &clock, home.path(), {}});
        };
    }
    // The window of `key` as the window layer makes it without an intent
    // (restored): its model opens the key's saved scan, if any.
    std::unique_ptr<ScanWindow> window(const ScanWindowKey& key, AppStorage* with = nullptr) {
        return std::unique_ptr<ScanWindow>(ScanWindow::make(*app, with ? *with : *storage, key, std::nullopt, models()));
    }

    // A small tree named `name`, present to the app model.
    std::string tree(const std::string& name) {
        const std::string root = makeTree(trees, volumes, name);
        volumes.folders.insert(root);
        return root;
    }
    // A saved scan of the tree at `root`, made by the store itself.
    PreparedScan::Result save(const std::string& root) {
        auto result = SavedScanStore(storeFolder / "scans").prepare(root, FullDiskAccess::granted, home.path(), false).run();
        app->refresh();
        return result;
    }
    static ScanWindowKey keyOf(const std::string& root) { return windowKeyOf(root); }
    // Shows the window of a folder not scanned yet and scans it from its
    // button to the open scan, its views settled; false when it did not open.
    bool scanned(ScanWindow& window) {
        window.show();
        ScanModel* model = window.model();
        window.findChild<NotScannedView*>()->scanButton()->click();
        store->gate(GatedStore::runCall, 0)->open();
        if (!settle([&] { return !model->running() && model->open(); })) return false;
        drain();
        return true;
    }
};

}  // namespace varnel::test
