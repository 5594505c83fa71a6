/*
 * Creates the find, view and light actions of a scan window and ties them to whichever scan model
 * setModel() names. setModel() moves the signal connections to the new model through follow(),
 * then refresh() reads enabled and checked states from it. Clicks go the other way, into the
 * model's find and map parts, and the signals these send bring the actions up to date again.
 */
#include "Varnel/Windows/ExploreCommands.h"

#include <QAction>
#include <QMenu>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"

namespace varnel {

ExploreCommands::ExploreCommands(QObject* parent)
    : QObject(parent), find_(new QAction(QStringLiteral("Find\u2026"), this)), lightMenu_(new QMenu),
      stopLighting_(new QAction(QStringLiteral("Stop Lighting"), this)), separator_(new QAction(this)) {
    find_->setObjectName(QStringLiteral("find"));
    find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find_, &QAction::triggered, this, [this] {
        // The handlers test ready() again instead of relying on the enabled state, so a null model
        // or a running scan makes a click do nothing.
        if (ready(model_)) model_->find().requestSearchFocus();
    });

    const struct {
        ExploreView view;
        const char* title;
        Qt::Key key;
    } entries[] = {
        {ExploreView::mapAndOutline, "Map && Outline", Qt::Key_1},  // "&&": no mnemonic
        {ExploreView::largestFiles, "Largest Files", Qt::Key_2},
        {ExploreView::cleanup, "Quick Wins", Qt::Key_3},
        {ExploreView::unusedApps, "Unused Apps", Qt::Key_4},
    };
    for (const auto& entry : entries) {
        auto* action = new QAction(QString::fromUtf8(entry.title), this);
        action->setShortcut(QKeySequence(Qt::CTRL | entry.key));
        const ExploreView view = entry.view;
        connect(action, &QAction::triggered, this, [this, view] {
            if (!ready(model_)) return;
            model_->find().setExplore(view);
            // Map & Outline also ends a search, even when already on show.
            if (view == ExploreView::mapAndOutline) model_->find().clearSearch();
            // Sent last, so whoever listens finds the model already switched to the view.
            Q_EMIT viewChosen(view);
        });
        // The enum's value is the index, which viewActions() and shortcutActions() rely on for
        // their order; the table's order does not matter.
        views_[size_t(view)] = action;
    }

    lightMenu_->setTitle(QStringLiteral("Light a Kind"));
    lightMenu_->setObjectName(QStringLiteral("light a kind"));
    for (Kind kind : allKinds) {
        const QString title = Formats::kindName(uint8_t(kind));
        auto* toggle = lightMenu_->addAction(title);
        toggle->setCheckable(true);
        const std::string named = title.toStdString();
        // A kind's raw value doubles as its map slot's; a value without a slot lights "other".
        const MapSlot slot = mapSlotFromRaw(uint8_t(kind)).value_or(MapSlot::other);
        connect(toggle, &QAction::triggered, this, [this, slot, named] {
            if (ready(model_)) model_->map().toggleLight(slot, named);
            // The check mark follows the map's light, whichever way the user clicked.
            refresh();
        });
        lights_[size_t(kind)] = toggle;
    }
    lightMenu_->addSeparator();
    lightMenu_->addAction(stopLighting_);
    connect(stopLighting_, &QAction::triggered, this, [this] {
        if (ready(model_)) model_->map().show(nullptr, std::nullopt);
    });
    separator_->setSeparator(true);
    refresh();
}

// The menu has no parent to free it, unlike the actions created with this object as parent. The
// kind toggles belong to the menu and go with it.
ExploreCommands::~ExploreCommands() { delete lightMenu_; }

bool ExploreCommands::ready(const ScanModel* model) { return model && model->open() && !model->running(); }

void ExploreCommands::setModel(ScanModel* model) {
    if (model == model_) return;
    // Set before follow(), which connects to whatever model_ holds. Null is fine: the old
    // connections are dropped and the entries disabled.
    model_ = model;
    follow();
    refresh();
}

void ExploreCommands::follow() {
    // Without this an earlier model would go on causing refreshes, and its destruction would reset
    // model_ while it already points to the new one.
    for (const QMetaObject::Connection& connection : following_) disconnect(connection);
    following_.clear();
    if (!model_) return;
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged}) {
        following_.push_back(connect(model_, changed, this, &ExploreCommands::refresh));
    }
    following_.push_back(connect(&model_->map(), &MapState::lightChanged, this, &ExploreCommands::refresh));
    following_.push_back(connect(&model_->find(), &FindModel::exploreChanged, this, &ExploreCommands::refresh));
    // A model that goes takes its connections along; the commands forget it.
    following_.push_back(connect(model_, &QObject::destroyed, this, [this] {
        // Cleared before refresh(), which would otherwise call into an object being destroyed.
        model_ = nullptr;
        following_.clear();
        refresh();
    }));
}

void ExploreCommands::refresh() {
    const bool isReady = ready(model_);
    find_->setEnabled(isReady);
    for (size_t i = 0; i < views_.size(); ++i) views_[i]->setEnabled(isReady);
    lightMenu_->setEnabled(isReady);
    lightMenu_->menuAction()->setEnabled(isReady);
    const std::shared_ptr<const MapLight> light = model_ ? model_->map().light() : nullptr;
    for (Kind kind : allKinds) {
        QAction* toggle = lights_[size_t(kind)];
        toggle->setEnabled(isReady);
        // A light whose slot has raw value 2 checks the toggle of kind 2 and unchecks the rest; a
        // light without a slot checks none. setChecked() does not emit triggered, so this never
        // toggles the light again.
        toggle->setChecked(light && light->slot() && uint8_t(*light->slot()) == uint8_t(kind));
    }
    // Any light will do, so this can be enabled while no toggle is checked.
    stopLighting_->setEnabled(isReady && light != nullptr);
}

QList<QAction*> ExploreCommands::editActions() const { return {find_}; }

QList<QAction*> ExploreCommands::viewActions() const {
    return {views_[0], views_[1], views_[2], views_[3], lightMenu_->menuAction(), separator_};
}

QList<QAction*> ExploreCommands::shortcutActions() const { return {find_, views_[0], views_[1], views_[2], views_[3]}; }

}  // namespace varnel
