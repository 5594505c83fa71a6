#pragma once
// Stands in for the window layer: records what an app model asks of it, in
// order: identifiers of windows, and the root path and intent of each scan
// window asked for.
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Varnel/Model/AppModel.h"

namespace varnel::test {

struct WindowRequests {
    std::vector<std::string> opened;                // "start", "settings" or a scan window's root path
    std::vector<std::optional<ScanIntent>> intents;  // of the scan windows, in order

    // Follows `app`'s requests from now on, as the window layer does.
    void follow(AppModel& app) {
        QObject::connect(&app, &AppModel::windowRequested, &app,
                         [this](const QString& id) { opened.push_back(id.toStdString()); });
        QObject::connect(&app, &AppModel::scanWindowRequested, &app,
                         [this](const ScanWindowKey& key, const std::optional<ScanIntent>& intent) {
                             opened.push_back(key.rootPath);
                             intents.push_back(intent);
                         });
        app.windowsReady();
    }
};

}  // namespace varnel::test
