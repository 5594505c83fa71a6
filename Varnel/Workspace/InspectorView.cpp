#include "Varnel/Workspace/InspectorView.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitLayout.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Workspace/LogicalSum.h"
#include "Varnel/Workspace/Platform/UserNames.h"

namespace varnel {

namespace {

constexpr int inspectorInset = 16, inspectorRadius = 12, inspectorWidth = 260;

// The header's picture: a filled folder or document in a kind's colour,
// centred in 40 × 32. Decorative.
class InspectorGlyph final : public QWidget {
public:
    InspectorGlyph(bool folder, const Palette::Color& color, QWidget* parent)
        : QWidget(parent), folder_(folder), color_(&color) {
        setFixedSize(40, 32);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((*color_)());
        // The glyph of a 26-pixel symbol font: about 26 wide for the folder,
        // 20 wide for the page.
        const QPointF centre = QRectF(rect()).center();
        if (folder_) {
            const QRectF body(centre.x() - 13, centre.y() - 8, 26, 19);
            QPainterPath path = Shapes::continuousRoundedRect(body, 3);
            path.addRoundedRect(QRectF(body.left(), body.top() - 3, 11, 6), 2, 2);
            painter.drawPath(path.simplified());
        } else {
            const QRectF page(centre.x() - 10, centre.y() - 13, 20, 26);
            const qreal fold = 7;
            QPainterPath path;
            path.moveTo(page.left() + 2.5, page.top());
            path.lineTo(page.right() - fold, page.top());
            path.lineTo(page.right(), page.top() + fold);
            path.lineTo(page.right(), page.bottom() - 2.5);
            path.quadTo(page.right(), page.bottom(), page.right() - 2.5, page.bottom());
            path.lineTo(page.left() + 2.5, page.bottom());
            path.quadTo(page.left(), page.bottom(), page.left(), page.bottom() - 2.5);
            path.lineTo(page.left(), page.top() + 2.5);
            path.quadTo(page.left(), page.top(), page.left() + 2.5, page.top());
            painter.drawPath(path);
            // The folded corner, a shade lighter.
            QColor corner = (*color_)();
            corner.setAlphaF(corner.alphaF() * 0.55);
            painter.setBrush(corner);
            QPainterPath flap;
            flap.moveTo(page.right() - fold, page.top());
            flap.lineTo(page.right() - fold, page.top() + fold);
            flap.lineTo(page.right(), page.top() + fold);
            flap.closeSubpath();
            painter.drawPath(flap);
        }
    }

private:
    bool folder_;
    const Palette::Color* color_;
};

// The picture of the nothing-selected panel: a rounded rectangle split in
// four, in thin muted strokes, about 30 pixels. Decorative.
class InspectorEmptyGlyph final : public QWidget {
public:
    explicit InspectorEmptyGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(36, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::inkMuted(), 1.3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF box = QRectF(rect()).adjusted(3, 5, -3, -5);
        painter.drawPath(Shapes::continuousRoundedRect(box, 4));
        painter.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
        painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    }
};

// A one-pixel line between the parts of a panel.
class InspectorDivider final : public QWidget {
public:
    explicit InspectorDivider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::separator()); }
};

