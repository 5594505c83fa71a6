#include "Varnel/Workspace/WorkspaceSidebar.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QRect>
#include <QScreen>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Workspace/FeedbackCard.h"
#include "Varnel/Workspace/NotReadList.h"
#include "Varnel/Workspace/SidebarTexts.h"
#include "Varnel/Workspace/WorkspaceSymbols.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

namespace {

// A figure of the running scan: one line, cut at its end; its text changes
// ten times a second.
KitText* sidebarLine(const QFont& font, const Palette::Color& color) {
    auto* line = new KitText(QString(), font, color, Qt::ElideRight);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

}  // namespace

// An explore or legend row: a mark, the title (semibold while on), and a
// trailing figure, 30 high; filled with the control colour while on (the
// view chosen, the kind lit). A disabled row draws at 0.45 opacity.
class SidebarRow final : public QAbstractButton {
public:
    using Mark = std::function<void(QPainter&, const QRectF&)>;

    SidebarRow(const QString& title, Mark mark, qreal markWidth, QWidget* parent = nullptr)
        : QAbstractButton(parent), markWidth_(markWidth) {
        setTitle(title, std::move(mark));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // The title and its mark; a legend row is reused for another kind.
    void setTitle(const QString& title, Mark mark) {
        // Doubled: a single "&" would make a mnemonic ("Map & Outline"
        // would take Alt+Space).
        setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        setAccessibleName(title);
        mark_ = std::move(mark);
        update();
    }

    bool isOn() const { return on_; }
    void setOn(bool on) {
        if (on == on_) return;
        on_ = on;
        update();
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    const QString& trailing() const { return trailing_; }
    void setTrailing(const QString& text) {
        if (text == trailing_) return;
        trailing_ = text;
        update();
    }

    QSize sizeHint() const override { return {160, height}; }
    QSize minimumSizeHint() const override { return {60, height}; }

    static constexpr int height = 30, inset = 10, gap = 8;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.45);
        const QRectF bounds = rect();
        if (on_) painter.fillPath(Shapes::continuousRoundedRect(bounds, 10), Palette::control());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::varnel(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(Shapes::continuousRoundedRect(bounds.adjusted(1, 1, -1, -1), 9));
        }
        const QRectF mark(inset, 0, markWidth_, bounds.height());
        mark_(painter, mark);
        const QFont trailingFont = Font::system(11);
        const QFontMetrics trailingMetrics(trailingFont);
        const int trailingWidth = trailing_.isEmpty() ? 0 : trailingMetrics.horizontalAdvance(trailing_);
        const qreal titleLeft = mark.right() + gap;
        const qreal trailingLeft = bounds.width() - inset - trailingWidth;
        QFont titleFont = Font::varnelBody();
        if (on_) titleFont.setWeight(QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(Palette::ink());
        const qreal titleWidth = std::max<qreal>(0, trailingLeft - (trailing_.isEmpty() ? 0 : gap) - titleLeft);
        const QString title = QFontMetrics(titleFont).elidedText(accessibleName(), Qt::ElideRight, int(titleWidth));
        painter.drawText(QRectF(titleLeft, 0, titleWidth, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (!trailing_.isEmpty()) {
            painter.setFont(trailingFont);
            painter.setPen(Palette::inkMuted());
            painter.drawText(QRectF(trailingLeft, 0, trailingWidth, bounds.height()), Qt::AlignRight | Qt::AlignVCenter,
                             trailing_);
        }
    }

private:
    Mark mark_;
    qreal markWidth_;
    bool on_ = false;
    QString trailing_;
};

// "Turn On…": a plain button in the accent colour, text only.
class SidebarLinkButton final : public QAbstractButton {
public:
    SidebarLinkButton(const QString& title, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(title);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(Font::system(12));
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 20};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(Font::system(12));
        painter.setPen(Palette::varnel());
        if (isDown()) painter.setOpacity(0.75);
        painter.drawText(rect().adjusted(10, 10, -10, -10), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Palette::varnel(), 2));
            painter.drawPath(Shapes::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9));
        }
    }
};

namespace {

// Rows report the selected trait while on (the view chosen, the kind lit).
class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<SidebarRow*>(widget())->isOn();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<SidebarRow*>(widget())->click();
    }
};

QAccessibleInterface* sidebarAccessibleFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType()) {
        if (auto* row = dynamic_cast<SidebarRow*>(static_cast<QWidget*>(object))) return new SidebarRowAccessible(row);
    }
    return nullptr;
}

void ensureSidebarAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(sidebarAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// A box of rows inset 10 on every side: the padding of the sections' rows.
QWidget* sidebarPadded(QWidget* section, int spacing, std::initializer_list<QWidget*> children) {
    auto* box = new QWidget(section);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(spacing);
    for (QWidget* child : children) stack->addWidget(child);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return box;
}

// A caption the sections fill in.
KitText* sidebarCaption(const QString& identifier, int maxLines = 0) {
    auto* line = new KitText(QString(), Font::varnelCaption(), Palette::inkMuted, maxLines);
    line->setObjectName(identifier);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return line;
}

SidebarRow::Mark sidebarGlyphMark(WorkspaceGlyph glyph) {
    return [glyph](QPainter& painter, const QRectF& area) {
        drawWorkspaceGlyph(painter, glyph, area.center(), 16, Palette::varnel());
    };
}

SidebarRow::Mark sidebarKindMark(Kind kind) {
    return [kind](QPainter& painter, const QRectF& area) {
        const QRectF dot(area.left(), area.center().y() - 5, 10, 10);
        painter.fillPath(Shapes::continuousRoundedRect(dot, 3), Palette::kind(static_cast<uint8_t>(kind))());
    };
}

// The measurement lines under a scan's summary, as the map state holds them.
const struct {
    const char* identifier;
    int maxLines;
} readoutLines[] = {{"first map", 1}, {"map frames", 0}, {"outline timing", 0}};

std::array<const std::optional<std::string>*, 3> readoutValues(const MapMeasurements& measured) {
    return {&measured.firstMap(), &measured.frameReport(), &measured.outlineReport()};
}

SidebarRow::Mark sidebarUnaccountedMark() {
    return [](QPainter& painter, const QRectF& area) {
        const QRectF dot(area.left(), area.center().y() - 5, 10, 10);
        painter.save();
        painter.setClipPath(Shapes::continuousRoundedRect(dot, 3));
        paintHatch(painter, dot);
        painter.restore();
    };
}

}  // namespace

WorkspaceSidebar::WorkspaceSidebar(ScanModel& scan, AppStorage* storage, QWidget* parent)
    : QWidget(parent), model_(scan), storage_(storage),
      now_([] { return std::chrono::system_clock::now(); }), scroll_(new QScrollArea(this)), tick_(new QTimer(this)) {
    ensureKitAccessibility();
    ensureSidebarAccessibility();
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes to the rows, and the area scrolls to the row that has it; the
    // area itself, showing no focus and saying nothing, is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    content_ = new QWidget;
    sections_ = new QVBoxLayout(content_);
    sections_->setContentsMargins(4, 10, 4, 10);
    sections_->setSpacing(18);
    addExplore();
    sections_->addStretch(1);
    scroll_->setWidget(content_);
    // The scroll area fills its widget with the window colour; the sidebar
    // shows the window's own background instead.
    content_->setAutoFillBackground(false);
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    connect(tick_, &QTimer::timeout, this, [this] {
        showProgress();
        scheduleTick();
    });

    MapState& map = model_.map();
    connect(&model_, &ScanModel::runningChanged, this, &WorkspaceSidebar::refresh);
    connect(&model_, &ScanModel::openChanged, this, [this] {
        restartKinds();
        refresh();
    });
    connect(&model_, &ScanModel::progressChanged, this, &WorkspaceSidebar::showProgress);
    connect(&model_, &ScanModel::startingAdministratorScanChanged, this, &WorkspaceSidebar::refresh);
    if (storage_) {
        connect(storage_, &AppStorage::changed, this, [this](const QString& key) {
            if (key == StorageKeys::showMeasurements) refresh();
        });
    }
    connect(&map, &MapState::generationChanged, this, &WorkspaceSidebar::restartKinds);
    connect(&map, &MapState::pathChanged, this, &WorkspaceSidebar::restartKinds);
    connect(&map, &MapState::lightChanged, this, &WorkspaceSidebar::showLight);
    for (auto changed : {&FindModel::exploreChanged, &FindModel::searchingChanged, &FindModel::largestLimitChanged,
                         &FindModel::cleanupTotalChanged, &FindModel::unusedTotalChanged}) {
        connect(&model_.find(), changed, this, &WorkspaceSidebar::showExplore);
    }
    for (auto readout : {&MapMeasurements::firstMapChanged, &MapMeasurements::frameReportChanged,
                         &MapMeasurements::outlineReportChanged}) {
        connect(&model_.measurements(), readout, this, [this] {
            if (showsMeasurements()) refresh();
        });
    }
    refresh();
    restartKinds();
}

