/*
 * Builds the body of a scan window from one scan model: an optional sidebar, a centre column with
 * the map above the outline, and an optional inspector, with a find pane or the quick-wins page
 * laid over parts of them. Changes in the scan, find and delete models call the show methods,
 * which read the model again and bring a widget in line with it, so a repeated call does no harm.
 * Requests from the panes go the other way, to the item actions and the delete model. Panes made
 * on demand are held in pointers that are null while the pane does not exist, and much of the code
 * decides by that null.
 */
#include "Varnel/Windows/ScanView.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QMenu>
#include <QRegion>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Delete/DeleteToast.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitLayout.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Find/QuickWinsMotion.h"
#include "Varnel/Find/QuickWinsView.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Windows/ItemActions.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeletePlan.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/StartView.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"

namespace varnel {

namespace {

// The bar above the map that offers a rescan once every folder may be
// opened, for a scan made while access was assumed denied.
class ScanAccessBar final : public QWidget {
public:
    // The button comes from the caller, which keeps its own pointer to enable it. Adding it to the
    // row makes it a child of this bar. The fixed vertical policy keeps the bar at its hinted
    // height in the centre column.
    ScanAccessBar(StyledButton* rescan, QWidget* parent) : QWidget(parent) {
        ensureKitAccessibility();
        setObjectName(QStringLiteral("access bar"));
        setAccessibleName(QStringLiteral("Folder access"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(new SymbolView(QStringLiteral("checkmark.shield.fill"), 16, Palette::varnel), 0, Qt::AlignVCenter);
        auto* text = new KitText(
            QStringLiteral("Varnel may open every folder now. Rescan to include the folders this scan could not open."),
            Font::varnelCallout(), Palette::ink, 2);
        text->setObjectName(QStringLiteral("access bar text"));
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(text, 1, Qt::AlignVCenter);
        row->addSpacing(8);
        row->addWidget(rescan, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRoundedRect(rect(), 12), Palette::surface());
    }
};

// A picture fading from opaque to clear in 0.2 s, then gone.
class QuickWinsCurtain final : public QWidget {
public:
    // Runs by itself from construction: the animation is a child, starts at once and ends by
    // deleting the widget. Mouse events pass through, so the page underneath can be used during
    // the fade.
    QuickWinsCurtain(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        setObjectName(QStringLiteral("quick wins curtain"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setProperty("varnelDecorative", true);
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(200);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        // The easing is slow at both ends: at 50 of 200 ms it has covered 2 × 0.25² = 0.125 of the
        // way, so the opacity is still 0.875; at 100 ms it is 0.5.
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity_ = value.toDouble();
            update();
        });
        // Deleted later, not here, because the signal comes from an animation that this widget
        // owns and would destroy in the middle of its own call.
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    double opacity_ = 1;
};

}  // namespace

OutlinePane::OutlinePane(MapState& state, bool hidden, QWidget* parent)
    : QWidget(parent), view_(new OutlineView(state, this)) {
    // The view sits inside the card that paintEvent fills, topInset below its upper edge.
    setObjectName(QStringLiteral("outline"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, topInset, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(view_);
    setCovered(hidden);
}

void OutlinePane::setCovered(bool covered) { view_->setCovered(covered); }

void OutlinePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::continuousRoundedRect(rect(), radius), Palette::surface());
}

void OutlinePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The clip depends on the size, so it is made again at each resize. It uses the same radius as
    // paintEvent; with another one the rows would not match the card's corners.
    clipToCard(*view_, *this, radius);
}

// Runs once, from the constructor, after the map pane, the outline pane and the toast exist, since
// it uses all three. Panes that come and go are connected where they are made, and those
// connections end with them.
void ScanView::wire() {
    MapState& map = model_.map();
    // The map and the outline share one hand-over: the map, made first,
    // hears a zoom first and holds the outline until the zoom ends. Both
    // write the window's measurement lines.
    auto* handOver = new MapHandOver(this);
    mapPane_->share(handOver, &model_.measurements());
    OutlineController& outline = outlinePane_->view()->controller();
    outline.setHandOver(handOver);
    outline.setMeasurements(&model_.measurements());
    outline.setUser(model_.user());
    // Given as a function, so the folder is read from the delete model when it is needed and not
    // fixed at construction.
    actions_->setTrashFolder([this] { return model_.deletes().trashFolder(); });
    actions_->setDeletes(&model_.deletes());
    actions_->setRescans(&model_);
    actions_->setChosen([this] { return chosen(); });
    // What is chosen follows the keyboard from pane to pane of this window.
    followFocus_ = connect(qApp, &QApplication::focusChanged, actions_, [this](QWidget* old, QWidget* now) {
        // The signal covers the whole application, so changes between other windows are left out.
        // Either widget may be null, as when the application gains or loses the keyboard. Both are
        // tested because the keyboard leaving this window matters as much as its arriving.
        if ((old && old->window() == window()) || (now && now->window() == window())) Q_EMIT actions_->chosenChanged();
    });
    connect(mapPane_, &MapPane::contextMenuRequested, this,
            [this](const std::vector<uint32_t>& nodes, QPoint at) { actions_->showMenu(nodes, at, mapPane_); });
    connect(mapPane_, &MapPane::dragRequested, this, [this](uint32_t node) { actions_->drag(node, mapPane_->mapView()); });
    connect(mapPane_, &MapPane::quickLookRequested, actions_, &ItemActions::toggleQuickLook);
    // The selection is read when the request arrives, so what opens is what is selected at that
    // moment.
    connect(mapPane_, &MapPane::openRequested, actions_, [this, &map] { actions_->open(map.selected()); });
    OutlineTable* table = &outlinePane_->view()->table();
    connect(table, &OutlineTable::contextMenuRequested, this,
            [this, table](const std::vector<uint32_t>& nodes, QPoint at) { actions_->showMenu(nodes, at, table); });
    connect(table, &OutlineTable::quickLookRequested, actions_, &ItemActions::toggleQuickLook);
    connect(table, &OutlineTable::openRequested, actions_, [this, &map] { actions_->open(map.selected()); });
    // What a delete takes away hands the choice to the row in its place.
    connect(&model_.find(), &FindModel::leaving, table, &OutlineTable::chooseAfter);
    DeleteModel& deletes = model_.deletes();
    // The inspector gets a snapshot, not the model. A value added to that snapshot needs its
    // change signal connected to showInspectorScan too, or the inspector keeps the old value until
    // some other signal fires.
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged, &ScanModel::readOnlyChanged,
                         &ScanModel::startingAdministratorScanChanged}) {
        connect(&model_, changed, this, &ScanView::showInspectorScan);
    }
    connect(&deletes, &DeleteModel::statusChanged, this, &ScanView::showInspectorScan);
    connect(&deletes, &DeleteModel::planChanged, this, &ScanView::showSheet);
    for (auto changed : {&DeleteModel::statusChanged, &DeleteModel::lastTrashChanged}) {
        connect(&deletes, changed, this, &ScanView::showToast);
    }
    connect(&deletes, &DeleteModel::statusChanged, this, &ScanView::showCaption);
    connect(toast_, &DeleteToast::undoRequested, &deletes, &DeleteModel::undoTrash);
    connect(toast_, &DeleteToast::dismissRequested, &deletes, &DeleteModel::dismissStatus);
    connect(&model_.app().helper(), &PrivilegedHelper::stateChanged, this, &ScanView::showInspectorScan);
}

// The order matters: the widgets are built first, then wire connects them, then each show method
// runs once by hand, because the signals report later changes and not the state the model already
// has.
ScanView::ScanView(ScanModel& model, QWidget* parent)
    : QWidget(parent), model_(model), actions_(new ItemActions(model.map(), this)), columns_(new QHBoxLayout(this)),
      centre_(new QWidget(this)) {
    setObjectName(QStringLiteral("scan view"));
    // There is no top margin. quickWinsArea repeats this sum of margins, spacing and sidebar width
    // for a page outside the layout, so a change here must be made there too.
    columns_->setContentsMargins(padding, 0, padding, padding);
    columns_->setSpacing(spacing);

    centre_->setObjectName(QStringLiteral("centre"));
    centre_->setMinimumWidth(centreMinimum);
    // Hidden under the quick-wins page, it keeps its place: the sidebar stays put.
    QSizePolicy keeps = centre_->sizePolicy();
    keeps.setRetainSizeWhenHidden(true);
    centre_->setSizePolicy(keeps);
    centreStack_ = new QVBoxLayout(centre_);
    centreStack_->setContentsMargins(0, 0, 0, 0);
    centreStack_->setSpacing(spacing);

    // The open scan is read at the click, not when the button is made. With no scan open the click
    // does nothing.
    rescan_ = VarnelButtonStyle{VarnelButtonStyle::Role::primary, false}.button(QStringLiteral("Rescan"), [this] {
        const auto& open = model_.open();
        if (!open) return;
        const QString title = Formats::savedScanName(open->saved, model_.app().startupName());
        model_.rescan(open->saved, title.toStdString(), open->saved.summary.wholeBytes);
    });
    rescan_->setObjectName(QStringLiteral("access rescan"));
    accessBar_ = new ScanAccessBar(rescan_, centre_);
    // The access bar must stay the first item of this column: showMessage inserts its text at
    // index 1 to land between the bar and the map.
    centreStack_->addWidget(accessBar_);

    // The map's area: the pane, and over its bottom edge the place of the
    // delete toast, which does not change the pane's size.
    mapArea_ = new QWidget(centre_);
    mapArea_->setObjectName(QStringLiteral("map area"));
    auto* mapStack = new QVBoxLayout(mapArea_);
    mapStack->setContentsMargins(0, 0, 0, 0);
    mapPane_ = new MapPane(model_.map(), ScanClock::system(), mapArea_);
    mapStack->addWidget(mapPane_);
    centreStack_->addWidget(mapArea_);
    // A child of the map area but not in its layout, so its size takes nothing from the map.
    // placeToast sets its position by hand.
    toast_ = new DeleteToast(mapArea_);
    toast_->hide();
    toastTime_ = new QTimer(this);
    toastTime_->setSingleShot(true);
    toastTime_->setInterval(toastLifetime);
    connect(toastTime_, &QTimer::timeout, this, &ScanView::toastTimeUp);
    // The toast is centred in the map area, whose width also changes when a side pane comes or
    // goes while the view keeps its own size. Listening to the area itself catches both cases.
    mapArea_->installEventFilter(this);

    // The outline's place: the outline pane, and over it the find pane
    // while a search or another view covers the outline.
    lower_ = new QWidget(centre_);
    lower_->setObjectName(QStringLiteral("outline area"));
    auto* layers = new QStackedLayout(lower_);
    // In this mode every layer stays visible, where the default mode would hide all but the
    // current one. Being current then means lying in front.
    layers->setStackingMode(QStackedLayout::StackAll);
    outlinePane_ = new OutlinePane(model_.map(), false, lower_);
    layers->addWidget(outlinePane_);
    // The map area has a fixed height, so the stretch gives the outline whatever height is left.
    centreStack_->addWidget(lower_, 1);

    columns_->addWidget(centre_, 1);
    wire();

    connect(&model_, &ScanModel::showSidebarChanged, this, &ScanView::showSidebar);
    connect(&model_, &ScanModel::showInspectorChanged, this, &ScanView::showInspector);
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged, &ScanModel::rescanningChanged,
                         &ScanModel::readOnlyChanged}) {
        connect(&model_, changed, this, &ScanView::showAccessBar);
    }
    connect(&model_.app(), &AppModel::accessChanged, this, &ScanView::showAccessBar);
    connect(&model_, &ScanModel::messageChanged, this, &ScanView::showMessage);
    connect(&model_, &ScanModel::runningChanged, this, &ScanView::showCaption);
    connect(&model_.map(), &MapState::lightCaptionChanged, this, &ScanView::showCaption);

    showSidebar();
    showInspector();
    showAccessBar();
    showMessage();
    showCaption();
    for (auto changed : {&FindModel::exploreChanged, &FindModel::searchingChanged}) {
        connect(&model_.find(), changed, this, &ScanView::showCovered);
    }
    // The pane is looked up when the signal comes, since it may not exist. A pane made later reads
    // the same value in showCovered.
    connect(&model_, &ScanModel::runningChanged, this, [this] {
        if (findPane_) findPane_->setRunning(model_.running().has_value());
    });
    // The quick-wins page needs an open scan and none running.
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged}) {
        connect(&model_, changed, this, &ScanView::showCovered);
    }
    // Connected after showCovered, and Qt calls slots in the order of their connection. When a
    // scan starts, the page has therefore gone by the time followQuickWinsScan runs, and that call
    // returns at once.
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged, &ScanModel::readOnlyChanged,
                         &ScanModel::unreadableAtScanChanged}) {
        connect(&model_, changed, this, &ScanView::followQuickWinsScan);
    }
    for (auto changed :
         {&DeleteModel::statusChanged, &DeleteModel::lastTrashChanged, &DeleteModel::lastDeletedLabelChanged}) {
        connect(&model_.deletes(), changed, this, &ScanView::followQuickWinsScan);
    }
    connect(&model_.app(), &AppModel::accessChanged, this, &ScanView::followQuickWinsScan);
    showCovered();
    placeMap();
    showToast();
}

