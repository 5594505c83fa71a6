// Varnel: starts the application, or hands the folders of its command line
// to the instance already running and exits.

#include <QApplication>

#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Platform/Scenes.h"
#include "Varnel/Platform/SingleInstance.h"
#include "Varnel/Shell/AppModel.h"
#include "Varnel/Shell/ScanWindow.h"
#include "Varnel/Shell/StartView.h"
#include "Varnel/VarnelApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of the arguments
    QApplication::setOrganizationName(QStringLiteral("brennivald"));
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    QApplication::setDesktopFileName(QStringLiteral("com.brennivald.Varnel"));

    // Qt has taken its own options out of argv; the rest are raw bytes.
    const std::vector<std::string> folders = varnel::OpenEvents::paths(std::vector<std::string>(argv + 1, argv + argc));
    const auto socket = varnel::SingleInstance::socketPath();
    if (socket && varnel::SingleInstance::handOver(*socket, folders)) return 0;

    varnel::VarnelApp app;
    varnel::SingleInstance instance;
    if (socket) instance.listen(*socket);
    QObject::connect(&instance, &varnel::SingleInstance::received, &app, [&app](const std::vector<std::string>& paths) {
        if (paths.empty()) app.body().openStart();
        for (const std::string& path : paths) {
            const auto checked = varnel::OpenEvents::path(path);
            if (!checked) continue;
            // A scan window in front takes open events; otherwise the start
            // window while it is there, which closes itself after handing the
            // folder over.
            if (auto* front = qobject_cast<varnel::ScanWindow*>(QApplication::activeWindow())) {
                front->openPath(*checked);
            } else if (auto* start = qobject_cast<varnel::StartView*>(app.body().startWindow())) {
                start->open(*checked);
            } else {
                app.app().scanFolder(*checked);
            }
        }
    });
    app.body();
    for (const std::string& folder : folders) app.app().scanFolder(folder);
    return QApplication::exec();
}
