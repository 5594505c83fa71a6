#pragma once
// A scan model for `root` on an app model without a scan store, settings and
// home of its own: enough for the panes that only read what is shown, with
// the content put in by the test.
#include <memory>
#include <optional>
#include <string>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/SettledAppModel.h"

namespace varnel::test {

struct StorelessModel {
    TempFolder storeFolder, home;
    AppStorage storage{QString::fromStdString(storeFolder / "settings.ini")};
    FakeVolumes volumes;
    SettledAppModel app;
    std::unique_ptr<ScanModel> model;

    explicit StorelessModel(const std::string& root) {
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [] { return std::optional<SavedScanStore>(); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.observe = false;
        app = makeSettledAppModel(std::move(services));
        model = std::make_unique<ScanModel>(*app, ScanWindowKey{root, std::nullopt, root},
                                            ScanModel::Services{nullptr, nullptr, home.path(), {}});
    }
};

}  // namespace varnel::test
