// varnel-app-bench item-shots DIR [FOLDER]: the item commands as a user
// meets them, light and dark, in the real application (in a home of its
// own): the File, Item and View menus open over a finished scan window of
// FOLDER (default /usr), the context menu on the map and on the outline,
// the preview window of a picture, a text and a folder, and what Open and
// Show in File Manager say when nothing happened. The screen is grabbed, so
// menus are pictured over their window. Run under a display.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Preview/PreviewWindow.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ItemActions.h"
#include "Varnel/Windows/ItemCommands.h"
#include "Varnel/Windows/MenuBar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "bench/app/BenchSources.h"
#include "bench/app/BenchWindows.h"

QPalette benchDarkPalette();


int itemShots(int argc, char** argv) {
    if (argc < 1) return std::fprintf(stderr, "usage: varnel-app-bench item-shots DIR [FOLDER]\n"), 2;
    const QString out = QString::fromLocal8Bit(argv[0]);
    const std::string folder = argc >= 2 ? argv[1] : "/usr";
    QTemporaryDir home;
    bench::liveIn(home.path().toStdString());
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(out);

    varnel::VarnelApp app;
    varnel::ScanWindow* shown = bench::scannedWindow(app, folder, 120);
    if (!shown) return std::fprintf(stderr, "item-shots: the scan did not finish\n"), 1;
    shown->move(0, 0);
    bench::pump(1500);
    varnel::MapState& map = shown->model()->map();
    const varnel::ScanIndex& index = *map.index();
    // The largest folder of the root, selected.
    const auto children = index.children(0);
    if (children.empty()) return std::fprintf(stderr, "item-shots: an empty folder\n"), 1;
    const uint32_t largest = *std::max_element(children.begin(), children.end(), [&](uint32_t a, uint32_t b) {
        return index.totalSize()[a] < index.totalSize()[b];
    });
    map.select(largest);
    bench::pump(500);

    int written = 0;
    const auto screen = [&](const QString& name, bool dark, QRect area) {
        const QString path = out + QLatin1Char('/') + name + (dark ? "-dark.png" : "-light.png");
        const QPixmap grabbed = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                             area.height());
        if (grabbed.save(path)) ++written;
    };
    const auto appearance = [&](bool dark) {
        QApplication::setPalette(dark ? benchDarkPalette() : QApplication::style()->standardPalette());
        varnel::setCurrentAppearance({dark, false});
        bench::pump(300);
    };
    const QRect windowArea(shown->frameGeometry().topLeft(), QSize(1280, 800));
    varnel::ScanView* view = shown->findChild<varnel::ScanView*>();
    varnel::ItemActions& actions = view->actions();

    for (const bool dark : {false, true}) {
        appearance(dark);
        // The menus of the bar, one at a time.
        varnel::MenuBar& bar = *shown->menus();
        for (const char* title : {"File", "Item", "View"}) {
            QMenu* menu = bar.menu(QString::fromLatin1(title));
            QAction* entry = menu->menuAction();
            const QRect place = bar.bar()->actionGeometry(entry);
            menu->popup(bar.bar()->mapToGlobal(place.bottomLeft()));
            bench::pump(300);
            screen(QStringLiteral("menu-") + QString::fromLatin1(title).toLower(), dark, windowArea);
            menu->hide();
            bench::pump(100);
        }
        // The context menu on the map, over the selected tile.
        QWidget* mapView = view->mapPane()->mapView();
        auto onMap = actions.menu({largest}, mapView);
        onMap->popup(mapView->mapToGlobal(mapView->rect().center()));
        bench::pump(300);
        screen(QStringLiteral("context-map"), dark, windowArea);
        onMap->hide();
        // And on the outline's first row.
        varnel::OutlineTable& table = view->outlinePane()->view()->table();
        auto onOutline = actions.menu({largest}, &table);
        onOutline->popup(table.viewport()->mapToGlobal(QPoint(120, 30)));
        bench::pump(300);
        screen(QStringLiteral("context-outline"), dark, windowArea);
        onOutline->hide();
        bench::pump(100);
    }

    // The preview of a picture, a text and a folder.
    const std::string items = home.path().toStdString() + "/items";
    QDir().mkpath(QString::fromStdString(items + "/Holiday"));
    QImage photo(2400, 1600, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 1600);
        sky.setColorAt(0, QColor(0x4A90D9));
        sky.setColorAt(1, QColor(0xF5C77E));
        painter.fillRect(photo.rect(), sky);
        painter.setBrush(QColor(0x2E5E3A));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(1200, 2000), 1800, 900);
    }
    photo.save(QString::fromStdString(items + "/photo.jpg"), "JPEG", 90);
    std::ofstream(items + "/notes.md") << "# Trip notes\n\nPacked: camera, charger, two lenses.\n"
                                          "Left the tripod at home: the map shows where the space went.\n";
    varnel::PreviewWindow& preview = varnel::PreviewWindow::shared();
    QObject owner;
    const std::vector<std::pair<const char*, varnel::PreviewItem>> previews{
        {"preview-image", varnel::PreviewItem{items + "/photo.jpg"}},
        {"preview-text", varnel::PreviewItem{items + "/notes.md"}},
        {"preview-folder", varnel::PreviewItem{items + "/Holiday", 128, 3'400'000'000}},
    };
    for (const bool dark : {false, true}) {
        appearance(dark);
        for (const auto& [name, item] : previews) {
            bool arrived = false;
            auto connection = QObject::connect(&preview, &varnel::PreviewWindow::contentShown, [&] { arrived = true; });
            preview.present({item}, 0, &owner);
            preview.move(100, 100);
            bench::until([&] { return arrived; }, 10);
            QObject::disconnect(connection);
            bench::pump(200);
            const QString path = out + QLatin1Char('/') + QLatin1String(name) + (dark ? "-dark.png" : "-light.png");
            if (preview.grab().save(path)) ++written;
        }
        preview.hide();
    }
    // What Open and Show in File Manager say when nothing happened: no app
    // for the file, an opener that could not start with the entries that
    // could open it offered, no file manager. The desktop's side is played
    // here, so the pictures do not depend on the machine's programs.
    uint32_t file = largest;
    for (uint32_t child : children) {
        if (!map.isFolder(child)) file = child;
    }
    std::vector<varnel::DesktopEntries::Entry> apps;
    varnel::ItemActions::Launcher launcher;
    launcher.open = [](const QUrl&) { return false; };
    launcher.apps = [&apps](const QString&, const QStringList&) { return apps; };
    launcher.start = [](const QStringList&) {};
    launcher.reveal = [](const std::vector<std::string>&, QObject*, std::function<void()> failed) { failed(); };
    actions.setLauncher(launcher);
    varnel::ItemCommands& commands = shown->menus()->itemCommands();
    for (const bool dark : {false, true}) {
        appearance(dark);
        map.select(std::nullopt);
        map.select(file);
        apps.clear();
        commands.open->trigger();
        bench::pump(300);
        screen(QStringLiteral("open-no-app"), dark, windowArea);
        map.select(std::nullopt);
        map.select(file);
        apps = {{"viewer.desktop", "", "Text Viewer", "text-x-generic", "viewer %f", {}},
                {"editor.desktop", "", "Notes & Code", "accessories-text-editor", "editor %F", {}}};
        QCursor::setPos(windowArea.center());
        commands.open->trigger();
        bench::pump(300);
        screen(QStringLiteral("open-with-offered"), dark, windowArea);
        if (QMenu* offered = actions.offeredOpenWith()) offered->close();
        map.select(std::nullopt);
        map.select(file);
        commands.reveal->trigger();
        bench::pump(300);
        screen(QStringLiteral("reveal-no-file-manager"), dark, windowArea);
    }
    std::printf("item-shots written=%d\n", written);
    return written == 22 ? 0 : 1;
}