DeleteSheet* ScanView::deleteSheet() const { return sheet_; }

WorkspaceSidebar* ScanView::sidebar() const { return sidebar_; }

InspectorView* ScanView::inspector() const { return inspector_; }

// The first case that fits wins, and nothing but the inputs is read: a running scan goes before
// the light caption, that before a finished delete, and the plain hint comes last. After 3 items
// are trashed while a light caption is set, the light caption is shown.
QString ScanView::caption(const CaptionInputs& inputs) {
    if (inputs.running && inputs.asAdministrator) {
        return QStringLiteral("Scanning as administrator: the map appears when the scan ends");
    }
    if (inputs.running) return QStringLiteral("Folders appear as they finish");
    if (inputs.lightCaption) return QString::fromStdString(*inputs.lightCaption);
    if (const auto& finished = inputs.finishedDelete) {
        // Three things must hold: it was a move to the Trash, it was not a putting back, and at
        // least one item moved. A move in which everything failed, with done at 0, falls through
        // to the hint.
        if (finished->action == DeleteAction::moveToTrash && !finished->putBack && finished->done >= 1) {
            return QStringLiteral("Trashed items still take space until the Trash is emptied");
        }
    }
    return QStringLiteral("Click to select · double-click to zoom");
}

// The map gets 58% of the height left after the gap, but at least 280. With 1000 left it gets 580;
// with 400 the share would be 232, so it gets 280. The floor takes over below about 483.
double ScanView::mapHeight(double contentHeight) { return std::max((contentHeight - spacing) * 0.58, 280.0); }