// A display path the user can select and copy, wrapping anywhere (paths
// seldom have spaces) and as tall as its text.
class InspectorPathText final : public QTextEdit {
public:
    InspectorPathText(const QString& path, QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setFont(Font::varnelPath());
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("background: transparent;"));
        setPlainText(path);
        QPalette colours = palette();
        colours.setColor(QPalette::Text, Palette::inkMuted());
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(heightFor(width()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        const int wanted = heightFor(viewport()->width());
        if (wanted != height()) setFixedHeight(wanted);
    }
    void paintEvent(QPaintEvent* event) override {
        // The palette is read when drawing, so a change of appearance shows.
        QPalette colours = palette();
        if (colours.color(QPalette::Text) != Palette::inkMuted()) {
            colours.setColor(QPalette::Text, Palette::inkMuted());
            setPalette(colours);
        }
        QTextEdit::paintEvent(event);
    }

private:
    int heightFor(int width) {
        document()->setTextWidth(std::max(width, 40));
        return int(std::ceil(document()->size().height()));
    }
};

KitText* inspectorText(const QString& value, const QFont& font, const Palette::Color& color, QWidget* parent,
              int maxLines = 0, Qt::Alignment alignment = Qt::AlignLeft) {
    return new KitText(value, font, color, maxLines, alignment, parent);
}

QWidget* inspectorHeader(const InspectorDescription& d, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new InspectorGlyph(d.folder, Palette::kind(uint8_t(d.kind)), row), 0, Qt::AlignVCenter);
    auto* words = new QWidget(row);
    auto* stack = new QVBoxLayout(words);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    KitText* name = inspectorText(d.name, Font::varnelHeadline(), Palette::ink, words, 2);
    name->setObjectName(QStringLiteral("inspector name"));
    name->setHeading(true);
    stack->addWidget(name);
    stack->addWidget(inspectorText(d.detail, Font::varnelCaption(), Palette::inkMuted, words));
    layout->addWidget(words, 1, Qt::AlignVCenter);
    return row;
}

QWidget* inspectorGrid(const std::vector<InspectorRow>& rows, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    int line = 0;
    for (const InspectorRow& row : rows) {
        layout->addWidget(inspectorText(row.title, Font::varnelCallout(), Palette::inkMuted, box), line, 0,
                          Qt::AlignLeft | Qt::AlignTop);
        KitText* value = inspectorText(row.value, Font::varnelCallout(), Palette::ink, box);
        value->setObjectName(row.objectName);
        value->setAccessibleName(row.title);
        layout->addWidget(value, line, 1, Qt::AlignTop);
        ++line;
    }
    layout->setColumnStretch(1, 1);
    return box;
}

KitText* inspectorFigure(const QString& value, QWidget* parent, bool named) {
    KitText* figure = inspectorText(value, Font::varnelLargeTitle(), Palette::ink, parent, 1);
    if (named) figure->setObjectName(QStringLiteral("inspector size"));
    return figure;
}

}  // namespace

InspectorView::InspectorView(MapState& map, QWidget* parent) : QWidget(parent), map_(map) {
    setObjectName(QStringLiteral("inspector"));
    setAccessibleName(QStringLiteral("Inspector"));
    sum_ = new LogicalSum([&map](uint32_t node) { return map.selection() == node; }, logicalTotal, this);
    owners_ = new OwnerNames(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column's own rounded surface shows through the scroll area.
    QPalette clear = scroll_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll_->setPalette(clear);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setPalette(clear);
    scroll_->viewport()->setAutoFillBackground(false);
    ScrollBars::thin(*scroll_);
    layout->addWidget(scroll_);
    // The column shows the keyboard focus whatever it describes, and says
    // whose it is.
    new FocusRing(scroll_, this, 12);
    scroll_->setAccessibleName(QStringLiteral("Inspector"));

    for (auto signal : {&MapState::contentChanged, &MapState::rootTitleChanged, &MapState::generationChanged}) {
        connect(&map, signal, this, &InspectorView::scheduleRefresh);
    }
    for (auto signal : {&MapSelection::selectionChanged, &MapSelection::selectedChanged}) {
        connect(&map.selectionModel(), signal, this, &InspectorView::scheduleRefresh);
    }
    connect(sum_, &LogicalSum::finished, this, &InspectorView::scheduleRefresh);
    connect(owners_, &OwnerNames::arrived, this, [this](uint32_t uid) {
        if (description_.ownerPending == uid) scheduleRefresh();
    });
    refresh();
}

InspectorView::~InspectorView() = default;

void InspectorView::setScan(InspectorScan scan) {
    scan_ = std::move(scan);
    scheduleRefresh();
}

QSize InspectorView::sizeHint() const { return {inspectorWidth, 480}; }

void InspectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surface());
    painter.drawPath(Shapes::continuousRoundedRect(QRectF(rect()), inspectorRadius));
}

void InspectorView::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

