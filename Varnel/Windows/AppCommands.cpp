/*
 * Builds one window's File, Window and Help menus and keeps their entries in step with the models.
 * A change signal from the app model, the updates, the helper or the window's scan model runs
 * refresh(), which takes a snapshot with inputs(), lets evaluate() turn it into states and writes
 * those to the actions. evaluate() reads nothing but its argument, so its rules hold without a
 * window or a model at hand. The list of open windows follows no signal of theirs: it is rebuilt
 * each time the Window menu is about to show.
 */
#include "Varnel/Windows/AppCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcutEvent>
#include <QWidget>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/MenuText.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/Updates.h"
#include "Varnel/Windows/FolderDialog.h"

namespace varnel {
namespace {

// On X11 and Wayland a US layout gives Ctrl+Shift+1 as both keys of Start
// Window at once (Ctrl+Shift+1 and Ctrl+!): Qt calls that ambiguous, and
// QAction drops it with a warning. A match that is one of the action's own
// keys triggers it.
class OwnKeysTrigger : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets QAction handle the event itself, so an unambiguous match triggers once,
    // the usual way. Returning true after trigger() keeps the ambiguous event from QAction. A
    // sequence that is not among the action's own is passed on too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        auto* action = qobject_cast<QAction*>(watched);
        if (!action || !shortcut->isAmbiguous() || !action->shortcuts().contains(shortcut->key())) return false;
        action->trigger();
        return true;
    }
};

}  // namespace

AppCommands::States AppCommands::evaluate(const Inputs& in) {
    States s;
    // Shared condition of the scan entries: a model that is not read-only, with no scan or rescan
    // under way. With a scan open and a delete at work, idle is true and rescan false, so the tip
    // is set. If a scan runs as well, idle is false and the tip stays empty, as the delete is not
    // all there is to wait for.
    const bool idle = in.model && !in.running && !in.rescanning && !in.readOnly;
    s.rescan = idle && in.open && !in.deleting;
    if (idle && in.open && in.deleting) s.rescanTip = ScanModel::deleteAtWorkMessage;
    s.rescanFolder = idle && in.folderToRescan;
    s.scanAsAdministrator = idle && !in.administratorScanRunning && in.helperReady;
    if (!s.scanAsAdministrator) {
        s.administratorRefusal = administratorRefusal(in.helperReady, in.administratorScanRunning);
        // An empty answer here means the helper is ready and no administrator scan runs, so idle
        // must be what failed: no model, read-only, or else a scan or rescan under way, which the
        // last text covers.
        if (s.administratorRefusal.isEmpty()) {
            if (!in.model) s.administratorRefusal = QStringLiteral("Scans the disk or folder of a scan window.");
            else if (in.readOnly) s.administratorRefusal = QStringLiteral("The disk of this scan is not connected.");
            else s.administratorRefusal = QStringLiteral("Waits until the scan has finished.");
        }
    }
    return s;
}

QString AppCommands::administratorRefusal(bool helperReady, bool administratorScanRunning) {
    // Tested first, so a running scan is the reason given even when the helper is not ready.
    if (administratorScanRunning) return QStringLiteral("A scan as administrator is running already.");
    if (!helperReady)
        return QStringLiteral("Needs the privileged helper: set it up in Settings, under Privileged helper.");
    return {};
}