// Tells whether the find pane is needed. The cleanup view counts as covered while a scan runs or
// none is open, because the quick-wins page cannot show then and the find pane takes its place.
bool ScanView::covered() const {
    const FindModel& find = model_.find();
    return (find.explore() != ExploreView::mapAndOutline || find.isSearching()) && !showsQuickWins();
}

// Asks the models, not the page pointer, so it gives the wanted state even before showQuickWins
// has made or removed the page.
bool ScanView::showsQuickWins() const {
    return model_.find().explore() == ExploreView::cleanup && model_.open() && !model_.running();
}

QuickWinsView* ScanView::quickWins() const { return quickWins_; }

FindPane* ScanView::findPane() const { return findPane_; }

void ScanView::focusResults() {
    if (findPane_) findPane_->focusTable();
}

// The map takes the keyboard if its focus policy includes Tab. The cleanup view leaves the
// keyboard where it is.
void ScanView::focusView(ExploreView view) {
    switch (view) {
    case ExploreView::mapAndOutline:
        if (QWidget* map = mapPane_->mapView(); map && (map->focusPolicy() & Qt::TabFocus))
            map->setFocus(Qt::ShortcutFocusReason);
        break;
    case ExploreView::largestFiles:
    case ExploreView::unusedApps: focusResults(); break;
    case ExploreView::cleanup: break;
    }
}

