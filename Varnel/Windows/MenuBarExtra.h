#pragma once
// The tray icon (StatusNotifierItem through Qt, or the X11 tray): the drive
// symbol on a plate that turns red while the startup volume is below 10 % free,
// with the compact free space as its tool tip; a click opens the window of
// every volume (MenuBarView), and its context menu holds the same items,
// since some trays show only menus. Before the window shows, the volume
// cards are rebuilt, which also runs the low-disk check.
//
// The icon, tool tip and menu follow the app model's volumes and the update
// mirror, and change only when what they show changes: a tray host hears
// of every change, and the cards are rebuilt every minute.
//
// The extra is a child of its tray icon and goes with it; the window and
// the menu go with the extra. Main thread.

#include <memory>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "Varnel/Windows/MenuBarView.h"

class QMenu;
class QSystemTrayIcon;

namespace varnel {

class AppModel;

class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    MenuBarExtra(AppModel& model, QSystemTrayIcon* tray);
    ~MenuBarExtra() override;

    QSystemTrayIcon* tray() const { return tray_; }
    QMenu* menu() const { return menu_.get(); }
    // The window, once it was first shown.
    MenuBarView* window() const { return window_.get(); }
    const MenuBarLabel& label() const { return label_; }
    const std::vector<MenuBarItem>& items() const { return items_; }

    // Rebuilds the volume cards, then shows the window near `point` (in
    // screen pixels), kept on that screen.
    void showWindow(const QPoint& point);
    // What a chosen item does.
    void perform(MenuBarItem::Action action, int card);

    // The tray icon's image at the sizes trays ask for: the drive symbol in
    // white on a rounded plate, navy, or red when `low`.
    static QIcon icon(bool low);
    static QColor plate(bool low);

private:
    void follow();
    void rebuildMenu();

    AppModel& model_;
    QSystemTrayIcon* tray_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<MenuBarView> window_;
    MenuBarLabel label_;
    std::vector<MenuBarItem> items_;
    bool followed_ = false;
};

// A tray icon with its extra, for the scenes to show.
QSystemTrayIcon* makeMenuBarExtra(AppModel& model);

}  // namespace varnel
