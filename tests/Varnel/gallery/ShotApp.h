#pragma once
// What the picture tools that open scan windows share: a home folder of
// their own (made before the QApplication, which reads the environment),
// and an application model on it that keeps its saved scans there.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/VolumeSource.h"
#include "VarnelCore/Saved/SavedScanStore.h"

namespace varnel::shots {

// $HOME and the XDG data and settings folders in a temporary folder.
struct ShotHome {
    QTemporaryDir folder;
    ShotHome() {
        setenv("HOME", path().toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (path() + "/data").toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (path() + "/config").toLocal8Bit().constData(), 1);
        QDir().mkpath(path() + "/data/Varnel");
    }
    QString path() const { return folder.path(); }
};

// The application model on `home`, its volumes refreshed; Full Disk Access
// granted, no watching of the system.
struct ShotApp {
    AppStorage storage;
    LinuxVolumes volumes;
    std::unique_ptr<AppModel> app;

    explicit ShotApp(const ShotHome& home) : storage(home.path() + "/settings.ini") {
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        const std::string store = (home.path() + "/data/Varnel").toStdString();
        services.openStore = [store] { return std::optional<SavedScanStore>(SavedScanStore(store)); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.observe = false;
        app = std::make_unique<AppModel>(std::move(services));
        app->refresh();
    }
};

}  // namespace varnel::shots