void ScanView::focusList() {
    switch (model_.find().explore()) {
    case ExploreView::mapAndOutline:
        // While a search covers the outline its table is out of sight, so the keyboard is not sent
        // there.
        if (!covered()) outlinePane_->view()->table().setFocus(Qt::OtherFocusReason);
        break;
    case ExploreView::largestFiles:
    case ExploreView::unusedApps: focusResults(); break;
    case ExploreView::cleanup: break;
    }
}

// Tries three sources in order: nothing while the quick-wins page exists, the find table while the
// keyboard is in the find pane, and otherwise the map's selection.
std::vector<uint32_t> ScanView::chosen() const {
    // An Undo selects what came back in the map, also while this page hides it.
    if (quickWins_) return {};
    if (findPane_) {
        // The window's own focus widget is asked, not the application's. It is remembered while
        // another window is active, so the answer does not change then.
        const QWidget* focus = window()->focusWidget();
        if (focus && findPane_->isAncestorOf(focus)) {
            const FoundTable* table = findPane_->table();
            // A focused find pane without a table gives an empty choice. Falling back to the map
            // would let a command act on items hidden behind the pane.
            return table ? table->selectedNodes() : std::vector<uint32_t>{};
        }
    }
    return model_.map().selected();
}

void ScanView::showSidebar() {
    // Equal means the pane is already as wanted, so a repeated signal neither makes a second
    // sidebar nor deletes a missing one.
    if (model_.showSidebar() == bool(sidebar_)) return;
    if (sidebar_) {
        // Deleting the widget also clears the guarded pointer. placeQuickWins relies on that: it
        // finds no sidebar and moves the page's left edge out to the padding.
        delete sidebar_.data();
        placeQuickWins();
        return;
    }
    // Made afresh each time it is shown: its legend starts empty and its
    // kinds task fills it.
    sidebar_ = new WorkspaceSidebar(model_, model_.app().storage(), this);
    sidebar_->setStartupName(model_.app().startupName());
    sidebar_->setHelperReady(model_.app().helper().isReady());
    // The sidebar is the context object, so this connection ends with it and the function cannot
    // run on a deleted one.
    connect(&model_.app().helper(), &PrivilegedHelper::stateChanged, sidebar_,
            [this] { sidebar_->setHelperReady(model_.app().helper().isReady()); });
    connect(sidebar_, &WorkspaceSidebar::administratorScanRequested, &model_, &ScanModel::scanAsAdministrator);
    connect(sidebar_, &WorkspaceSidebar::stopsChanged, this, &ScanView::orderTabs);
    sidebar_->setFixedWidth(sidebarWidth);
    columns_->insertWidget(0, sidebar_);
    placeQuickWins();
    orderTabs();
}