WorkspaceSidebar::~WorkspaceSidebar() = default;

void WorkspaceSidebar::setStartupName(std::string name) {
    if (name == startupName_) return;
    startupName_ = std::move(name);
    refresh();
}

void WorkspaceSidebar::setHelperReady(bool ready) {
    if (ready == helperReady_) return;
    helperReady_ = ready;
    refresh();
}

void WorkspaceSidebar::setNow(Now now) {
    now_ = std::move(now);
    showProgress();
    scheduleTick();
}

bool WorkspaceSidebar::showsMeasurements() const {
    return storage_ && storage_->boolean(StorageKeys::showMeasurements, false);
}

void WorkspaceSidebar::refresh() {
    // Each section is filled in place; one whose parts changed is made
    // again, and then the places Tab stops at are put in order.
    const bool legend = showLegend();
    const bool summary = showSummary();
    const bool feedback = showFeedback();
    showExplore();
    showLight();
    showProgress();
    scheduleTick();
    if (legend || summary || feedback) orderStops();
}

void WorkspaceSidebar::place(QWidget* section, QWidget* after) {
    const int at = sections_->indexOf(after) + 1;
    sections_->insertWidget(at, section);
    // Assistive technology reads the children in their order: the section
    // goes before the one below it there too.
    QLayoutItem* below = sections_->itemAt(at + 1);
    if (below && below->widget()) {
        section->stackUnder(below->widget());
    } else {
        section->raise();
    }
}

void WorkspaceSidebar::retire(QWidget* section) {
    if (!section) return;
    // Out of the sidebar at once, deleted later: this may run under one of
    // its buttons.
    section->hide();
    section->setParent(nullptr);
    section->deleteLater();
}

void WorkspaceSidebar::orderStops() {
    // Sections and rows made later are further along the window's focus
    // chain than the sections above them; Tab follows the column down.
    std::vector<QWidget*> stops;
    for (QWidget* section : std::initializer_list<QWidget*>{explore_, legend_, summary_, feedback_}) {
        if (!section) continue;
        for (QWidget* at = section->nextInFocusChain(); at && at != section; at = at->nextInFocusChain())
            if (section->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus)) stops.push_back(at);
    }
    for (size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
    Q_EMIT stopsChanged();
}

void WorkspaceSidebar::addExplore() {
    explore_ = new GroupedSection(tr("Explore"), content_);
    const struct {
        const char* title;
        WorkspaceGlyph glyph;
        ExploreView view;
    } entries[] = {
        {QT_TR_NOOP("Quick Wins"), WorkspaceGlyph::sparkles, ExploreView::cleanup},
        {QT_TR_NOOP("Map & Outline"), WorkspaceGlyph::mapAndOutline, ExploreView::mapAndOutline},
        {QT_TR_NOOP("Largest Files"), WorkspaceGlyph::listBullet, ExploreView::largestFiles},
        {QT_TR_NOOP("Unused Apps"), WorkspaceGlyph::moonZzz, ExploreView::unusedApps},
    };
    for (const auto& entry : entries) {
        auto* row = new SidebarRow(tr(entry.title), sidebarGlyphMark(entry.glyph), 16);
        row->setObjectName(QStringLiteral("explore ") + QString::fromUtf8(entry.title));
        const ExploreView view = entry.view;
        connect(row, &QAbstractButton::clicked, this, [this, view] {
            FindModel& find = model_.find();
            find.setExplore(view);
            if (view == ExploreView::mapAndOutline) find.clearSearch();
        });
        explore_->addRow(row);
        exploreRows_.emplace_back(row, view);
    }
    sections_->addWidget(explore_);
}

void WorkspaceSidebar::showExplore() {
    const FindModel& find = model_.find();
    const bool ready = model_.open() && !model_.running();
    for (auto& [row, view] : exploreRows_) {
        row->setOn(find.explore() == view && (view != ExploreView::mapAndOutline || !find.isSearching()));
        // Map & Outline always works; the other views need a finished scan.
        row->setEnabled(view == ExploreView::mapAndOutline || ready);
        std::optional<QString> badge;
        if (view == ExploreView::largestFiles) {
            badge = QStringLiteral("Top %1").arg(QLocale().toString(qlonglong(find.largestLimit())));
        } else if (view == ExploreView::cleanup && find.cleanupTotal()) {
            badge = Formats::bytes(*find.cleanupTotal());
        } else if (view == ExploreView::unusedApps && find.unusedTotal()) {
            badge = Formats::bytes(*find.unusedTotal());
        }
        const QString trailing = ready && badge ? *badge : QString();
        if (row->trailing() != trailing) row->setTrailing(trailing);
    }
}

