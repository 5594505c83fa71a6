#include "Varnel/Workspace/WorkspaceSidebar.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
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
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Workspace/FeedbackCard.h"
#include "Varnel/Workspace/SidebarTexts.h"
#include "Varnel/Workspace/WorkspaceSymbols.h"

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
        : QAbstractButton(parent), mark_(std::move(mark)), markWidth_(markWidth) {
        // Doubled: a single "&" would make a mnemonic ("Map & Outline"
        // would take Alt+Space).
        setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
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

KitText* sidebarCaption(const QString& text, const QString& identifier, int maxLines = 0) {
    auto* line = new KitText(text, Font::varnelCaption(), Palette::inkMuted, maxLines);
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
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    connect(tick_, &QTimer::timeout, this, [this] {
        showProgress();
        scheduleTick();
    });

    MapState& map = model_.map();
    connect(&model_, &ScanModel::runningChanged, this, &WorkspaceSidebar::rebuild);
    connect(&model_, &ScanModel::openChanged, this, [this] {
        restartKinds();
        rebuild();
    });
    connect(&model_, &ScanModel::progressChanged, this, &WorkspaceSidebar::showProgress);
    connect(&model_, &ScanModel::startingAdministratorScanChanged, this, &WorkspaceSidebar::rebuild);
    if (storage_) {
        connect(storage_, &AppStorage::changed, this, [this](const QString& key) {
            if (key == StorageKeys::showMeasurements) rebuild();
        });
    }
    connect(&map, &MapState::generationChanged, this, &WorkspaceSidebar::restartKinds);
    connect(&map, &MapState::pathChanged, this, &WorkspaceSidebar::restartKinds);
    connect(&map, &MapState::lightChanged, this, &WorkspaceSidebar::showLight);
    for (auto changed : {&FindModel::exploreChanged, &FindModel::searchingChanged, &FindModel::largestLimitChanged,
                         &FindModel::cleanupTotalChanged, &FindModel::unusedTotalChanged}) {
        connect(&model_.find(), changed, this, &WorkspaceSidebar::showExplore);
    }
    for (auto readout : {&MapState::firstMapChanged, &MapState::frameReportChanged, &MapState::outlineReportChanged}) {
        connect(&map, readout, this, [this] {
            if (showsMeasurements()) rebuild();
        });
    }
    rebuild();
    restartKinds();
}

WorkspaceSidebar::~WorkspaceSidebar() = default;

void WorkspaceSidebar::setStartupName(std::string name) {
    if (name == startupName_) return;
    startupName_ = std::move(name);
    rebuild();
}

void WorkspaceSidebar::setHelperReady(bool ready) {
    if (ready == helperReady_) return;
    helperReady_ = ready;
    rebuild();
}

void WorkspaceSidebar::setNow(Now now) {
    now_ = std::move(now);
    showProgress();
    scheduleTick();
}

bool WorkspaceSidebar::showsMeasurements() const {
    return storage_ && storage_->boolean(StorageKeys::showMeasurements, false);
}

void WorkspaceSidebar::rebuild() {
    // The sections are made again from the models; only the scroll position
    // is kept.
    const int scrolled = scroll_->verticalScrollBar()->value();
    legendRows_.clear();
    progressFound_ = rate_ = seconds_ = nullptr;
    if (content_) content_->deleteLater();
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    sections_ = new QVBoxLayout(content_);
    sections_->setContentsMargins(4, 10, 4, 10);
    sections_->setSpacing(18);

    addExplore();
    if (const auto& open = model_.open()) {
        addLegend();
        addVolume(*open);
    } else if (const auto& running = model_.running()) {
        addProgress(*running);
    }
    // Last, while a scan is open: the feedback card, in builds with a form.
    if (model_.open() && storage_ && Feedback::available()) sections_->addWidget(new FeedbackCard(*storage_, content_));
    sections_->addStretch(1);

    QWidget* old = scroll_->takeWidget();
    if (old) old->deleteLater();
    scroll_->setWidget(content_);
    // The scroll area fills its widget with the window colour; the sidebar
    // shows the window's own background instead.
    content_->setAutoFillBackground(false);
    // The new content has its height only once laid out.
    if (scrolled > 0) {
        QMetaObject::invokeMethod(
            this, [this, scrolled] { scroll_->verticalScrollBar()->setValue(scrolled); }, Qt::QueuedConnection);
    }
    showLight();
    showProgress();
    scheduleTick();
    Q_EMIT rebuilt();
}

void WorkspaceSidebar::addExplore() {
    exploreRows_.clear();
    auto* section = new GroupedSection(QStringLiteral("Explore"), content_);
    const struct {
        const char* title;
        WorkspaceGlyph glyph;
        ExploreView view;
    } entries[] = {
        {"Quick Wins", WorkspaceGlyph::sparkles, ExploreView::cleanup},
        {"Map & Outline", WorkspaceGlyph::mapAndOutline, ExploreView::mapAndOutline},
        {"Largest Files", WorkspaceGlyph::listBullet, ExploreView::largestFiles},
        {"Unused Apps", WorkspaceGlyph::moonZzz, ExploreView::unusedApps},
    };
    for (const auto& entry : entries) {
        const QString title = QString::fromUtf8(entry.title);
        auto* row = new SidebarRow(title, sidebarGlyphMark(entry.glyph), 16);
        row->setObjectName(QStringLiteral("explore ") + title);
        const ExploreView view = entry.view;
        connect(row, &QAbstractButton::clicked, this, [this, view] {
            FindModel& find = model_.find();
            find.setExplore(view);
            if (view == ExploreView::mapAndOutline) find.clearSearch();
        });
        section->addRow(row);
        exploreRows_.emplace_back(row, view);
    }
    sections_->addWidget(section);
    showExplore();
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

void WorkspaceSidebar::addLegend() {
    if (!kinds_) return;
    const auto& open = model_.open();
    const bool unaccounted = open && SidebarTexts::unaccountedRowApplies(kinds_->folder, open->saved.summary.target);
    if (kinds_->entries.empty() && !unaccounted) return;
    auto* section = new GroupedSection(kinds_->title, content_);
    section->setObjectName(QStringLiteral("kinds"));
    auto addRow = [&](const QString& title, int64_t bytes, MapSlot slot, SidebarRow::Mark mark) {
        auto* row = new SidebarRow(title, std::move(mark), 10);
        row->setObjectName(QStringLiteral("kind ") + title);
        row->setTrailing(Formats::bytes(bytes));
        const std::string named = title.toStdString();
        connect(row, &QAbstractButton::clicked, this, [this, slot, named] { model_.map().toggleLight(slot, named); });
        section->addRow(row);
        legendRows_.emplace_back(row, slot);
    };
    for (const KindBytes& entry : kinds_->entries) {
        addRow(SidebarTexts::kindTitle(entry.kind), entry.bytes, SidebarTexts::slotOf(entry.kind), sidebarKindMark(entry.kind));
    }
    if (unaccounted) {
        addRow(QStringLiteral("Unaccounted"), open->saved.summary.unaccountedBytes, MapSlot::unaccounted,
               sidebarUnaccountedMark());
    }
    sections_->addWidget(section);
}

void WorkspaceSidebar::addVolume(const OpenScan& open) {
    const ScanSummary& summary = open.saved.summary;
    const int64_t capacity = open.space ? open.space->capacity : 0;
    auto* section = new GroupedSection(Formats::savedScanName(open.saved, startupName_), content_);
    section->setObjectName(QStringLiteral("volume"));
    if (summary.target != ScanSummary::Target::folder) {
        auto* meter = new Meter(SidebarTexts::meterParts(open.kinds, summary, capacity), 10);
        meter->setObjectName(QStringLiteral("volume meter"));
        meter->setAccessibleName(QStringLiteral("Space used by kind"));
        meter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* free = sidebarCaption(SidebarTexts::freeLine(capacity, summary.wholeBytes), QStringLiteral("summary free"));
        section->addRow(sidebarPadded(section, 6, {meter, free}));
    }
    section->addRow(sidebarPadded(
        section, 0,
        {sidebarCaption(SidebarTexts::foundOfLine(summary.scannedBytes, summary.wholeBytes), "summary found", 1)}));
    // What the bytes found leave out: the folders the scan could not read
    // (the outline, the map's card and the inspector mark each), and the
    // scan that reads them where the helper can make it.
    const size_t notRead = open.index ? open.index->unreadable().size() : 0;
    if (notRead > 0) {
        auto* line = sidebarCaption(SidebarTexts::notReadLine(int64_t(notRead)), QStringLiteral("summary not read"));
        line->setAccessibleName(line->text());
        section->addRow(sidebarPadded(section, 0, {line}));
        if (helperReady_ && summary.needsAdministrator >= 1 && !open.saved.asAdministrator) {
            auto* scan = new SidebarLinkButton(QStringLiteral("Scan as Administrator\u2026"));
            scan->setObjectName(QStringLiteral("summary scan as administrator"));
            scan->setEnabled(!model_.startingAdministratorScan() && !model_.running());
            const std::string root = open.saved.rootPath;
            const std::string title = Formats::savedScanName(open.saved, startupName_).toStdString();
            const int64_t used = summary.wholeBytes;
            connect(scan, &QAbstractButton::clicked, this,
                    [this, root, title, used] { Q_EMIT administratorScanRequested(root, title, used); });
            section->addRow(scan);
        }
    }
    if (showsMeasurements() && open.measured) {
        section->addRow(sidebarPadded(
            section, 0, {sidebarCaption(SidebarTexts::measurementLine(*open.measured), QStringLiteral("measurements"))}));
    }
    addReadouts(section);
    sections_->addWidget(section);
}

void WorkspaceSidebar::addProgress(const RunningScan& running) {
    auto* section = new GroupedSection(Formats::display(running.title), content_);
    section->setObjectName(QStringLiteral("progress"));
    progressFound_ = sidebarLine(Font::varnelBody(), Palette::ink);
    progressFound_->setObjectName(QStringLiteral("progress found"));
    rate_ = sidebarLine(Font::varnelCaption(), Palette::inkMuted);
    rate_->setObjectName(QStringLiteral("progress rate"));
    seconds_ = sidebarLine(Font::varnelCaption(), Palette::inkMuted);
    seconds_->setObjectName(QStringLiteral("progress seconds"));
    section->addRow(sidebarPadded(section, 4, {progressFound_, rate_, seconds_}));
    addReadouts(section);
    sections_->addWidget(section);
}

void WorkspaceSidebar::addReadouts(QWidget* section) {
    if (!showsMeasurements()) return;
    const MapState& map = model_.map();
    const struct {
        const std::optional<std::string>& value;
        const char* identifier;
        int maxLines;
    } readouts[] = {
        {map.firstMap(), "first map", 1},
        {map.frameReport(), "map frames", 0},
        {map.outlineReport(), "outline timing", 0},
    };
    for (const auto& readout : readouts) {
        if (!readout.value) continue;
        auto* line = sidebarCaption(QString::fromStdString(*readout.value), QString::fromUtf8(readout.identifier),
                                    readout.maxLines);
        static_cast<GroupedSection*>(section)->addRow(sidebarPadded(section, 0, {line}));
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
            rebuild();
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
        self->rebuild();
    });
}

void WorkspaceSidebar::showLight() {
    const auto& light = model_.map().light();
    for (auto& [row, slot] : legendRows_) {
        const bool lit = light && light->slot() == slot;
        row->setOn(lit);
        row->setAccessibleDescription(lit ? QStringLiteral("Stops lighting its tiles on the map")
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