void ScanView::showInspector() {
    if (model_.showInspector() == bool(inspector_)) return;
    if (inspector_) {
        // The quick-wins page need not be placed again here: its area takes in the inspector's
        // place whether or not the inspector exists.
        delete inspector_.data();
        return;
    }
    inspector_ = new InspectorView(model_.map(), this);
    inspector_->setFixedWidth(inspectorWidth);
    QSizePolicy keeps = inspector_->sizePolicy();
    // While the quick-wins page hides it, the inspector keeps its column, so the centre does not
    // change width behind the page.
    keeps.setRetainSizeWhenHidden(true);
    inspector_->setSizePolicy(keeps);
    // Under the quick-wins page it stays hidden.
    if (quickWins_) inspector_->hide();
    showInspectorScan();
    connect(inspector_, &InspectorView::administratorScanRequested, &model_, &ScanModel::scanAsAdministrator);
    connect(inspector_, &InspectorView::deleteRequested, &model_.deletes(),
            [deletes = &model_.deletes()](DeleteAction action, const std::vector<uint32_t>& nodes) {
                deletes->ask(action, nodes);
            });
    connect(inspector_, &InspectorView::quickLookRequested, actions_, &ItemActions::toggleQuickLook);
    connect(inspector_, &InspectorView::revealRequested, actions_, &ItemActions::reveal);
    connect(inspector_, &InspectorView::showInOutlineRequested, &model_.find(), &FindModel::showInOutline);
    columns_->addWidget(inspector_);
    orderTabs();
}

// Fills the whole snapshot afresh each time, so no field can be left over from an earlier state.
// Without an inspector there is nothing to do, since showInspector calls this for a new one.
void ScanView::showInspectorScan() {
    if (!inspector_) return;
    InspectorScan scan;
    scan.open = model_.open();
    scan.running = model_.running().has_value();
    scan.readOnly = model_.isReadOnly();
    scan.startingAdministratorScan = model_.startingAdministratorScan();
    scan.helperReady = model_.app().helper().isReady();
    scan.startupName = model_.app().startupName();
    scan.itemCommandsWork = true;
    scan.deletesWork = true;
    scan.showsFindPane = covered();
    scan.deleting = model_.deletes().working();
    scan.trashFolder = model_.trashFolder();
    scan.user = model_.user();
    inspector_->setScan(std::move(scan));
}

void ScanView::showAccessBar() {
    // Having access now is not enough: without an open scan there is nothing to rescan, and the
    // button would do nothing.
    accessBar_->setVisible(model_.lacksAccessGranted() && model_.open().has_value());
    rescan_->setEnabled(!model_.running() && !model_.rescanning());
}

void ScanView::showMessage() {
    const auto& message = model_.message();
    // Made for the first message, then changed in place and hidden between messages.
    if (message && !message_) {
        message_ = new KitText(*message, Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignLeft, centre_);
        message_->setObjectName(QStringLiteral("message"));
        message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Index 1 is just below the access bar. The widget keeps this place when hidden, so later
        // messages appear in the same spot.
        centreStack_->insertWidget(1, message_);
    }
    if (!message_) return;
    if (message) message_->setText(*message);
    message_->setVisible(message.has_value());
}

void ScanView::showCaption() {
    CaptionInputs inputs;
    if (const auto& running = model_.running()) {
        inputs.running = true;
        inputs.asAdministrator = running->asAdministrator;
    }
    inputs.lightCaption = model_.map().lightCaption();
    // A finished delete counts until its toast is spent, so the Trash caption and the toast leave
    // together. This is why toastTimeUp calls showCaption after setting the flag.
    if (const auto& status = model_.deletes().status(); status && !status->isWorking() && !toastSpent_) {
        inputs.finishedDelete =
            CaptionInputs::FinishedDelete{status->outcome.action, status->outcome.done, status->outcome.putBack};
    }
    caption_ = caption(inputs);
    mapPane_->setCaption(caption_);
}

