/*
 * Builds a menu of item operations plus a separate undo action, and keeps each one enabled or
 * disabled to match the scan and the chosen items. State flows one way: inputs() gathers plain
 * flags from the model and the actions object, evaluate() turns them into enabled states without
 * touching any widget, and refresh() writes those to the QActions. Change signals connected in the
 * constructor start that path again. The two delete entries also run it when triggered, just
 * before asking for the delete.
 */
#include "Varnel/Windows/ItemCommands.h"

#include <cstdint>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ItemActions.h"

namespace varnel {

// Works from the flags alone, so the same rules serve the menu's look and the check made at the
// moment of a delete.
ItemCommands::States ItemCommands::evaluate(const Inputs& in) {
    States s;
    const bool noItems = !in.model || in.readOnly || !in.items;
    // A running scan blocks deleting but not looking: with model, items, open and running set,
    // Open and Copy Path stay enabled while both delete entries and Empty Trash are disabled.
    const bool busy = !in.model || !in.open || in.running || in.deleting;
    s.quickLook = s.open = s.reveal = s.copyPath = !noItems;
    s.moveToTrash = s.deleteImmediately = !(busy || in.trashAlone || noItems || in.refused);
    s.emptyTrash = !busy;
    // Undo needs neither an open scan nor chosen items. While a delete works it is disabled, yet
    // the title below still names the move.
    s.undo = in.model && in.lastTrash && !in.deleting;
    s.undoTitle = in.model && in.lastTrash ? QStringLiteral("Undo Move to Trash") : QStringLiteral("Undo");
    return s;
}

ItemCommands::ItemCommands(ScanModel* model, ItemActions* actions, QObject* parent)
    : QObject(parent), model_(model), actions_(actions), item_(new QMenu(QStringLiteral("&Item"))) {
    item_->setObjectName(QStringLiteral("item"));
    // The menu is created without a parent, so this connection ties its lifetime to this object.
    connect(this, &QObject::destroyed, item_, &QObject::deleteLater);
    const auto add = [this](const QString& title, const QKeySequence& keys, auto run) {
        QAction* action = item_->addAction(title);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // The pointers are tested at each trigger because both are QPointers, which turn null once
        // their object is destroyed.
        connect(action, &QAction::triggered, this, [this, run] {
            if (model_ && actions_) run(*model_, *actions_);
        });
        return action;
    };
    // Space previews in the views (map, outline, tables), which take it
    // themselves: bound to the window, it would also press every focused
    // button. The menu shows it (and says it to screen readers) from a
    // shortcut that only the menu bar itself could take, and it never
    // holds the focus.
    quickLook = add(QStringLiteral("Preview"), QKeySequence(Qt::Key_Space),
                    [](ScanModel&, ItemActions& actions) { actions.toggleQuickLook(); });
    quickLook->setShortcutContext(Qt::WidgetShortcut);
    // Return opens a selected file in the views where it means nothing
    // else; Show in File Manager has no key (Ctrl+Shift+R reloads on Linux).
    // Every entry acts on what is chosen where the keyboard is, which a list
    // may show only part of the map's selection of, or none.
    open = add(QStringLiteral("Open"), {}, [](ScanModel&, ItemActions& actions) { actions.open(actions.chosen()); });
    // Its programs are looked up as the menu opens, not at every change of
    // the choice: that reads the desktop's entries.
    openWith = item_->addMenu(QStringLiteral("Open With"));
    openWith->setObjectName(QStringLiteral("open with"));
    openWith->menuAction()->setEnabled(false);
    // Hooked to the outer menu, not to the submenu: a disabled submenu entry can't be opened, so
    // it has to be filled and enabled before the user reaches it.
    connect(item_, &QMenu::aboutToShow, this, &ItemCommands::fillOpenWith);
    item_->addSeparator();
    reveal = add(QStringLiteral("Show in File Manager"), {},
                 [](ScanModel&, ItemActions& actions) { actions.reveal(actions.chosen()); });
    copyPath = add(QStringLiteral("Copy Path"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
                   [](ScanModel&, ItemActions& actions) { actions.copyPaths(actions.chosen()); });
    item_->addSeparator();
    moveToTrash = add(QStringLiteral("Move to Trash"), QKeySequence(Qt::Key_Delete),
                      [this](ScanModel& model, ItemActions& actions) {
                          const std::vector<uint32_t> nodes = actions.chosen();
                          // Checked again for exactly the nodes handed to ask(), since the enabled
                          // state dates from the last refresh. The list is fetched once so that
                          // check and request can't differ.
                          if (evaluate(inputs(nodes)).moveToTrash)
                              model.deletes().ask(DeleteAction::moveToTrash, nodes);
                      });
    deleteImmediately = add(QStringLiteral("Delete Immediately…"), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                            [this](ScanModel& model, ItemActions& actions) {
                                const std::vector<uint32_t> nodes = actions.chosen();
                                if (evaluate(inputs(nodes)).deleteImmediately)
                                    model.deletes().ask(DeleteAction::deleteImmediately, nodes);
                            });
    emptyTrash = add(QStringLiteral("Empty Trash…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete),
                     [](ScanModel& model, ItemActions&) { model.deletes().askEmptyTrash(); });

    // Owned by this object rather than by the item menu, as it is shown elsewhere.
    undo_ = new QAction(QStringLiteral("Undo"), this);
    undo_->setObjectName(QStringLiteral("undo"));
    undo_->setShortcut(QKeySequence::Undo);
    undo_->setShortcutContext(Qt::WindowShortcut);
    connect(undo_, &QAction::triggered, this, [this] {
        if (model_) model_->deletes().undoTrash();
    });

    if (model_) {
        MapState& map = model_->map();
        connect(&map.selectionModel(), &MapSelection::selectedChanged, this, &ItemCommands::refresh);
        if (actions_) connect(actions_, &ItemActions::chosenChanged, this, &ItemCommands::refresh);
        connect(&map, &MapState::readOnlyChanged, this, &ItemCommands::refresh);
        connect(&map, &MapState::contentChanged, this, &ItemCommands::refresh);
        for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged, &ScanModel::readOnlyChanged}) {
            connect(model_, changed, this, &ItemCommands::refresh);
        }
        for (auto changed : {&DeleteModel::statusChanged, &DeleteModel::lastTrashChanged}) {
            connect(&model_->deletes(), changed, this, &ItemCommands::refresh);
        }
    }
    // Must come after every action is created, because it dereferences them all. Without a model
    // it is what disables them.
    refresh();
}

ItemCommands::Inputs ItemCommands::inputs() const {
    if (!model_ || !actions_) return {};
    return inputs(actions_->chosen());
}

ItemCommands::Inputs ItemCommands::inputs(const std::vector<uint32_t>& nodes) const {
    Inputs in;
    if (!model_ || !actions_) return in;
    const MapState& map = model_->map();
    // Set when both the model and the actions object exist; otherwise the default flags are
    // returned, for which evaluate() enables nothing.
    in.model = true;
    in.readOnly = map.readOnly();
    const std::vector<std::string> paths = actions_->paths(nodes);
    in.items = !paths.empty();
    in.open = model_->open().has_value();
    in.running = model_->running().has_value();
    in.deleting = model_->deletes().working();
    in.lastTrash = !model_->deletes().lastTrash().empty();
    // One node is required: the Trash chosen together with another item leaves this false. The
    // emptiness test guards front(), as nodes may yield no paths.
    in.trashAlone = nodes.size() == 1 && !paths.empty() && actions_->isTrashFolder(paths.front());
    // An empty refusal text means the delete is allowed.
    in.refused = in.items && !actions_->deleteRefusal(nodes).isEmpty();
    return in;
}

void ItemCommands::fillOpenWith() {
    openWith->clear();
    const std::vector<uint32_t> nodes = actions_ ? actions_->chosen() : std::vector<uint32_t>{};
    // With no actions object, inputs() returns default flags, `open` is false and the list stays
    // empty, so neither this line nor the next dereferences null.
    const std::vector<DesktopEntries::Entry> apps =
        evaluate(inputs(nodes)).open ? actions_->applications(nodes) : std::vector<DesktopEntries::Entry>{};
    if (!apps.empty()) actions_->addApplications(*openWith, apps, nodes);
    openWith->menuAction()->setEnabled(!apps.empty());
}

void ItemCommands::refresh() {
    const States s = evaluate(inputs());
    quickLook->setEnabled(s.quickLook);
    open->setEnabled(s.open);
    // Disables but does not enable: whether any program fits is known after fillOpenWith() has
    // run.
    if (!s.open) openWith->menuAction()->setEnabled(false);
    reveal->setEnabled(s.reveal);
    copyPath->setEnabled(s.copyPath);
    moveToTrash->setEnabled(s.moveToTrash);
    deleteImmediately->setEnabled(s.deleteImmediately);
    emptyTrash->setEnabled(s.emptyTrash);
    undo_->setEnabled(s.undo);
    undo_->setText(s.undoTitle);
}

}  // namespace varnel
