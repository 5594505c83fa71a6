// Varnel: starts the application, or hands the folders of its command line
// to the instance already running and exits.

#include <QApplication>

#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Platform/SingleInstance.h"
#include "Varnel/VarnelApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of the arguments
    QApplication::setOrganizationName(QStringLiteral("brennivald"));
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.brennivald.Varnel"));

    // Qt has taken its own options out of argv; the rest are raw bytes.
    // Relative ones are taken here, in this process's working folder, before
    // they may go to an instance that has another.
    const std::vector<std::string> folders = varnel::OpenEvents::paths(std::vector<std::string>(argv + 1, argv + argc),
                                                                       varnel::OpenEvents::workingFolder());
    const auto socket = varnel::SingleInstance::socketPath();
    if (socket && varnel::SingleInstance::handOver(*socket, folders)) return 0;

    varnel::VarnelApp app;
    varnel::SingleInstance instance;
    if (socket) instance.listen(*socket);
    QObject::connect(&instance, &varnel::SingleInstance::received, &app, &varnel::VarnelApp::openPaths);
    app.body();
    // Folders of the command line go where a second start's folders go: a
    // start window restored or opened at launch hands them over and closes.
    if (!folders.empty()) app.openPaths(folders);
    return QApplication::exec();
}
