/*
 * Assembles one window's menu bar from menus that the app and item commands supply, plus an Edit
 * and a View menu filled here with their actions. The command objects come first, since every menu
 * below takes its actions from them. The two toggles of the View menu run in a loop through the
 * scan model: a click sets the model, and the model's change signal brings the check marks back in
 * line. With a null model the toggles stay in the menu, unchecked and disabled.
 */
#include "Varnel/Windows/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Model/Updates.h"
#include "Varnel/Settings/Acknowledgements.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/AppCommands.h"
#include "Varnel/Windows/ExploreCommands.h"
#include "Varnel/Windows/ItemCommands.h"

namespace varnel {

MenuBar::MenuBar(AppModel& app, QWidget* window, ScanModel* model, ItemActions* actions)
    : QObject(window), model_(model), bar_(new QMenuBar(window)) {
    bar_->setObjectName(QStringLiteral("menu bar"));
    AppCommands::Hooks hooks;
    hooks.about = &Acknowledgements::showAboutPanel;
    if (Feedback::available()) hooks.feedback = &Feedback::open;
    if (app.updates().controller()) {
        // Holds `app` by reference, so the app model has to outlive this bar's commands.
        hooks.checkForUpdates = [&app] {
            QApplication::setActiveWindow(QApplication::activeWindow());
            app.updates().check();
        };
    }
    app_ = new AppCommands(app, model, window, std::move(hooks), this);
    items_ = new ItemCommands(model, actions, this);
    explore_ = new ExploreCommands(this);
    explore_->setModel(model);

    edit_ = new QMenu(QStringLiteral("&Edit"), bar_);
    edit_->setObjectName(QStringLiteral("edit"));
    edit_->addAction(items_->undo());
    edit_->addSeparator();
    edit_->addActions(explore_->editActions());

    view_ = new QMenu(QStringLiteral("&View"), bar_);
    view_->setObjectName(QStringLiteral("view"));
    view_->addActions(explore_->viewActions());
    sidebar = view_->addAction(QStringLiteral("Sidebar"));
    inspector = view_->addAction(QStringLiteral("Inspector"));
    for (QAction* toggle : {sidebar, inspector}) toggle->setCheckable(true);
    if (model_) {
        // `triggered` comes from a user's choice and not from `setChecked`, so `refreshView` can
        // set the marks without writing back to the model.
        connect(sidebar, &QAction::triggered, model_, &ScanModel::setShowSidebar);
        connect(inspector, &QAction::triggered, model_, &ScanModel::setShowInspector);
        connect(model_, &ScanModel::showSidebarChanged, this, &MenuBar::refreshView);
        connect(model_, &ScanModel::showInspectorChanged, this, &MenuBar::refreshView);
    }
    refreshView();

    for (QMenu* menu : {app_->fileMenu(), edit_, items_->itemMenu(), view_, app_->windowMenu(), app_->helpMenu()}) {
        bar_->addMenu(menu);
    }
}

// Titles are compared without their mnemonic marks, so "View" finds "&View"; the case has to
// match.
QMenu* MenuBar::menu(const QString& title) const {
    for (QAction* action : bar_->actions()) {
        QString text = action->text();
        text.remove(QLatin1Char('&'));
        if (text == title) return action->menu();
    }
    return nullptr;
}

void MenuBar::refreshView() {
    sidebar->setEnabled(model_ != nullptr);
    inspector->setEnabled(model_ != nullptr);
    sidebar->setChecked(model_ && model_->showSidebar());
    inspector->setChecked(model_ && model_->showInspector());
}

}  // namespace varnel
