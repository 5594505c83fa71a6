#pragma once
// The menu bar of one window (Linux keeps one in each window): File, Edit,
// Item, View, Window and Help, made of the app commands, the item commands
// and the view's toggles, each following the window's own models. The
// start window carries the same bar with its scan entries disabled.
//
// GUI thread only.

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace varnel {

class AppCommands;
class ExploreCommands;
class AppModel;
class ItemActions;
class ItemCommands;
class ScanModel;

class MenuBar final : public QObject {
    Q_OBJECT
public:
    // A bar for `window` with its scan model and item actions (both null
    // for the start window). The bar's actions are added to the window as
    // well, so their keys work wherever the focus is in it.
    MenuBar(AppModel& app, QWidget* window, ScanModel* model, ItemActions* actions);

    QMenuBar* bar() const { return bar_; }
    AppCommands& appCommands() const { return *app_; }
    ItemCommands& itemCommands() const { return *items_; }
    ExploreCommands& exploreCommands() const { return *explore_; }
    QMenu* editMenu() const { return edit_; }
    QMenu* viewMenu() const { return view_; }
    // The menu of the bar with this title ("File", "Window"...), or null.
    QMenu* menu(const QString& title) const;

    QAction *sidebar, *inspector;

private:
    void refreshView();

    ScanModel* model_;
    QMenuBar* bar_;
    AppCommands* app_;
    ItemCommands* items_;
    ExploreCommands* explore_;
    QMenu* edit_;
    QMenu* view_;
};

}  // namespace varnel