void InspectorView::followSelection() {
    const MapState& map = map_;
    const std::optional<uint32_t> selection = map.selection();
    const std::pair<int64_t, uint32_t> key{map.generation(), selection.value_or(0xFFFFFFFF)};
    if (sumKey_ == key) return;
    sumKey_ = key;
    // The key includes the content's generation: after a rescan the same id
    // may name another folder, whose sum must not be the old one.
    const auto tree = map.tree();
    if (!selection || MapNode::isSpecial(*selection) || !tree) {
        sum_->stop();
        return;
    }
    sum_->start(tree->index(), *selection);
}

InspectorInputs InspectorView::inputs() const {
    InspectorInputs in;
    in.map = &map_;
    in.open = scan_.open ? &*scan_.open : nullptr;
    in.running = scan_.running;
    in.readOnly = scan_.readOnly;
    in.startingAdministratorScan = scan_.startingAdministratorScan;
    in.helperReady = scan_.helperReady;
    in.startupName = scan_.startupName;
    in.logical = sum_->result();
    in.owner = [owners = owners_](uint32_t uid) { return owners->text(uid); };
    in.trashFolder = scan_.trashFolder.empty() ? homeTrashFolder() : scan_.trashFolder;
    in.deleting = scan_.deleting;
    in.offerShowInOutline = scan_.showsFindPane;
    in.itemCommandsWork = scan_.itemCommandsWork;
    in.deletesWork = scan_.deletesWork;
    return in;
}

void InspectorView::refresh() {
    refreshPending_ = false;
    followSelection();
    description_ = describe(inputs());
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(build(description_));
    if (old) old->deleteLater();
}

QWidget* InspectorView::build(const InspectorDescription& d) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("inspector panel"));
    page->setAutoFillBackground(false);
    page->setAttribute(Qt::WA_NoSystemBackground);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(inspectorInset, inspectorInset, inspectorInset, inspectorInset);

    if (d.panel == InspectorPanel::nothing) {
        stack->addStretch(1);
        auto* centre = new QVBoxLayout;
        centre->setSpacing(10);
        centre->addWidget(new InspectorEmptyGlyph(page), 0, Qt::AlignHCenter);
        KitText* title = inspectorText(d.name, Font::varnelHeadline(), Palette::ink, page, 0, Qt::AlignHCenter);
        title->setHeading(true);
        centre->addWidget(title);
        centre->addWidget(
            inspectorText(d.caption, Font::varnelCallout(), Palette::inkMuted, page, 0, Qt::AlignHCenter));
        stack->addLayout(centre);
        stack->addStretch(1);
        return page;
    }

    stack->setSpacing(d.panel == InspectorPanel::unaccounted ? 12 : 14);
    const auto add = [&](QWidget* child) { addLeading(*stack, child); };
    const auto addButtons = [&](const std::vector<InspectorButton>& buttons, QLayout* into) {
        for (const InspectorButton& button : buttons) {
            VarnelButtonStyle style{button.role, true};
            const InspectorCommand command = button.command;
            StyledButton* made = style.button(button.title, [this, command] { press(command); }, page);
            made->setObjectName(button.objectName);
            made->setEnabled(button.enabled);
            into->addWidget(made);
        }
    };

    switch (d.panel) {
    case InspectorPanel::several: {
        KitText* heading = inspectorText(*d.heading, Font::varnelHeadline(), Palette::ink, page);
        heading->setHeading(true);
        add(heading);
        add(inspectorFigure(*d.size, page, true));
        add(inspectorText(d.caption, Font::varnelCallout(), Palette::inkMuted, page));
        break;
    }
    case InspectorPanel::item: {
        add(inspectorHeader(d, page));
        auto* figures = new QVBoxLayout;
        figures->setSpacing(6);
        figures->addWidget(inspectorFigure(*d.size, page, true));
        auto* meter = new Meter({MeterPart{*d.share, &Palette::kind(uint8_t(d.kind)), false}}, 6, page);
        meter->setAccessibleName(d.shareLabel);
        figures->addWidget(meter);
        figures->addWidget(inspectorText(d.caption, Font::varnelCaption(), Palette::inkMuted, page));
        stack->addLayout(figures);
        add(new InspectorDivider(page));
        add(inspectorGrid(d.rows, page));
        auto* path = new InspectorPathText(d.path, page);
        path->setObjectName(QStringLiteral("inspector path"));
        path->setAccessibleName(QStringLiteral("Path"));
        add(path);
        break;
    }
    case InspectorPanel::liveItem: {
        add(inspectorHeader(d, page));
        add(inspectorFigure(*d.size, page, true));
        add(inspectorText(d.caption, Font::varnelCaption(), Palette::inkMuted, page));
        auto* path = new InspectorPathText(d.path, page);
        path->setObjectName(QStringLiteral("inspector path"));
        add(path);
        break;
    }
    case InspectorPanel::macOS:
    case InspectorPanel::notScannedYet:
        add(inspectorHeader(d, page));
        if (d.size) add(inspectorFigure(*d.size, page, true));
        add(inspectorText(d.caption, Font::varnelCallout(), Palette::inkMuted, page));
        break;
    case InspectorPanel::unaccounted: {
        add(inspectorHeader(d, page));
        add(inspectorFigure(*d.size, page, true));
        add(inspectorText(d.caption, Font::varnelCallout(), Palette::inkMuted, page));
        if (!d.rows.empty()) add(inspectorGrid(d.rows, page));
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(8);
        addButtons(d.buttons, buttons);
        stack->addLayout(buttons);
        add(new InspectorDivider(page));
        auto* eyebrow = new Eyebrow(d.eyebrow, page);
        eyebrow->setObjectName(QStringLiteral("inspector not read"));
        add(eyebrow);
        for (const ReadError& error : d.errors) {
            auto* entry = new QVBoxLayout;
            entry->setSpacing(1);
            auto* path = new KitText(error.path, Font::varnelPath(), Palette::ink, Qt::ElideMiddle, page);
            path->setTipShowsText(true);
            entry->addWidget(path);
            entry->addWidget(inspectorText(error.reason, Font::varnelCaption(), Palette::inkMuted, page));
            stack->addLayout(entry);
        }
        break;
    }
    case InspectorPanel::nothing: break;
    }

    if (d.hasActions) {
        add(new InspectorDivider(page));
        auto* actions = new QVBoxLayout;
        actions->setSpacing(8);
        addButtons(d.buttons, actions);
        if (d.readOnlyNote) {
            KitText* note = inspectorText(*d.readOnlyNote, Font::varnelCaption(), Palette::inkMuted, page);
            note->setObjectName(QStringLiteral("read-only note"));
            actions->addWidget(note);
        }
        stack->addLayout(actions);
    }
    stack->addStretch(1);
    return page;
}

