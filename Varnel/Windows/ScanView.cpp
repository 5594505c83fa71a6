#include "Varnel/Windows/ScanView.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Windows/ItemActions.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/StartView.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "Varnel/Workspace/WorkspaceSymbols.h"

namespace varnel {

namespace {

// The bar above the map that offers a rescan once Full Disk Access is on
// for a scan made without it.
class ScanAccessBar final : public QWidget {
public:
    ScanAccessBar(StyledButton* rescan, QWidget* parent) : QWidget(parent) {
        ensureKitAccessibility();
        setObjectName(QStringLiteral("access bar"));
        setAccessibleName(QStringLiteral("Full Disk Access"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(new WorkspaceSymbol(WorkspaceGlyph::checkmarkShield, 16, Palette::varnel), 0, Qt::AlignVCenter);
        auto* text = new KitText(
            QStringLiteral("Full Disk Access is on now. Rescan to include the folders this scan could not open."),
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

}  // namespace

OutlinePane::OutlinePane(MapState& state, bool hidden, QWidget* parent)
    : QWidget(parent), view_(new OutlineView(state, this)) {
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
    // The view is clipped to the card's rounded corners, so rows that reach
    // its bottom do not poke out past them.
    QPainterPath card = Shapes::continuousRoundedRect(rect(), radius);
    card.translate(-view_->pos());
    view_->setMask(QRegion(card.toFillPolygon().toPolygon()));
}

void ScanView::wire() {
    MapState& map = model_.map();
    connect(mapPane_, &MapPane::contextMenuRequested, this,
            [this](const std::vector<uint32_t>& nodes, QPoint at) { actions_->showMenu(nodes, at, mapPane_); });
    connect(mapPane_, &MapPane::dragRequested, this, [this](uint32_t node) { actions_->drag(node, mapPane_->mapView()); });
    connect(mapPane_, &MapPane::quickLookRequested, actions_, &ItemActions::toggleQuickLook);
    OutlineTable* table = &outlinePane_->view()->table();
    connect(table, &OutlineTable::contextMenuRequested, this,
            [this, table](const std::vector<uint32_t>& nodes, QPoint at) { actions_->showMenu(nodes, at, table); });
    connect(&outlinePane_->view()->controller(), &OutlineController::quickLookRequested, actions_,
            &ItemActions::toggleQuickLook);
    connect(&map, &MapState::rescanFolderRequested, &model_, qOverload<uint32_t>(&ScanModel::rescan));
    const auto followRescans = [this] { model_.map().setCanRescanFolders(model_.canRescanFolders()); };
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged, &ScanModel::rescanningChanged,
                         &ScanModel::readOnlyChanged}) {
        connect(&model_, changed, this, followRescans);
    }
    followRescans();
    for (auto changed : {&ScanModel::openChanged, &ScanModel::runningChanged, &ScanModel::readOnlyChanged,
                         &ScanModel::startingAdministratorScanChanged}) {
        connect(&model_, changed, this, &ScanView::showInspectorScan);
    }
    connect(&model_.app().helper(), &PrivilegedHelper::stateChanged, this, &ScanView::showInspectorScan);
}

ScanView::ScanView(ScanModel& model, QWidget* parent)
    : QWidget(parent), model_(model), actions_(new ItemActions(model.map(), this)), columns_(new QHBoxLayout(this)),
      centre_(new QWidget(this)) {
    setObjectName(QStringLiteral("scan view"));
    columns_->setContentsMargins(padding, 0, padding, padding);
    columns_->setSpacing(spacing);

    centre_->setObjectName(QStringLiteral("centre"));
    centre_->setMinimumWidth(centreMinimum);
    centreStack_ = new QVBoxLayout(centre_);
    centreStack_->setContentsMargins(0, 0, 0, 0);
    centreStack_->setSpacing(spacing);

    rescan_ = VarnelButtonStyle{VarnelButtonStyle::Role::primary, false}.button(QStringLiteral("Rescan"), [this] {
        const auto& open = model_.open();
        if (!open) return;
        const QString title = Formats::savedScanName(open->saved, model_.app().startupName());
        model_.rescan(open->saved, title.toStdString(), open->saved.summary.wholeBytes);
    });
    rescan_->setObjectName(QStringLiteral("access rescan"));
    accessBar_ = new ScanAccessBar(rescan_, centre_);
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

    outlinePane_ = new OutlinePane(model_.map(), false, centre_);
    centreStack_->addWidget(outlinePane_, 1);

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
    // Once the find model has explore views and a search, their changes
    // call this too.
    showCovered();
    placeMap();
}

WorkspaceSidebar* ScanView::sidebar() const { return sidebar_; }

InspectorView* ScanView::inspector() const { return inspector_; }

QString ScanView::caption(const CaptionInputs& inputs) {
    if (inputs.running && inputs.asAdministrator) {
        return QStringLiteral("Scanning as administrator: the map appears when the scan ends");
    }
    if (inputs.running) return QStringLiteral("Folders appear as they finish");
    if (inputs.lightCaption) return QString::fromStdString(*inputs.lightCaption);
    if (const auto& finished = inputs.finishedDelete) {
        if (finished->action == DeleteAction::moveToTrash && !finished->putBack && finished->done >= 1) {
            return QStringLiteral("Trashed items still take space until the Trash is emptied");
        }
    }
    return QStringLiteral("Click to select · double-click to zoom");
}

double ScanView::mapHeight(double contentHeight) { return std::max((contentHeight - spacing) * 0.58, 280.0); }

bool ScanView::covered() const {
    // The find model has neither explore views nor a search yet, so nothing
    // takes the outline's place; with them, the outline is covered while the
    // view chosen is not Map & Outline or a search is active.
    return false;
}

void ScanView::showSidebar() {
    if (model_.showSidebar() == bool(sidebar_)) return;
    if (sidebar_) {
        delete sidebar_.data();
        return;
    }
    // Made afresh each time it is shown: its legend starts empty and its
    // kinds task fills it.
    sidebar_ = new WorkspaceSidebar(model_, model_.app().storage(), this);
    sidebar_->setStartupName(model_.app().startupName());
    sidebar_->setAccess(model_.app().access());
    connect(&model_.app(), &AppModel::accessChanged, sidebar_, [this] { sidebar_->setAccess(model_.app().access()); });
    connect(sidebar_, &WorkspaceSidebar::fullDiskAccessRequested, &model_.app(), &AppModel::openFullDiskAccessSettings);
    sidebar_->setHelperReady(model_.app().helper().isReady());
    connect(&model_.app().helper(), &PrivilegedHelper::stateChanged, sidebar_,
            [this] { sidebar_->setHelperReady(model_.app().helper().isReady()); });
    connect(sidebar_, &WorkspaceSidebar::administratorScanRequested, &model_, &ScanModel::scanAsAdministrator);
    sidebar_->setFixedWidth(sidebarWidth);
    columns_->insertWidget(0, sidebar_);
}

void ScanView::showInspector() {
    // Quick Wins, which would take the inspector's place, does not exist yet.
    if (model_.showInspector() == bool(inspector_)) return;
    if (inspector_) {
        delete inspector_.data();
        return;
    }
    inspector_ = new InspectorView(model_.map(), this);
    inspector_->setFixedWidth(inspectorWidth);
    showInspectorScan();
    connect(inspector_, &InspectorView::fullDiskAccessRequested, &model_.app(), &AppModel::openFullDiskAccessSettings);
    connect(inspector_, &InspectorView::administratorScanRequested, &model_, &ScanModel::scanAsAdministrator);
    connect(inspector_, &InspectorView::deleteRequested, &model_.map(), &MapState::requestDelete);
    connect(inspector_, &InspectorView::quickLookRequested, actions_, &ItemActions::toggleQuickLook);
    connect(inspector_, &InspectorView::revealRequested, actions_, &ItemActions::reveal);
    columns_->addWidget(inspector_);
}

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
    inspector_->setScan(std::move(scan));
}

void ScanView::showAccessBar() {
    accessBar_->setVisible(model_.lacksAccessGranted() && model_.open().has_value());
    rescan_->setEnabled(!model_.running() && !model_.rescanning());
}

void ScanView::showMessage() {
    if (message_) delete message_.data();
    const auto& message = model_.message();
    if (!message) return;
    message_ = new KitText(*message, Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignLeft, centre_);
    message_->setObjectName(QStringLiteral("message"));
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centreStack_->insertWidget(1, message_);
}

void ScanView::showCaption() {
    CaptionInputs inputs;
    if (const auto& running = model_.running()) {
        inputs.running = true;
        inputs.asAdministrator = running->asAdministrator;
    }
    inputs.lightCaption = model_.map().lightCaption();
    // The delete status comes with deleting; until then no toast shows and
    // no finished delete reaches the caption.
    caption_ = caption(inputs);
    mapPane_->setCaption(caption_);
}

void ScanView::showCovered() { outlinePane_->setCovered(covered()); }

void ScanView::placeMap() { mapArea_->setFixedHeight(int(std::lround(mapHeight(height())))); }

void ScanView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMap();
}

}  // namespace varnel
