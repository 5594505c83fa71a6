/*
 * Shows the inspector column as widgets made from a description of plain values. Changes in the
 * map, the selection, the scan, a finished sum or an awaited owner name queue one refresh, which
 * points the sum at the selection, describes the state anew, rebuilds the page when its parts
 * differ and then fills in texts and enabled states. The description and the widget pointers must
 * stay in step, because rows and buttons are paired by index. A pressed button takes its nodes
 * from the map at that moment and leaves as a signal.
 */
#include "Varnel/Workspace/InspectorView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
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

// The header's picture: a filled folder or document in a kind's colour,
// centred in 40 × 32. Decorative.
class InspectorGlyph final : public QWidget {
public:
    explicit InspectorGlyph(QWidget* parent) : QWidget(parent) {
        setFixedSize(40, 32);
        setAccessibleName(QString());
    }
    void setPicture(bool folder, const Palette::Color& color) {
        // The colour is kept and compared by address, so the caller must pass one that outlives
        // the glyph, never a temporary. Two equal colours at different addresses count as a
        // change, which costs one repaint.
        if (folder == folder_ && &color == color_) return;
        folder_ = folder;
        color_ = &color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The stored colour is called in each paint, not once in setPicture(), so what is drawn is
        // what it yields now.
        painter.setBrush((*color_)());
        // The glyph of a 26-pixel symbol font: about 26 wide for the folder,
        // 20 wide for the page.
        const QPointF centre = QRectF(rect()).center();
        if (folder_) {
            // In 40 × 32 the centre is (20, 16), so the body spans x 7 to 33 and y 8 to 27. The
            // tab added below begins at y 5 and is 6 high: half of it stands above the body and
            // half overlaps it.
            const QRectF body(centre.x() - 13, centre.y() - 8, 26, 19);
            QPainterPath path = Shapes::continuousRoundedRect(body, 3);
            path.addRoundedRect(QRectF(body.left(), body.top() - 3, 11, 6), 2, 2);
            painter.drawPath(path.simplified());
        } else {
            // Around the centre (20, 16) the page spans x 10 to 30 and y 3 to 29. The outline runs
            // clockwise from just right of the top left corner. Three corners are rounded by 2.5,
            // and the top right one is cut from (23, 3) to (30, 10).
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
    bool folder_ = false;
    // Starts at a real colour, so a paint before the first setPicture() has something to
    // dereference.
    const Palette::Color* color_ = &Palette::kindOther;
};

// A display path the user can select and copy, wrapping anywhere (paths
// seldom have spaces) and as tall as its text.
class InspectorPathText final : public QTextEdit {
public:
    explicit InspectorPathText(QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // Neither scroll bar is needed: the lines wrap to the width and the height is always set
        // to that of the text. The panel around it does the scrolling.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setFont(Font::varnelPath());
        // Without the document's own margin the text lines up with the labels above it, and the
        // document's height is that of the lines alone.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("background: transparent;"));
        QPalette colours = palette();
        colours.setColor(QPalette::Text, Palette::inkMuted());
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A first guess from the width before any layout; resizeEvent() corrects it once the real
        // width is known.
        setFixedHeight(heightFor(width()));
    }
    // A new path; the same one keeps what the user has selected of it.
    void setPath(const QString& path) {
        if (path == toPlainText()) return;
        setPlainText(path);
        // A new text can take more or fewer lines at the same width, and no resize event would
        // come to say so.
        setFixedHeight(heightFor(width()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        const int wanted = heightFor(viewport()->width());
        // Setting the height causes another resize event. The height depends on the width alone,
        // so the second pass finds it as wanted and the recursion ends.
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
        // Setting the text width lays the document out anew, and only then does its size give the
        // wrapped height. The floor of 40 keeps a passing width near zero from wrapping a long
        // path into a column one letter wide and very tall. The height is rounded up, so 31.2
        // gives 32 and the last line is not cut.
        document()->setTextWidth(std::max(width, 40));
        return int(std::ceil(document()->size().height()));
    }
};

// The widgets of the panel on show that a new description fills in; the
// parts a panel lacks are null. `values` and `buttons` follow the
// description's rows and buttons.
struct InspectorParts {
    // The pointers own nothing. The widgets belong to the page through their Qt parents and the
    // page to the scroll area, so this record must be replaced together with the page.
    QWidget* page = nullptr;
    InspectorGlyph* glyph = nullptr;
    KitText* name = nullptr;
    KitText* detail = nullptr;
    KitText* heading = nullptr;
    KitText* size = nullptr;
    Meter* share = nullptr;
    KitText* caption = nullptr;
    std::vector<KitText*> values;
    InspectorPathText* path = nullptr;
    KitText* eyebrow = nullptr;
    std::vector<StyledButton*> buttons;
    KitText* note = nullptr;
};

namespace {

constexpr int inspectorInset = 16, inspectorRadius = 12, inspectorWidth = 260;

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
        // The insets leave a box of 30 × 22 in the 36 × 32 widget, with room for the stroke, half
        // of which falls outside the box.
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

KitText* inspectorText(const QFont& font, const Palette::Color& color, QWidget* parent, int maxLines = 0,
                       Qt::Alignment alignment = Qt::AlignLeft) {
    // The text starts empty; fill() sets it later. A widget made here must therefore be kept in
    // InspectorParts, or it stays blank.
    return new KitText(QString(), font, color, maxLines, alignment, parent);
}

QWidget* inspectorHeader(InspectorParts& parts, QWidget* parent) {
    // Makes the glyph beside a column of name and detail, and records all three in `parts` for
    // fill(). The caller still has to add the returned row to a layout. The words take the spare
    // width, so a long name wraps instead of pushing the glyph.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    parts.glyph = new InspectorGlyph(row);
    layout->addWidget(parts.glyph, 0, Qt::AlignVCenter);
    auto* words = new QWidget(row);
    auto* stack = new QVBoxLayout(words);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    parts.name = inspectorText(Font::varnelHeadline(), Palette::ink, words, 2);
    parts.name->setObjectName(QStringLiteral("inspector name"));
    parts.name->setHeading(true);
    stack->addWidget(parts.name);
    parts.detail = inspectorText(Font::varnelCaption(), Palette::inkMuted, words);
    stack->addWidget(parts.detail);
    layout->addWidget(words, 1, Qt::AlignVCenter);
    return row;
}

// The titles are part of the panel's shape; the values are filled in.
QWidget* inspectorGrid(InspectorParts& parts, const std::vector<InspectorRow>& rows, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    int line = 0;
    for (const InspectorRow& row : rows) {
        layout->addWidget(new KitText(row.title, Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignLeft, box), line, 0,
                          Qt::AlignLeft | Qt::AlignTop);
        KitText* value = inspectorText(Font::varnelCallout(), Palette::ink, box);
        value->setObjectName(row.objectName);
        layout->addWidget(value, line, 1, Qt::AlignTop);
        // Pushed in row order, because fill() pairs values[i] with rows[i]. A second grid in the
        // same panel would break that pairing.
        parts.values.push_back(value);
        ++line;
    }
    // The value column takes all spare width; the titles keep their own.
    layout->setColumnStretch(1, 1);
    return box;
}

KitText* inspectorFigure(InspectorParts& parts, QWidget* parent) {
    // Recorded here and returned so that each panel can place it in its own layout. The caption
    // below works the same way.
    parts.size = inspectorText(Font::varnelLargeTitle(), Palette::ink, parent, 1);
    parts.size->setObjectName(QStringLiteral("inspector size"));
    return parts.size;
}

KitText* inspectorCaption(InspectorParts& parts, const QFont& font, QWidget* parent) {
    parts.caption = inspectorText(font, Palette::inkMuted, parent);
    return parts.caption;
}

// Whether a panel made for `shown` can show `wanted` by its texts, values
// and enabled states alone: the same panel with the same parts, rows and
// buttons. The read errors count too (their paths are drawn as given).
bool sameParts(const InspectorDescription& shown, const InspectorDescription& wanted) {
    // The value is left out on purpose: a row whose value alone changes keeps its widgets, and
    // fill() writes the new text.
    const auto rowShape = [](const InspectorRow& a, const InspectorRow& b) {
        return a.title == b.title && a.objectName == b.objectName;
    };
    // `enabled` is left out, so a button that turns on or off stays the same widget.
    const auto buttonShape = [](const InspectorButton& a, const InspectorButton& b) {
        return a.command == b.command && a.title == b.title && a.role == b.role && a.objectName == b.objectName;
    };
    // std::equal with both ends given is false for lists of different length. That is what keeps
    // the indexes in fill() within range when a page is reused. Heading, size and note are
    // compared only for being there. Anything else build() reads to choose its widgets must be
    // compared here too, or an old page would be kept for a description it does not fit.
    return shown.panel == wanted.panel && shown.heading.has_value() == wanted.heading.has_value() &&
           shown.size.has_value() == wanted.size.has_value() &&
           std::equal(shown.rows.begin(), shown.rows.end(), wanted.rows.begin(), wanted.rows.end(), rowShape) &&
           std::equal(shown.buttons.begin(), shown.buttons.end(), wanted.buttons.begin(), wanted.buttons.end(),
                      buttonShape) &&
           shown.readOnlyNote.has_value() == wanted.readOnlyNote.has_value() &&
           shown.hasActions == wanted.hasActions && shown.errors == wanted.errors;
}

// Sets `text` to `value` only when it differs, so that an unchanged text
// sends no accessibility event and asks for no new layout.
void setShown(KitText* text, const QString& value) {
    // A null widget is accepted, so fill() can pass every part without asking which ones this
    // panel has.
    if (text && text->text() != value) text->setText(value);
}

}  // namespace

InspectorView::InspectorView(MapState& map, QWidget* parent) : QWidget(parent), map_(map) {
    setObjectName(QStringLiteral("inspector"));
    setAccessibleName(QStringLiteral("Inspector"));
    // The test given to the sum holds while its node is still the primary selection. It refers to
    // the map, as the view itself does, so the map must outlive the view.
    sum_ = new LogicalSum([&map](uint32_t node) { return map.selection() == node; }, logicalTotal, this);
    owners_ = new OwnerNames(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so long texts wrap and grow downwards instead of
    // needing a sideways scroll.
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
    nameScrollArea(*scroll_, QStringLiteral("Inspector"));

    // The signals go to scheduleRefresh() and not to refresh(), so an action that sends several of
    // them is described once, after all have arrived. Signals in one such list must share a
    // signature; one with other parameters needs its own connect().
    for (auto signal : {&MapState::contentChanged, &MapState::rootTitleChanged, &MapState::generationChanged}) {
        connect(&map, signal, this, &InspectorView::scheduleRefresh);
    }
    for (auto signal : {&MapSelection::selectionChanged, &MapSelection::selectedChanged}) {
        connect(&map.selectionModel(), signal, this, &InspectorView::scheduleRefresh);
    }
    connect(sum_, &LogicalSum::finished, this, &InspectorView::scheduleRefresh);
    connect(owners_, &OwnerNames::arrived, this, [this](uint32_t uid) {
        // Only the name the panel waits for matters. With nothing pending the optional is empty
        // and equals no uid, so other arrivals are ignored.
        if (description_.ownerPending == uid) scheduleRefresh();
    });
    // Run directly so that the first page and `parts_` exist before the constructor returns.
    refresh();
}

// Defined here because InspectorParts is complete only in this file, and the owning pointer needs
// the whole type to delete it.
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
    // Calls made before the event loop runs again share one timer: three signals in a row give one
    // refresh. If refresh() is called directly in the meantime it clears the flag, and the timer
    // then does nothing. With `this` as its context, the timer is dropped if the view is
    // destroyed.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

void InspectorView::followSelection() {
    const MapState& map = map_;
    const std::optional<uint32_t> selection = map.selection();
    // No selection is given the id 0xFFFFFFFF so that it can be part of the key.
    const std::pair<int64_t, uint32_t> key{map.generation(), selection.value_or(0xFFFFFFFF)};
    // An unchanged key leaves the sum alone. A finished sum itself asks for a refresh, which comes
    // through here again; without this return it would start anew each time and never settle.
    if (sumKey_ == key) return;
    sumKey_ = key;
    // The key includes the content's generation: after a rescan the same id
    // may name another folder, whose sum must not be the old one.
    const auto tree = map.tree();
    // Without a selection, on a map-only tile or without a tree there is nothing to add up, so a
    // sum still at work for the former node is stopped.
    if (!selection || MapNode::isSpecial(*selection) || !tree) {
        sum_->stop();
        return;
    }
    sum_->start(tree->index(), *selection);
}

InspectorInputs InspectorView::inputs() const {
    InspectorInputs in;
    in.map = &map_;
    // Points into `scan_`, so the inputs are for immediate use and must not be kept past the next
    // setScan().
    in.open = scan_.open ? &*scan_.open : nullptr;
    in.running = scan_.running;
    in.readOnly = scan_.readOnly;
    in.startingAdministratorScan = scan_.startingAdministratorScan;
    in.helperReady = scan_.helperReady;
    in.startupName = scan_.startupName;
    in.logical = sum_->result();
    in.owner = [owners = owners_](uint32_t uid) { return owners->text(uid); };
    // An empty folder from the window stands for the home Trash, so describe() is given a path in
    // either case.
    in.trashFolder = scan_.trashFolder.empty() ? homeTrashFolder() : scan_.trashFolder;
    in.user = scan_.user;
    in.deleting = scan_.deleting;
    in.offerShowInOutline = scan_.showsFindPane;
    in.itemCommandsWork = scan_.itemCommandsWork;
    in.deletesWork = scan_.deletesWork;
    return in;
}

void InspectorView::refresh() {
    refreshPending_ = false;
    // Before describe(): the inputs take the sum's result, which must by then belong to the
    // current selection.
    followSelection();
    InspectorDescription wanted = describe(inputs());
    const MapState& map = map_;
    std::pair<std::optional<uint32_t>, std::vector<uint32_t>> selection{map.selection(), map.selected()};
    // The old description is compared before it is overwritten, as it tells what the present page
    // was built for. build() and fill() both read `description_`, so the new one is stored before
    // either runs.
    if (!parts_ || !sameParts(description_, wanted)) {
        description_ = std::move(wanted);
        build();
    } else {
        description_ = std::move(wanted);
        // Another selection in a panel of the same parts starts at its top,
        // as a new panel would, unless the keyboard is in it (Qt keeps the
        // focused widget in view). A sum or a name that arrives keeps the
        // place the user scrolled to.
        if (selection != shownSelection_ && !parts_->page->isAncestorOf(QApplication::focusWidget()))
            scroll_->verticalScrollBar()->setValue(0);
    }
    shownSelection_ = std::move(selection);
    fill();
}

void InspectorView::build() {
    const InspectorDescription& d = description_;
    auto parts = std::make_unique<InspectorParts>();
    // Made without a parent; the scroll area takes ownership at the end. Up to then the page is
    // filled with widgets that have no text yet, which fill() supplies right after build().
    auto* page = parts->page = new QWidget;
    page->setAccessibleName(QStringLiteral("Inspector"));
    page->setObjectName(QStringLiteral("inspector panel"));
    page->setAutoFillBackground(false);
    page->setAttribute(Qt::WA_NoSystemBackground);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(inspectorInset, inspectorInset, inspectorInset, inspectorInset);
    const auto add = [&](QWidget* child) { addLeading(*stack, child); };
    const auto addButtons = [&](const std::vector<InspectorButton>& buttons, QLayout* into) {
        for (const InspectorButton& button : buttons) {
            VarnelButtonStyle style{button.role, true};
            // Copied into the press handler: the description the button came from is replaced at
            // the next refresh, while the button may live on.
            const InspectorCommand command = button.command;
            StyledButton* made = style.button(button.title, [this, command] { press(command); }, page);
            made->setObjectName(button.objectName);
            into->addWidget(made);
            // The order must be that of the description's buttons, as fill() enables buttons[i] by
            // the same index.
            parts->buttons.push_back(made);
        }
    };

    switch (d.panel) {
    case InspectorPanel::nothing: {
        // Together with the stretch added after the switch, this centres the picture and its texts
        // vertically. The other panels have only the later one and so sit at the top.
        stack->addStretch(1);
        auto* centre = new QVBoxLayout;
        centre->setSpacing(10);
        centre->addWidget(new InspectorEmptyGlyph(page), 0, Qt::AlignHCenter);
        parts->name = inspectorText(Font::varnelHeadline(), Palette::ink, page, 0, Qt::AlignHCenter);
        parts->name->setHeading(true);
        centre->addWidget(parts->name);
        parts->caption = inspectorText(Font::varnelCallout(), Palette::inkMuted, page, 0, Qt::AlignHCenter);
        centre->addWidget(parts->caption);
        stack->addLayout(centre);
        break;
    }
    case InspectorPanel::several: {
        parts->heading = inspectorText(Font::varnelHeadline(), Palette::ink, page);
        parts->heading->setHeading(true);
        add(parts->heading);
        add(inspectorFigure(*parts, page));
        add(inspectorCaption(*parts, Font::varnelCallout(), page));
        break;
    }
    case InspectorPanel::item: {
        add(inspectorHeader(*parts, page));
        auto* figures = new QVBoxLayout;
        figures->setSpacing(6);
        figures->addWidget(inspectorFigure(*parts, page));
        parts->share = new Meter({}, 6, page);
        figures->addWidget(parts->share);
        figures->addWidget(inspectorCaption(*parts, Font::varnelCaption(), page));
        stack->addLayout(figures);
        add(new InspectorDivider(page));
        add(inspectorGrid(*parts, d.rows, page));
        parts->path = new InspectorPathText(page);
        parts->path->setObjectName(QStringLiteral("inspector path"));
        nameScrollArea(*parts->path, QStringLiteral("Path"));
        add(parts->path);
        break;
    }
    case InspectorPanel::liveItem: {
        add(inspectorHeader(*parts, page));
        add(inspectorFigure(*parts, page));
        add(inspectorCaption(*parts, Font::varnelCaption(), page));
        parts->path = new InspectorPathText(page);
        parts->path->setObjectName(QStringLiteral("inspector path"));
        add(parts->path);
        break;
    }
    case InspectorPanel::macOS:
    case InspectorPanel::notScannedYet:
        add(inspectorHeader(*parts, page));
        // Without a figure `parts->size` stays null. When one appears later, sameParts() sees the
        // difference and the page is rebuilt.
        if (d.size) add(inspectorFigure(*parts, page));
        add(inspectorCaption(*parts, Font::varnelCallout(), page));
        break;
    case InspectorPanel::unaccounted: {
        add(inspectorHeader(*parts, page));
        add(inspectorFigure(*parts, page));
        add(inspectorCaption(*parts, Font::varnelCallout(), page));
        if (!d.rows.empty()) add(inspectorGrid(*parts, d.rows, page));
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(8);
        // This panel places its buttons itself, above the read errors, so its description must
        // leave `hasActions` false. Otherwise they would be added a second time below, and fill()
        // would index past the description's list.
        addButtons(d.buttons, buttons);
        stack->addLayout(buttons);
        add(new InspectorDivider(page));
        parts->eyebrow = new Eyebrow(QString(), page);
        parts->eyebrow->setObjectName(QStringLiteral("inspector not read"));
        add(parts->eyebrow);
        // These entries are not kept in `parts`, so fill() cannot change them. Any change in the
        // errors therefore has to lead to a new page.
        for (const ReadError& error : d.errors) {
            auto* entry = new QVBoxLayout;
            entry->setSpacing(1);
            auto* path = new KitText(error.path, Font::varnelPath(), Palette::ink, Qt::ElideMiddle, page);
            path->setTipShowsText(true);
            entry->addWidget(path);
            entry->addWidget(new KitText(error.reason, Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, page));
            stack->addLayout(entry);
        }
        break;
    }
    }
    if (d.panel != InspectorPanel::nothing) stack->setSpacing(d.panel == InspectorPanel::unaccounted ? 12 : 14);

    if (d.hasActions) {
        add(new InspectorDivider(page));
        auto* actions = new QVBoxLayout;
        actions->setSpacing(8);
        addButtons(d.buttons, actions);
        if (d.readOnlyNote) {
            parts->note = inspectorText(Font::varnelCaption(), Palette::inkMuted, page);
            parts->note->setObjectName(QStringLiteral("read-only note"));
            actions->addWidget(parts->note);
        }
        stack->addLayout(actions);
    }
    stack->addStretch(1);

    // While the old page is still in the window: once it is taken out, the window no longer tells
    // that one of its widgets held the keyboard.
    if (parts_) keepKeyboard(parts_->page);
    // The old panel goes later: this may run under one of its buttons.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(page);
    if (old) old->deleteLater();
    parts_ = std::move(parts);
}

void InspectorView::fill() {
    const InspectorDescription& d = description_;
    InspectorParts& parts = *parts_;
    if (parts.glyph) parts.glyph->setPicture(d.folder, Palette::kind(uint8_t(d.kind)));
    setShown(parts.name, d.name);
    setShown(parts.detail, d.detail);
    // Heading and size are read only when present. sameParts() has made sure that the page has the
    // matching widget just then.
    if (d.heading) setShown(parts.heading, *d.heading);
    if (d.size) setShown(parts.size, *d.size);
    if (parts.share) {
        // A share that is absent draws as an empty meter. The label goes to accessibility only,
        // since the caption shows the text.
        parts.share->setParts({MeterPart{d.share.value_or(0), &Palette::kind(uint8_t(d.kind)), false}});
        parts.share->setAccessibleName(d.shareLabel);
    }
    setShown(parts.caption, d.caption);
    for (size_t i = 0; i < parts.values.size(); ++i) {
        KitText* value = parts.values[i];
        setShown(value, d.rows[i].value);
        // The widget is named by its row's title; what is read out is the value.
        if (value->accessibleName() != d.rows[i].title) value->setAccessibleName(d.rows[i].title);
    }
    if (parts.path) parts.path->setPath(d.path);
    setShown(parts.eyebrow, d.eyebrow);
    for (size_t i = 0; i < parts.buttons.size(); ++i) {
        // Before the button is disabled, because Qt moves the focus away from a widget as it is
        // disabled, and it would then be too late to tell that the button had it.
        if (!d.buttons[i].enabled) keepKeyboard(parts.buttons[i]);
        parts.buttons[i]->setEnabled(d.buttons[i].enabled);
    }
    if (d.readOnlyNote) setShown(parts.note, *d.readOnlyNote);
}

void InspectorView::keepKeyboard(const QWidget* leaving) {
    // The keyboard in a button that goes or is disabled (its item went
    // away, a delete is at work) goes to the column, which shows it: Qt
    // would pass it on to the window's next widget, the first of its
    // toolbar. So also while a sheet over the window has the keyboard: the
    // window gives it back to the column when the sheet goes.
    const QWidget* held = window()->focusWidget();
    // Both tests are needed: isAncestorOf() is false for the widget itself, which is the case of a
    // single button, while a whole page holds the focus through a widget inside it. A focus
    // elsewhere in the window is left where it is.
    if (held && (held == leaving || leaving->isAncestorOf(held))) scroll_->setFocus(Qt::OtherFocusReason);
}

void InspectorView::press(InspectorCommand command) {
    const MapState& map = map_;
    // Read from the map at the press. Only the panel of several nodes acts on the whole selection.
    // A live map with several nodes selected shows the primary one, so a press there acts on that
    // one alone. Without a selection the list is empty.
    const std::vector<uint32_t> nodes =
        description_.panel == InspectorPanel::several ? map.selected()
        : map.selection()                             ? std::vector<uint32_t>{*map.selection()}
                                                      : std::vector<uint32_t>{};
    switch (command) {
    case InspectorCommand::scanAsAdministrator:
        if (const auto& request = description_.administratorScan) {
            // Copied before the signal: a slot may lead to a new description while the arguments,
            // which may be passed by reference, are still in use.
            const AdministratorScanRequest copy = *request;
            // Disabled at once: the model's own flag follows once its start
            // has read the helper's state.
            for (auto* button : findChildren<StyledButton*>(QStringLiteral("scan as administrator")))
                button->setEnabled(false);
            Q_EMIT administratorScanRequested(copy.root, copy.title, copy.used);
        }
        break;
    case InspectorCommand::moveToTrash:
        // Asked again at the press, because the enabled state follows a queued refresh: a scan or
        // delete that has just begun may not have disabled the button yet.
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
        // The request carries a single node, so with none or several selected the press does
        // nothing.
        if (nodes.size() == 1) Q_EMIT showInOutlineRequested(nodes.front());
        break;
    case InspectorCommand::quickLook: Q_EMIT quickLookRequested(); break;
    case InspectorCommand::reveal: Q_EMIT revealRequested(nodes); break;
    }
}

}  // namespace varnel