bool WorkspaceSidebar::showLegend() {
    const auto& open = model_.open();
    struct Wanted {
        QString title;
        int64_t bytes;
        MapSlot slot;
        std::optional<Kind> kind;  // none: the Unaccounted row
    };
    std::vector<Wanted> wanted;
    if (kinds_ && open) {
        for (const KindBytes& entry : kinds_->entries)
            wanted.push_back({SidebarTexts::kindTitle(entry.kind), entry.bytes, SidebarTexts::slotOf(entry.kind), entry.kind});
        if (SidebarTexts::unaccountedRowApplies(kinds_->folder, open->saved.summary.target))
            wanted.push_back({QStringLiteral("Unaccounted"), open->saved.summary.unaccountedBytes, MapSlot::unaccounted,
                              std::nullopt});
    }
    if (wanted.empty()) {
        const bool had = legend_;
        retire(legend_);
        legend_ = nullptr;
        legendRows_.clear();
        return had;
    }
    bool made = false;
    if (!legend_) {
        legend_ = new GroupedSection(kinds_->title, content_);
        legend_->setObjectName(QStringLiteral("kinds"));
        place(legend_, explore_);
        made = true;
    }
    legend_->title()->setText(kinds_->title);
    // Row i shows the i-th kind: rows are added or removed only at the end,
    // so the one with the focus keeps it.
    while (legendRows_.size() > wanted.size()) {
        retire(legendRows_.back().row);
        legendRows_.pop_back();
        made = true;
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        const Wanted& want = wanted[i];
        const SidebarRow::Mark mark = want.kind ? sidebarKindMark(*want.kind) : sidebarUnaccountedMark();
        if (i == legendRows_.size()) {
            auto* row = new SidebarRow(want.title, mark, 10);
            connect(row, &QAbstractButton::clicked, this, [this, i] {
                const LegendRow& pressed = legendRows_.at(i);
                model_.map().toggleLight(pressed.slot, pressed.title);
            });
            legend_->addRow(row);
            legendRows_.push_back({row, want.slot, {}});
            made = true;
        } else if (legendRows_[i].title != want.title.toStdString()) {
            legendRows_[i].row->setTitle(want.title, mark);
        }
        LegendRow& shown = legendRows_[i];
        shown.slot = want.slot;
        shown.title = want.title.toStdString();
        shown.row->setObjectName(QStringLiteral("kind ") + want.title);
        shown.row->setTrailing(Formats::bytes(want.bytes));
    }
    return made;
}

WorkspaceSidebar::SummaryShape WorkspaceSidebar::summaryShape() const {
    SummaryShape shape;
    const bool measuring = showsMeasurements();
    if (const auto& open = model_.open()) {
        const ScanSummary& summary = open->saved.summary;
        shape.of = SummaryShape::Of::volume;
        shape.meter = summary.target != ScanSummary::Target::folder;
        shape.notRead = open->index && !open->index->unreadable().empty();
        shape.offersAdministratorScan =
            shape.notRead && helperReady_ && summary.needsAdministrator >= 1 && !open->saved.asAdministrator;
        shape.measurements = measuring && open->measured;
    } else if (model_.running()) {
        shape.of = SummaryShape::Of::progress;
    } else {
        return shape;
    }
    const auto values = readoutValues(model_.measurements());
    for (size_t i = 0; i < values.size(); ++i) shape.readouts[i] = measuring && values[i]->has_value();
    return shape;
}

bool WorkspaceSidebar::showSummary() {
    const SummaryShape shape = summaryShape();
    const bool remade = shape != summaryShape_;
    if (remade) {
        retire(summary_);
        summary_ = nullptr;
        meter_ = nullptr;
        free_ = found_ = measurements_ = nullptr;
        notRead_ = nullptr;
        administratorScan_ = nullptr;
        readouts_ = {};
        progressFound_ = rate_ = seconds_ = nullptr;
        summaryShape_ = shape;
        if (shape.of != SummaryShape::Of::none) {
            summary_ = new GroupedSection(QString(), content_);
            if (shape.of == SummaryShape::Of::volume) {
                addVolume(*summary_, shape);
            } else {
                addProgress(*summary_);
            }
            addReadouts(*summary_, shape);
            place(summary_, legend_ ? static_cast<QWidget*>(legend_) : explore_);
        }
    }
    if (const auto& open = model_.open()) {
        fillVolume(*open);
    } else if (const auto& running = model_.running()) {
        summary_->title()->setText(Formats::display(running->title));
    }
    fillReadouts();
    return remade;
}

