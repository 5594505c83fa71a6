#include "Varnel/Windows/MenuBarExtra.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/AppModel.h"

namespace varnel {

QSystemTrayIcon* makeMenuBarExtra(AppModel& model) {
    auto* tray = new QSystemTrayIcon(QApplication::windowIcon());
    tray->setToolTip(QStringLiteral("Varnel"));
    auto* menu = new QMenu;
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&model, menu] {
        model.refreshVolumes();
        menu->clear();
        for (const VolumeCard& card : model.volumes()) {
            const QString text = QStringLiteral("%1 (%2 free)")
                                     .arg(QString::fromStdString(card.name), Formats::bytes(card.capacity - card.used));
            const std::string root = card.scanRoot, name = card.name;
            const int64_t used = card.used;
            const bool saved = card.saved.has_value();
            menu->addAction(text, menu, [&model, root, name, used, saved] {
                model.show(model.key(root), saved ? ScanIntent::open() : ScanIntent::scan(name, used));
            });
        }
        menu->addSeparator();
        menu->addAction(QStringLiteral("Start Window"), menu, [&model] { model.openWindow(QStringLiteral("start")); });
        menu->addAction(QStringLiteral("Settings…"), menu, [&model] { model.openWindow(QStringLiteral("settings")); });
        menu->addAction(QStringLiteral("Quit Varnel"), menu, [] { QApplication::quit(); });
    });
    tray->setContextMenu(menu);
    return tray;
}

}  // namespace varnel