void InspectorView::press(InspectorCommand command) {
    const MapState& map = map_;
    const std::vector<uint32_t> nodes =
        description_.panel == InspectorPanel::several ? map.selected()
        : map.selection()                             ? std::vector<uint32_t>{*map.selection()}
                                                      : std::vector<uint32_t>{};
    switch (command) {
    case InspectorCommand::scanAsAdministrator:
        if (const auto& request = description_.administratorScan) {
            const AdministratorScanRequest copy = *request;
            // Disabled at once: the model's own flag follows once its start
            // has read the helper's state.
            for (auto* button : findChildren<StyledButton*>(QStringLiteral("scan as administrator")))
                button->setEnabled(false);
            Q_EMIT administratorScanRequested(copy.root, copy.title, copy.used);
        }
        break;
    case InspectorCommand::moveToTrash:
        if (deletesAllowed(nodes, scan_.readOnly, scan_.running || scan_.deleting))
            Q_EMIT deleteRequested(DeleteAction::moveToTrash, nodes);
        break;
    case InspectorCommand::deleteImmediately:
        if (deletesAllowed(nodes, scan_.readOnly, scan_.running || scan_.deleting))
            Q_EMIT deleteRequested(DeleteAction::deleteImmediately, nodes);
        break;
    case InspectorCommand::emptyTrash:
        Q_EMIT deleteRequested(DeleteAction::emptyTrash, nodes);
        break;
    case InspectorCommand::showInOutline:
        if (nodes.size() == 1) Q_EMIT showInOutlineRequested(nodes.front());
        break;
    case InspectorCommand::quickLook: Q_EMIT quickLookRequested(); break;
    case InspectorCommand::reveal: Q_EMIT revealRequested(nodes); break;
    }
}

}  // namespace varnel
