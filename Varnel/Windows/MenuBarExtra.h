#pragma once
// The tray icon and its menu: the volume cards, the start window, settings
// and quit. Before the menu opens it hands over the open-window action and
// rebuilds the cards. Main thread.

class QSystemTrayIcon;

namespace varnel {

class AppModel;

QSystemTrayIcon* makeMenuBarExtra(AppModel& model);

}  // namespace varnel