AppCommands::AppCommands(AppModel& app, ScanModel* model, QWidget* window, Hooks hooks, QObject* parent)
    : QObject(parent), app_(app), model_(model), owner_(window), file_(new QMenu(QStringLiteral("&File"))),
      window_(new QMenu(QStringLiteral("&Window"))), help_(new QMenu(QStringLiteral("&Help"))) {
    file_->setObjectName(QStringLiteral("file"));
    file_->setToolTipsVisible(true);
    window_->setObjectName(QStringLiteral("window"));
    help_->setObjectName(QStringLiteral("help"));
    // The commands are no widget and so cannot be the menus' parent. This connection frees the
    // menus when the commands are destroyed.
    for (QMenu* menu : {file_, window_, help_}) connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    const auto add = [](QMenu* menu, const QString& title, const QList<QKeySequence>& keys) {
        QAction* action = menu->addAction(title);
        action->setShortcuts(keys);
        // A key works while the window holding the action is active, so several windows can carry
        // the same keys, each acting on its own model.
        action->setShortcutContext(Qt::WindowShortcut);
        return action;
    };

    scanFolder = add(file_, QStringLiteral("Scan Folder…"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    connect(scanFolder, &QAction::triggered, this, [this] { FolderDialog::choose(app_, owner_); });
    file_->addSeparator();
    // F5 too, as in every Linux file manager and browser.
    rescan = add(file_, QStringLiteral("Rescan"), {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)});
    file_->setToolTipsVisible(true);
    connect(rescan, &QAction::triggered, this, [this] {
        if (!model_ || !model_->open()) return;
        const SavedScan saved = model_->open()->saved;  // as it is now: the rescan replaces it
        const QString title = Formats::savedScanName(saved, app_.startupName());
        model_->rescan(saved, title.toStdString(), saved.summary.wholeBytes);
    });
    rescanFolder = add(file_, QStringLiteral("Rescan Folder"), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)});
    connect(rescanFolder, &QAction::triggered, this, [this] {
        if (!model_) return;
        // The folder is asked for again at the click, not remembered from the last refresh; if
        // there is none by then, nothing happens.
        if (const std::optional<uint32_t> folder = model_->folderToRescan()) model_->rescan(*folder);
    });
    scanAsAdministrator = add(file_, QStringLiteral("Scan as Administrator…"), {});
    describeMenuItem(scanAsAdministrator);
    connect(scanAsAdministrator, &QAction::triggered, this, [this] {
        if (!model_) return;
        // With no scan open there is no known size to pass on, so 0 goes along.
        const int64_t used = model_->open() ? model_->open()->saved.summary.wholeBytes : 0;
        model_->perform(ScanIntent::scanAsAdministrator(model_->targetTitle(), used));
    });
    file_->addSeparator();
    settings = add(file_, QStringLiteral("Settings…"), {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    connect(settings, &QAction::triggered, this, [this] { app_.openWindow(QStringLiteral("settings")); });
    file_->addSeparator();
    closeWindow = add(file_, QStringLiteral("Close Window"), {QKeySequence(Qt::CTRL | Qt::Key_W)});
    // The window's own way to close comes first; without one the widget itself is closed, if it
    // still exists.
    connect(closeWindow, &QAction::triggered, this, [this, close = hooks.closeWindow] {
        if (close) close();
        else if (owner_) owner_->close();
    });
    // The connection is queued, so the quit runs from the event loop after the menu or key
    // handling has returned, not in the middle of it.
    quit = add(file_, QStringLiteral("Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    // A quit keeps the open scan windows for the next start, as a logout does.
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    // Ctrl+! is what a US layout gives for Ctrl+Shift+1.
    startWindow = add(window_, QStringLiteral("Start Window"),
                      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_Exclam)});
    // An event filter sees the event before the action does. As a child of the action it lives
    // just as long.
    startWindow->installEventFilter(new OwnKeysTrigger(startWindow));
    connect(startWindow, &QAction::triggered, this, [this] { app_.openWindow(QStringLiteral("start")); });
    window_->addSeparator();
    connect(window_, &QMenu::aboutToShow, this, &AppCommands::listWindows);

    sendFeedback = add(help_, QStringLiteral("Send Feedback…"), {});
    // A missing feedback or update hook hides its entry, while a missing about hook leaves the
    // entry visible but disabled.
    sendFeedback->setVisible(bool(hooks.feedback));
    if (hooks.feedback) connect(sendFeedback, &QAction::triggered, this, hooks.feedback);
    checkForUpdates = add(help_, QStringLiteral("Check for Updates…"), {});
    checkForUpdates->setVisible(bool(hooks.checkForUpdates));
    if (hooks.checkForUpdates) connect(checkForUpdates, &QAction::triggered, this, hooks.checkForUpdates);
    help_->addSeparator();
    about = add(help_, QStringLiteral("About Varnel"), {});
    about->setEnabled(bool(hooks.about));
    if (hooks.about) connect(about, &QAction::triggered, this, hooks.about);

    // These three are connected in a window without a scan model too: the reason shown for the
    // administrator scan and the update entry depend on them there as well.
    connect(&app_, &AppModel::administratorScanChanged, this, &AppCommands::refresh);
    connect(&app_.updates(), &Updates::canCheckChanged, this, &AppCommands::refresh);
    connect(&app_.helper(), &PrivilegedHelper::stateChanged, this, &AppCommands::refresh);
    if (model_) {
        for (auto changed : {&ScanModel::runningChanged, &ScanModel::rescanningChanged, &ScanModel::readOnlyChanged,
                             &ScanModel::openChanged}) {
            connect(model_, changed, this, &AppCommands::refresh);
        }
        connect(&model_->deletes(), &DeleteModel::statusChanged, this, &AppCommands::refresh);
        // The folder to rescan follows the selection and the zoom.
        connect(&model_->map(), &MapState::stateChanged, this, &AppCommands::refresh);
    }
    // Has to come after every action is created, since refresh() writes to them through plain
    // pointers. It also sets the first states, before any signal has arrived.
    refresh();
}

// A model that was null from the start, or has been destroyed since (the QPointer then reads
// null), leaves its fields false, and evaluate() sees a window without a model.
AppCommands::Inputs AppCommands::inputs() const {
    Inputs in;
    in.administratorScanRunning = app_.administratorScan().has_value();
    in.helperReady = app_.helper().isReady();
    if (!model_) return in;
    in.model = true;
    in.running = model_->running().has_value();
    in.rescanning = model_->rescanning();
    in.readOnly = model_->isReadOnly();
    in.open = model_->open().has_value();
    in.folderToRescan = model_->folderToRescan().has_value();
    in.deleting = model_->deletes().working();
    return in;
}

void AppCommands::refresh() {
    const States s = evaluate(inputs());
    rescan->setEnabled(s.rescan);
    // An empty text clears the reason left by an earlier refresh.
    rescan->setToolTip(s.rescanTip);
    rescanFolder->setEnabled(s.rescanFolder);
    scanAsAdministrator->setEnabled(s.scanAsAdministrator);
    // The reason is the entry's tool tip, and its status tip, which screen
    // readers are given as the entry's description.
    scanAsAdministrator->setToolTip(s.administratorRefusal);
    scanAsAdministrator->setStatusTip(s.administratorRefusal);
    checkForUpdates->setEnabled(app_.updates().canCheck());
}

void AppCommands::listWindows() {
    // Everything after the divider that follows "Start Window" is the list.
    const QList<QAction*> actions = window_->actions();
    // Index 0 is Start Window and 1 the divider. The list is a copy, so removing entries does not
    // shift it: with two windows listed it holds four actions, and 2 and 3 go. The menu owns the
    // entries, so without deleteLater() the removed ones would pile up until the menu itself goes.
    for (int i = 2; i < actions.size(); ++i) {
        window_->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QString id = widget->objectName();
        // Windows are told apart by object name: exactly "start", or beginning with "scan". Other
        // top-level widgets, these menus among them, fail the test.
        if (!widget->isVisible() || !(id == QLatin1String("start") || id.startsWith(QLatin1String("scan")))) continue;
        QAction* entry = window_->addAction(menuText(widget->windowTitle()));
        entry->setCheckable(true);
        entry->setChecked(widget == QApplication::activeWindow());
        // The window can be destroyed while its entry is still in the menu; the pointer then reads
        // null and the click does nothing.
        QPointer<QWidget> target(widget);
        connect(entry, &QAction::triggered, this, [target] {
            if (!target) return;
            target->show();
            target->raise();
            target->activateWindow();
        });
    }
}

}  // namespace varnel
