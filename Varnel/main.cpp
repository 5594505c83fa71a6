// Varnel: starts the application, or hands the folders of its command line
// to the instance already running and exits.

#include <cstdio>

#include <QApplication>

#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Platform/QuitSignals.h"
#include "Varnel/Platform/SingleInstance.h"
#include "Varnel/VarnelApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of the arguments
    QApplication::setOrganizationName(QStringLiteral("brennivald"));
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    // Qt's X and Wayland windows then name the program after their own
    // title ("Downloads — Varnel"), as task switchers and docks show them.
    QApplication::setApplicationDisplayName(QStringLiteral("Varnel"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.brennivald.Varnel"));

    // Qt has taken its own options out of argv; the rest are raw bytes.
    // Relative ones are taken here, in this process's working folder, before
    // they may go to an instance that has another.
    const std::vector<std::string> folders = varnel::OpenEvents::paths(std::vector<std::string>(argv + 1, argv + argc),
                                                                       varnel::OpenEvents::workingFolder());
    const auto socket = varnel::SingleInstance::socketPath();
    using HandOver = varnel::SingleInstance::HandOver;
    const HandOver handOver = socket ? varnel::SingleInstance::handOver(*socket, folders) : HandOver::nobodyListening;
    if (handOver == HandOver::handed) return 0;
    // A running Varnel that does not answer (stopped, or hung on a dead
    // mount) keeps its socket; this one opens the folders itself.
    if (handOver == HandOver::noAnswer)
        std::fputs("Varnel: the Varnel already running does not answer; this one opens the folders itself.\n", stderr);

    varnel::VarnelApp app;
    // TERM (the end of a session), INT and HUP quit as Quit does.
    varnel::QuitSignals quitSignals([] { QApplication::quit(); });
    varnel::SingleInstance instance;
    if (socket && handOver == HandOver::nobodyListening) instance.listen(*socket);
    QObject::connect(&instance, &varnel::SingleInstance::received, &app, &varnel::VarnelApp::openPaths);
    app.body();
    // Folders of the command line go where a second start's folders go: a
    // start window restored or opened at launch hands them over and closes.
    if (!folders.empty()) app.openPaths(folders);
    return QApplication::exec();
}