void ScanView::showCovered() {
    // Goes first, so that the picture it takes of the view still holds a find pane that is removed
    // further down.
    showQuickWins();
    const bool cover = covered();
    outlinePane_->setCovered(cover);
    showInspectorScan();
    // The find pane comes and goes with the cover; the outline stays, hidden.
    if (cover == bool(findPane_)) return;
    if (!cover) {
        // Let go first: the keyboard leaves the pane while it is taken down,
        // and what is chosen is asked then. Held in the pane (Return on a
        // result shows it in the outline), it goes on to the outline.
        const QWidget* focus = window()->focusWidget();
        // Must be worked out before the pane is deleted, as afterwards the window's focus has
        // moved and the answer is lost.
        const bool held = focus && findPane_->isAncestorOf(focus);
        delete std::exchange(findPane_, nullptr).data();
        Q_EMIT actions_->chosenChanged();
        if (held) focusList();
        return;
    }
    findPane_ = new FindPane(model_.find(), model_.map(), model_.app().storage(), lower_);
    // The signals connected below tell of later changes, so the new pane is given the present
    // state by hand.
    findPane_->setRunning(model_.running().has_value());
    findPane_->setReadOnly(model_.isReadOnly());
    findPane_->setDeleting(model_.deletes().working());
    connect(&model_, &ScanModel::readOnlyChanged, findPane_, [this] { findPane_->setReadOnly(model_.isReadOnly()); });
    connect(&model_.deletes(), &DeleteModel::statusChanged, findPane_,
            [this] { findPane_->setDeleting(model_.deletes().working()); });
    connect(findPane_, &FindPane::revealRequested, actions_, &ItemActions::reveal);
    connect(findPane_, &FindPane::deleteRequested, &model_.deletes(),
            [deletes = &model_.deletes()](DeleteAction action, const std::vector<uint32_t>& nodes) {
                deletes->ask(action, nodes);
            });
    connect(findPane_, &FindPane::contextMenuRequested, this, [this](const std::vector<uint32_t>& nodes, QPoint at) {
        // This connection has the view as its context, not the pane, so the pane is checked again
        // before use.
        if (!findPane_) return;
        std::unique_ptr<QMenu> menu = actions_->menu(nodes, findPane_);
        findPane_->addShowInOutline(*menu, nodes);
        menu->exec(at);
    });
    connect(findPane_, &FindPane::quickLookRequested, actions_, &ItemActions::toggleQuickLook);
    connect(findPane_, &FindPane::chosenChanged, actions_, &ItemActions::chosenChanged);
    // The cast is unchecked and holds because the constructor gave this widget a stacked layout.
    // Another kind of layout there needs a change here.
    auto* layers = static_cast<QStackedLayout*>(lower_->layout());
    layers->addWidget(findPane_);
    // Qt puts a newly added layer behind the current one, so without this the find pane would lie
    // under the outline.
    layers->setCurrentWidget(findPane_);
    orderTabs();
    Q_EMIT actions_->chosenChanged();
}

ScanView::~ScanView() {
    // The panes go after this view's own parts, the keyboard leaving them
    // as they go: from now on what is chosen is the map's selection.
    disconnect(followFocus_);
    actions_->setChosen({});
}

void ScanView::placeMap() { mapArea_->setFixedHeight(int(std::lround(mapHeight(height())))); }

// In both directions a picture of the present look is taken first, then the widgets change, then
// the picture fades out over the result.
void ScanView::showQuickWins() {
    const bool wanted = showsQuickWins();
    if (wanted == bool(quickWins_)) return;
    const QRect area = quickWinsArea();
    if (!wanted) {
        // The map, the outline and the inspector come back; the page fades
        // away over them.
        QPixmap leaving = reducedMotion() ? QPixmap() : quickWins_->grab();
        // The pointer is cleared before the page is deleted, so chosen, if asked meanwhile,
        // answers with the map's selection and not with nothing.
        delete std::exchange(quickWins_, nullptr).data();
        centre_->show();
        if (inspector_) inspector_->show();
        curtain(std::move(leaving), area);
        Q_EMIT actions_->chosenChanged();
        return;
    }
    // What the page covers fades away over it.
    QPixmap covered = reducedMotion() ? QPixmap() : grab(area);
    AppStorage* storage = model_.app().storage();
    // The page gets a function, not a value, so it can read the setting again later. It holds the
    // storage pointer and follows the same rule as reducedMotion.
    auto* page = new QuickWinsView(model_.find(), model_.map(), MotionTimer::system(), [storage] {
        return storage ? storage->boolean(StorageKeys::reduceMotion, false)
                       : AppStorage().boolean(StorageKeys::reduceMotion, false);
    }, this);
    // Must be set before the two calls further down, since followQuickWinsScan and placeQuickWins
    // return at once while it is null.
    quickWins_ = page;
    DeleteModel* deletes = &model_.deletes();
    connect(page, &QuickWinsView::deleteRequested, deletes,
            [deletes](DeleteAction action, const std::vector<uint32_t>& nodes, const QString& label,
                      const std::optional<IndexIdentity>& generation) { deletes->ask(action, nodes, label, generation); });
    connect(page, &QuickWinsView::emptyTrashRequested, deletes, &DeleteModel::askEmptyTrash);
    connect(page, &QuickWinsView::undoRequested, deletes, &DeleteModel::undoTrash);
    connect(page, &QuickWinsView::dismissRequested, deletes, &DeleteModel::dismissStatus);
    connect(page, &QuickWinsView::revealRequested, actions_, &ItemActions::reveal);
    followQuickWinsScan();
    placeQuickWins();
    page->show();
    page->raise();
    // What it covers is hidden at once, from assistive technology too.
    centre_->hide();
    if (inspector_) inspector_->hide();
    // Comes after the page is raised, because the picture has to lie on top of it to fade.
    curtain(std::move(covered), area);
    orderTabs();
    Q_EMIT actions_->chosenChanged();
}