bool WorkspaceSidebar::showFeedback() {
    // Last, while a scan is open: the feedback card, in builds with a form.
    const bool wanted = model_.open() && storage_ && Feedback::available();
    if (wanted == bool(feedback_)) return false;
    if (wanted) {
        feedback_ = new FeedbackCard(*storage_, content_);
        place(feedback_, summary_ ? static_cast<QWidget*>(summary_)
                         : legend_ ? static_cast<QWidget*>(legend_)
                                   : explore_);
    } else {
        retire(feedback_);
        feedback_ = nullptr;
    }
    return true;
}

void WorkspaceSidebar::addVolume(GroupedSection& section, const SummaryShape& shape) {
    section.setObjectName(QStringLiteral("volume"));
    if (shape.meter) {
        meter_ = new Meter({}, 10);
        meter_->setObjectName(QStringLiteral("volume meter"));
        meter_->setAccessibleName(QStringLiteral("Space used by kind"));
        meter_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        free_ = sidebarCaption(QStringLiteral("summary free"));
        section.addRow(sidebarPadded(&section, 6, {meter_, free_}));
    }
    found_ = sidebarCaption(QStringLiteral("summary found"), 1);
    section.addRow(sidebarPadded(&section, 0, {found_}));
    // What the bytes found leave out: the folders the scan could not read
    // (the outline, the map's card and the inspector mark each), and the
    // scan that reads them where the helper can make it.
    if (shape.notRead) {
        notRead_ = new SidebarLinkButton(QString());
        notRead_->setObjectName(QStringLiteral("summary not read"));
        notRead_->setAccessibleDescription(QStringLiteral("Lists the folders the scan could not read"));
        connect(notRead_, &QAbstractButton::clicked, this, &WorkspaceSidebar::showNotRead);
        section.addRow(notRead_);
        if (shape.offersAdministratorScan) {
            administratorScan_ = new SidebarLinkButton(QStringLiteral("Scan as Administrator\u2026"));
            administratorScan_->setObjectName(QStringLiteral("summary scan as administrator"));
            connect(administratorScan_, &QAbstractButton::clicked, this, [this] {
                const auto& open = model_.open();
                if (!open) return;
                Q_EMIT administratorScanRequested(open->saved.rootPath,
                                                  Formats::savedScanName(open->saved, startupName_).toStdString(),
                                                  open->saved.summary.wholeBytes);
            });
            section.addRow(administratorScan_);
        }
    }
    if (shape.measurements) {
        measurements_ = sidebarCaption(QStringLiteral("measurements"));
        section.addRow(sidebarPadded(&section, 0, {measurements_}));
    }
}

void WorkspaceSidebar::fillVolume(const OpenScan& open) {
    const ScanSummary& summary = open.saved.summary;
    const int64_t capacity = open.space ? open.space->capacity : 0;
    summary_->title()->setText(Formats::savedScanName(open.saved, startupName_));
    if (meter_) {
        meter_->setParts(SidebarTexts::meterParts(open.kinds, summary, capacity));
        free_->setText(SidebarTexts::freeLine(capacity, summary.wholeBytes));
    }
    found_->setText(SidebarTexts::foundOfLine(summary.scannedBytes, summary.wholeBytes));
    if (notRead_) {
        const QString line = SidebarTexts::notReadLine(int64_t(open.index->unreadable().size()));
        notRead_->setText(line);
        notRead_->setAccessibleName(line);
    }
    if (administratorScan_) administratorScan_->setEnabled(!model_.startingAdministratorScan() && !model_.running());
    if (measurements_) measurements_->setText(SidebarTexts::measurementLine(*open.measured));
}

NotReadList* WorkspaceSidebar::notReadList() const { return notReadList_.data(); }

void WorkspaceSidebar::showNotRead() {
    const auto& open = model_.open();
    if (!open || !open->index || !notRead_) return;
    if (notReadList_) notReadList_->close();
    auto* list = new NotReadList(notReadGroups(*open->index, model_.user()), this);
    notReadList_ = list;
    connect(list, &NotReadList::chosen, this, [this](uint32_t node) { model_.find().showInOutline(node); });
    // Under the count, inside the window and the screen it is on.
    QRect bounds = window()->frameGeometry();
    if (const QScreen* screen = notRead_->screen()) bounds = bounds.intersected(screen->availableGeometry());
    list->open(notRead_->mapToGlobal(QPoint(0, notRead_->height())), bounds);
}

