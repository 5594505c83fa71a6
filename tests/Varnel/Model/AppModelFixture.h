#pragma once
// An app model on a store, settings, volumes and home of its own in temporary
// folders, with the scan store behind a gate and a clock the test sets:
// the ground of the tests that drive real scan models. With it, the small
// trees those tests scan, their saved scans and the windows' scan models.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Model/ScanWindowKey.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "VarnelCore/Saved/ScanTarget.h"
#include "VarnelCore/Volume/FullDiskAccess.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Model/SettledAppModel.h"

namespace varnel::test {

// Lets every background task end and its result arrive. Only with no gate
// left closed.
inline void drain() {
    for (int round = 0; round < 3; ++round) {
        scanPool().waitForDone();
        QCoreApplication::processEvents();
    }
}

// A file of a tree a test makes: its path below the root and its size.
struct TreeFile {
    std::string path;
    int64_t bytes;
};

// The tree most tests scan: a folder with a text, and a picture beside it.
inline const std::vector<TreeFile>& smallTree() {
    static const std::vector<TreeFile> files{{"docs/a.txt", 5000}, {"b.jpg", 70000}};
    return files;
}

// Makes the tree `name` in `trees` with `files`, each after the folders it
// stands in, and makes it present to `volumes`. Returns its root.
inline std::string makeTree(const TempFolder& trees, FakeVolumes& volumes, const std::string& name,
                            const std::vector<TreeFile>& files = smallTree()) {
    const std::string root = trees / name;
    makeFolder(root);
    std::set<std::string> made;
    for (const TreeFile& file : files) {
        for (size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1)) {
            const std::string folder = file.path.substr(0, slash);
            if (made.insert(folder).second) makeFolder(root + "/" + folder);
        }
        makeFile(root + "/" + file.path, file.bytes);
    }
    volumes.existing.insert(root);
    return root;
}

// The folders of the Trash in the data folder of `home` (~/.local/share).
inline void makeHomeTrash(const std::string& home) {
    for (const char* folder : {"/.local", "/.local/share", "/.local/share/Trash", "/.local/share/Trash/files",
                               "/.local/share/Trash/info"}) {
        makeFolder(home + folder, 0700);
    }
}

inline ScanWindowKey windowKeyOf(const std::string& root) { return ScanWindowKey::of(ScanTarget::identify(root)); }

struct AppModelFixture {
    TempFolder storeFolder, trees, home;
    AppStorage storage{QString::fromStdString(storeFolder / "settings.ini")};
    FakeVolumes volumes;
    SettledAppModel app;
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
        app = makeSettledAppModel(std::move(services));
    }
    ~AppModelFixture() { drain(); }
    AppModelFixture(const AppModelFixture&) = delete;
    AppModelFixture& operator=(const AppModelFixture&) = delete;

    // What tree() makes; a fixture that needs other files sets its own.
    std::vector<TreeFile> treeFiles = smallTree();

    // A window's scan model on the gated store and the set clock.
    std::unique_ptr<ScanModel> model(const ScanWindowKey& key) {
        return std::make_unique<ScanModel>(*app, key, ScanModel::Services{store, &clock, home.path(), {}});
    }
    std::unique_ptr<ScanModel> model(const std::string& root) { return model(keyOf(root)); }
    static ScanWindowKey keyOf(const std::string& root) { return windowKeyOf(root); }

    // A tree of treeFiles named `name`, present to the app model.
    std::string tree(const std::string& name) { return makeTree(trees, volumes, name, treeFiles); }
    // A saved scan of the tree at `root`, made by the store itself.
    PreparedScan::Result save(const std::string& root, FullDiskAccess access = FullDiskAccess::granted) {
        auto result = SavedScanStore(storeFolder / "scans").prepare(root, access, home.path(), false).run();
        app->refresh();
        return result;
    }
    // A saved scan of a new tree named `name`.
    PreparedScan::Result saved(const std::string& name, FullDiskAccess access = FullDiskAccess::granted) {
        return save(tree(name), access);
    }
};

}  // namespace varnel::test