// Panes come and go, each made after the others, and the sidebar makes its
// rows again as the scan changes: Tab goes through them as they stand, left
// to right (the sidebar, the centre or the quick-wins page over it, the
// inspector), each pane's stops in the order the pane gives them.
void ScanView::orderTabs() {
    // All stops are gathered before any order is set, because setTabOrder changes the very chain
    // that the loop walks.
    std::vector<QWidget*> stops;
    for (QWidget* pane : std::initializer_list<QWidget*>{sidebar_, quickWins_, centre_, inspector_}) {
        if (!pane) continue;
        if (pane->focusPolicy() & Qt::TabFocus) stops.push_back(pane);
        // Qt's focus chain is a ring through the whole window, so the walk ends on coming back to
        // the pane, and widgets outside the pane are passed over.
        for (QWidget* at = pane->nextInFocusChain(); at && at != pane; at = at->nextInFocusChain())
            if (pane->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus)) stops.push_back(at);
    }
    // Links neighbours in pairs: stops A, B and C give A to B, then B to C. With fewer than two
    // stops nothing is linked.
    for (size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

bool ScanView::reducedMotion() const {
    const AppStorage* storage = model_.app().storage();
    return storage ? storage->boolean(StorageKeys::reduceMotion, false)
                   : AppStorage().boolean(StorageKeys::reduceMotion, false);
}

void ScanView::curtain(QPixmap picture, const QRect& area) {
    // Removes a curtain that is still fading, so quick switching does not pile them up; this
    // happens even when no new picture follows. They are found by the object name set in their
    // constructor, so the two names must match.
    for (QWidget* old : findChildren<QWidget*>(QStringLiteral("quick wins curtain"), Qt::FindDirectChildrenOnly))
        delete old;
    if (picture.isNull()) return;
    // A picture of what went, fading out over what came: the page needs no
    // opacity effect of its own, which the effects of its cards could not
    // nest in.
    auto* shown = new QuickWinsCurtain(std::move(picture), this);
    shown->setGeometry(area);
    shown->show();
    shown->raise();
}

// Without a sidebar the left edge is the padding alone; with one, its width and a gap are added.
// The limits at 0 keep the size from going negative in a very small view.
QRect ScanView::quickWinsArea() const {
    // Over the centre column and the inspector's place: everything right of
    // the sidebar, inside the view's padding.
    const int left = padding + (sidebar_ ? sidebarWidth + spacing : 0);
    return QRect(left, 0, std::max(0, width() - padding - left), std::max(0, height() - padding));
}

void ScanView::placeQuickWins() {
    if (!quickWins_) return;
    const QRect area = quickWinsArea();
    quickWins_->setGeometry(area);
    // A mask is given in the page's own coordinates, so it starts at 0, 0 and not at the area's
    // corner. It fits one size, so it is made again with each placement.
    quickWins_->setMask(QRegion(
        Shapes::continuousRoundedRect(QRectF(0, 0, area.width(), area.height()), 12).toFillPolygon().toPolygon()));
}

void ScanView::followQuickWinsScan() {
    if (!quickWins_) return;
    QuickWinsScan scan;
    // Any one of these is enough: a running scan, a delete at work, or a read-only scan.
    scan.busy = model_.running().has_value() || model_.deletes().working() || model_.isReadOnly();
    if (const auto& status = model_.deletes().status()) {
        const DeleteOutcome& outcome = status->outcome;
        if (status->isWorking()) {
            scan.working = status->text;
        } else if (outcome.action == DeleteAction::moveToTrash && !outcome.putBack && outcome.done >= 1) {
            // Any move to the Trash of this window that moved something,
            // wherever it was asked for.
            scan.trashed = QuickWinsScan::Freed{outcome.bytes, model_.deletes().lastDeletedLabel(),
                                                !model_.deletes().lastTrash().empty()};
            if (const auto& open = model_.open()) {
                // Node numbers mean something within one index, so an item counts only if its
                // generation is that of the open scan. After a rescan the same number may belong
                // to another file, and the old items are left out.
                for (const TrashedItem& item : model_.deletes().lastTrash())
                    if (item.inIndex && item.generation == open->index->identity()) scan.moved.push_back(item.node);
            }
        }
    }
    // No note asks for Full Disk Access: Linux always grants it, so there is
    // nothing the user could turn on.
    quickWins_->setScan(std::move(scan));
}

void ScanView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The toast is not placed here: if the map area changes size as a result, the event filter
    // sees it.
    placeMap();
    placeQuickWins();
}