void WorkspaceSidebar::addProgress(GroupedSection& section) {
    section.setObjectName(QStringLiteral("progress"));
    progressFound_ = sidebarLine(Font::varnelBody(), Palette::ink);
    progressFound_->setObjectName(QStringLiteral("progress found"));
    rate_ = sidebarLine(Font::varnelCaption(), Palette::inkMuted);
    rate_->setObjectName(QStringLiteral("progress rate"));
    seconds_ = sidebarLine(Font::varnelCaption(), Palette::inkMuted);
    seconds_->setObjectName(QStringLiteral("progress seconds"));
    section.addRow(sidebarPadded(&section, 4, {progressFound_, rate_, seconds_}));
}

void WorkspaceSidebar::addReadouts(GroupedSection& section, const SummaryShape& shape) {
    for (size_t i = 0; i < readouts_.size(); ++i) {
        if (!shape.readouts[i]) continue;
        readouts_[i] = sidebarCaption(QString::fromUtf8(readoutLines[i].identifier), readoutLines[i].maxLines);
        section.addRow(sidebarPadded(&section, 0, {readouts_[i]}));
    }
}

void WorkspaceSidebar::fillReadouts() {
    const auto values = readoutValues(model_.measurements());
    for (size_t i = 0; i < readouts_.size(); ++i) {
        if (readouts_[i] && *values[i]) readouts_[i]->setText(QString::fromStdString(**values[i]));
    }
}

void WorkspaceSidebar::restartKinds() {
    // Without content or an open scan the legend goes at once. Otherwise the
    // task starts on the next turn of the event loop, once the change that
    // moved the key is complete: a scan that is shown replaces the map's
    // content before its kind totals are in place.
    if (model_.map().path().empty() || !model_.open()) return runKinds();
    if (kindsQueued_) return;
    kindsQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            kindsQueued_ = false;
            runKinds();
        },
        Qt::QueuedConnection);
}

void WorkspaceSidebar::runKinds() {
    const MapState& map = model_.map();
    const auto& open = model_.open();
    const QString key = SidebarTexts::kindsKey(map.generation(), map.path(), open ? open->saved.id : std::string());
    if (key == kindsKey_) return;
    kindsKey_ = key;
    const uint64_t serial = ++kindsSerial_;
    if (map.path().empty() || !open) {
        if (kinds_) {
            kinds_.reset();
            refresh();
        }
        return;
    }
    const uint32_t folder = map.path().back();
    // Until the answer comes the legend keeps the previous folder's kinds.
    // The answer is applied only by the task still current, and only while
    // the map still shows its folder.
    QPointer<WorkspaceSidebar> self(this);
    model_.kinds(folder, [self, serial, folder](KindList entries) {
        if (!self || serial != self->kindsSerial_) return;
        const MapState& now = self->model_.map();
        if (now.path().empty() || now.path().back() != folder) return;
        self->kinds_ = Kinds{folder, SidebarTexts::legendTitle(folder, now.name(folder)), std::move(entries)};
        self->refresh();
    });
}

void WorkspaceSidebar::showLight() {
    const auto& light = model_.map().light();
    for (const LegendRow& shown : legendRows_) {
        const bool lit = light && light->slot() == shown.slot;
        shown.row->setOn(lit);
        shown.row->setAccessibleDescription(lit ? QStringLiteral("Stops lighting its tiles on the map")
                                          : QStringLiteral("Lights its tiles on the map"));
    }
}

void WorkspaceSidebar::showProgress() {
    if (!progressFound_) return;
    const auto& running = model_.running();
    const auto& progress = model_.progress();
    const int64_t items = progress ? progress->items : 0;
    const int64_t bytes = progress ? progress->bytes : 0;
    const int64_t elapsed = running ? SidebarTexts::elapsedSeconds(running->started, now_()) : 0;
    progressFound_->setText(SidebarTexts::progressFoundLine(bytes));
    rate_->setText(SidebarTexts::rateLine(items, elapsed));
    seconds_->setText(SidebarTexts::secondsLine(elapsed));
}

void WorkspaceSidebar::scheduleTick() {
    const auto& running = model_.running();
    if (!progressFound_ || !running) {
        tick_->stop();
        return;
    }
    tick_->start(int(SidebarTexts::millisecondsToNextTick(running->started, now_())));
}

}  // namespace varnel