bool ScanView::eventFilter(QObject* watched, QEvent* event) {
    // The filter just watches and passes the event on, so the map area still handles its own
    // resize.
    if (watched == mapArea_ && event->type() == QEvent::Resize) placeToast();
    return QWidget::eventFilter(watched, event);
}

void ScanView::showSheet() {
    const auto& plan = model_.deletes().plan();
    if (!plan) {
        if (sheet_) sheet_->withdraw();
        sheet_ = nullptr;
        return;
    }
    // Keyed by the plan: a newer plan replaces the one on show.
    if (sheet_) {
        // The same id means the same plan, so a repeated signal leaves the open sheet untouched.
        if (sheet_->plan().id != plan->id) sheet_->setPlan(*plan);
        return;
    }
    // A child of this view, so that it goes with the view; modal to its window.
    sheet_ = new DeleteSheet(
        *plan, [this] { model_.deletes().confirm(); }, [this] { model_.deletes().cancel(); }, this);
    sheet_->open();
}

void ScanView::showToast() {
    const auto& status = model_.deletes().status();
    if (!status) {
        // Cleared so that the next working status is again seen as new work.
        toastWorking_ = false;
        toastTime_->stop();
        toast_->hide();
        return;
    }
    // New work: its toast belongs to the page on show now, its time starts
    // when it ends.
    if (status->isWorking() && !toastWorking_) {
        // toastWorking_ still holds the state of the previous call, so this branch runs at the
        // start of the work and not at each progress step. A toast begun over the quick-wins page
        // stays off the map even if the page closes before the work ends.
        toastOverQuickWins_ = quickWins_ != nullptr;
        toastSpent_ = false;
        toastTime_->stop();
    } else if (!status->isWorking() && status->outcome.failures.empty() && !toastSpent_ && !toastTime_->isActive()) {
        // Started once, for a finished delete without failures; one with failures gets no time
        // limit and stays. The test for a running timer keeps a later signal, such as a change of
        // the last Trash, from lengthening the time.
        toastTime_->start();
    }
    toastWorking_ = status->isWorking();
    if (!toastShows()) {
        toast_->hide();
        return;
    }
    // Undo is offered if the last move left something to bring back and no work is going on.
    toast_->show(*status, !model_.deletes().lastTrash().empty() && !status->isWorking());
    // Placed after the content is set, since the position is worked out from the toast's size
    // hint.
    placeToast();
    toast_->raise();
}

bool ScanView::toastShows() const {
    return model_.deletes().status() && !toastSpent_ && !toastOverQuickWins_;
}

void ScanView::toastTimeUp() {
    // Not from under the pointer or the keyboard.
    const QWidget* focus = window()->focusWidget();
    if (toast_->isVisible() && (toast_->underMouse() || (focus && toast_->isAncestorOf(focus)) ||
                                (toast_->failuresPopup() && toast_->failuresPopup()->isVisible()))) {
        // Waits another full lifetime and then asks again, for as long as the toast is in use.
        toastTime_->start();
        return;
    }
    // Must be set before showToast: it makes that call hide the toast, and without it the call
    // would find the timer stopped and start it again.
    toastSpent_ = true;
    showToast();
    showCaption();
}

void ScanView::placeToast() {
    const QSize size = toast_->sizeHint();
    // In the map area's coordinates: centred across, with toastGap left below. A toast 300 wide in
    // an area 900 wide starts at (900 − 300) / 2 = 300.
    toast_->setGeometry((mapArea_->width() - size.width()) / 2, mapArea_->height() - toastGap - size.height(),
                        size.width(), size.height());
}

}  // namespace varnel
