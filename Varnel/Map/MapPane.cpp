/*
 * Lays out the treemap's card: a header row of breadcrumbs and a caption above the slot that takes
 * the map view. When the state's path, root title or content changes, MapCrumbs throws its
 * children away and builds them anew, and fitCrumbs shares out the row's width among them. A press
 * on an earlier crumb only asks the state to zoom out; the row itself changes when the state
 * signals. The pane stores its caption and the shared objects, so they outlast a notice and a
 * change of view.
 */
#include "Varnel/Map/MapPane.h"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Map/MapAccessibility.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Map/MapView.h"

namespace varnel {
namespace {

// The same font serves for measuring and drawing, so the widths fitCrumbs computes are those of
// the text on screen. It is built at the first call and kept for the process.
const QFont& crumbFont() {
    static const QFont font = Font::system(12);
    return font;
}
const QFont& lastCrumbFont() {
    static const QFont font = Font::system(12, QFont::DemiBold);
    return font;
}

// The separator after each crumb but the last: a small right-pointing
// chevron. It only shows the path's direction, so assistive technology skips it.
class Chevron final : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) {
        setProperty("varnelDecorative", true);
        setFixedWidth(MapCrumbs::chevronWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::inkMuted(), 1.3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // The chevron spans 3.5 by 7 pixels about the centre; with the 1.3 pen it is 4.8 wide and
        // so stays inside the 6 pixels of chevronWidth.
        const QPointF c = QRectF(rect()).center();
        QPainterPath path;
        path.moveTo(c.x() - 1.75, c.y() - 3.5);
        path.lineTo(c.x() + 1.75, c.y());
        path.lineTo(c.x() - 1.75, c.y() + 3.5);
        painter.drawPath(path);
    }
};

// The current crumb and the caption: one line cut at its end, as wide as its
// text where there is room and as high as the font's line rounded up.
KitText* mapPaneLine(const QString& text, const QFont& font, QWidget* parent) {
    auto* line = new KitText(text, font, Palette::ink, Qt::ElideRight, parent);
    line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->setMinimumHeight(int(std::ceil(QFontMetricsF(font).height())));
    return line;
}

}  // namespace

// Works in two passes: the first gives each crumb its full width and sums the row, the second
// takes the excess away from the front. An empty list returns early, which also keeps names.size()
// - 1 below from wrapping round.
std::vector<MapCrumbFit> fitCrumbs(const std::vector<QString>& names, const QFontMetricsF& earlier,
                                   const QFontMetricsF& last, double separator, double available) {
    std::vector<MapCrumbFit> fits;
    if (names.empty()) return fits;
    const QString ellipsis = QStringLiteral("…");
    double total = separator * double(names.size() - 1);
    for (size_t i = 0; i < names.size(); ++i) {
        const QFontMetricsF& metrics = i + 1 == names.size() ? last : earlier;
        fits.push_back({names[i], metrics.horizontalAdvance(names[i])});
        total += fits.back().width;
    }
    // With widths 50, 40 and 30, separators of 14 and 100 available, the total is 148 and the
    // excess 48. If an ellipsis is 10 wide, the first crumb gives 40 and 8 remain; the second is
    // elided to at most 32, and if that draws 29 wide the excess falls to -3 and the last crumb
    // stays whole.
    double excess = total - available;
    for (size_t i = 0; i < fits.size() && excess > 0; ++i) {
        const QFontMetricsF& metrics = i + 1 == fits.size() ? last : earlier;
        // A name narrower than the ellipsis would grow by being elided, so its own width is its
        // floor and it gives nothing.
        const double narrowest = std::min(fits[i].width, metrics.horizontalAdvance(ellipsis));
        const double give = std::min(excess, fits[i].width - narrowest);
        if (give <= 0) continue;
        const double width = fits[i].width - give;
        fits[i].text = metrics.elidedText(names[i], Qt::ElideRight, width);
        if (fits[i].text.isEmpty()) fits[i].text = ellipsis;
        // Elided text can be narrower than the width it was given, so the excess shrinks by what
        // is really drawn and later crumbs are not cut more than needed.
        const double drawn = metrics.horizontalAdvance(fits[i].text);
        excess -= fits[i].width - drawn;
        fits[i].width = drawn;
    }
    return fits;
}

// ---- Crumb button.

MapCrumbButton::MapCrumbButton(const QString& name, QWidget* parent) : QAbstractButton(parent), shown_(name) {
    setText(name);
    setFont(crumbFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void MapCrumbButton::setShown(const QString& shown) {
    shown_ = shown;
    update();
}

QSize MapCrumbButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(shown_))), int(std::ceil(metrics.height()))};
}

void MapCrumbButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Palette::inkMuted());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown_);
    if (keyboardFocus_) {
        painter.setPen(QPen(Palette::varnel(), 1));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}

void MapCrumbButton::focusInEvent(QFocusEvent* event) {
    // Focus that comes from code or from the window becoming active draws no mark. The base
    // handler asks for the repaint.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void MapCrumbButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

// ---- Crumbs.

MapCrumbs::MapCrumbs(MapState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

void MapCrumbs::rebuild() {
    // The old widgets are deleted at once, not later, so this must not run inside a signal of one
    // of the crumbs.
    for (QWidget* crumb : crumbs_) delete crumb;
    for (QWidget* chevron : chevrons_) delete chevron;
    crumbs_.clear();
    chevrons_.clear();
    names_.clear();
    const auto& path = state_.path();
    for (size_t i = 0; i < path.size(); ++i) {
        const QString name = Formats::display(state_.name(path[i]));
        names_.push_back(name);
        if (i + 1 == path.size()) {
            auto* title = mapPaneLine(name, lastCrumbFont(), this);
            title->setObjectName(QStringLiteral("crumb current"));
            crumbs_.push_back(title);
            break;
        }
        auto* button = new MapCrumbButton(name, this);
        button->setObjectName(QStringLiteral("crumb %1").arg(i));
        const int64_t index = int64_t(i);
        // Queued: the press removes this very button.
        connect(button, &QAbstractButton::clicked, this, [this, index] { state_.zoomOut(index); },
                Qt::QueuedConnection);
        crumbs_.push_back(button);
        chevrons_.push_back(new Chevron(this));
    }
    // Children made after their parent is on screen start out hidden.
    for (QWidget* crumb : crumbs_) crumb->show();
    for (QWidget* chevron : chevrons_) chevron->show();
    // Placed here because a rebuild at an unchanged size brings no resizeEvent. The new size hint
    // may still lead the layout to resize the row, which places the crumbs again.
    place();
    updateGeometry();
}

// Measures the full names, not the elided ones, so that a shortened row still asks for the room it
// would need to show everything.
QSize MapCrumbs::sizeHint() const {
    const double separator = 2 * spacing + chevronWidth;
    double width = names_.empty() ? 0 : separator * double(names_.size() - 1);
    for (size_t i = 0; i < names_.size(); ++i) {
        width += QFontMetricsF(i + 1 == names_.size() ? lastCrumbFont() : crumbFont()).horizontalAdvance(names_[i]);
    }
    return {int(std::ceil(width)), int(std::ceil(QFontMetricsF(lastCrumbFont()).height()))};
}

QSize MapCrumbs::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void MapCrumbs::resizeEvent(QResizeEvent*) {
    place();
}

void MapCrumbs::place() {
    const std::vector<MapCrumbFit> fits = fitCrumbs(names_, QFontMetricsF(crumbFont()),
                                                    QFontMetricsF(lastCrumbFont()), 2 * spacing + chevronWidth,
                                                    width());
    // x keeps the fractions and only the geometry is rounded, so rounding errors do not add up
    // along the row. After a first crumb 30.4 wide the chevron goes to round(34.4) = 34 and the
    // next crumb to round(44.4) = 44.
    double x = 0;
    for (size_t i = 0; i < crumbs_.size() && i < fits.size(); ++i) {
        const int w = int(std::ceil(fits[i].width));
        crumbs_[i]->setGeometry(int(std::round(x)), 0, w, height());
        if (auto* button = qobject_cast<MapCrumbButton*>(crumbs_[i])) button->setShown(fits[i].text);
        x += fits[i].width;
        if (i < chevrons_.size()) {
            chevrons_[i]->setGeometry(int(std::round(x + spacing)), 0, chevronWidth, height());
            x += 2 * spacing + chevronWidth;
        }
    }
}

// ---- Pane.

MapPane::MapPane(MapState& state, QWidget* parent) : QWidget(parent), state_(state) {
    ensureKitAccessibility();
    ensureMapAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(padding, 0, padding, 0);
    row->setSpacing(0);
    crumbs_ = new MapCrumbs(state_, header);
    caption_ = mapPaneLine(QString(), Font::varnelCaption(), header);
    caption_->setObjectName(QStringLiteral("map caption"));
    row->addWidget(crumbs_, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(caption_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // The map begins right below the header, inset on the other three sides.
    auto* mapArea = new QWidget(this);
    auto* inset = new QVBoxLayout(mapArea);
    inset->setContentsMargins(mapInset, 0, mapInset, mapInset);
    slot_ = new QWidget(mapArea);
    slot_->setObjectName(QStringLiteral("map"));
    slot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    slotLayout_ = new QVBoxLayout(slot_);
    slotLayout_->setContentsMargins(0, 0, 0, 0);
    inset->addWidget(slot_);
    column->addWidget(mapArea, 1);

    // Names may change while the path does not, so title and content changes rebuild the row as
    // well.
    connect(&state_, &MapState::pathChanged, crumbs_, &MapCrumbs::rebuild);
    connect(&state_, &MapState::rootTitleChanged, crumbs_, &MapCrumbs::rebuild);
    connect(&state_, &MapState::contentChanged, crumbs_, &MapCrumbs::rebuild);
    connect(&state_, &MapState::noticeChanged, this, &MapPane::updateCaption);
    updateCaption();
}

// The delegated constructor has made the slot's layout by now, which setMapView needs.
MapPane::MapPane(MapState& state, const ScanClock& clock, QWidget* parent) : MapPane(state, parent) {
    setMapView(MapView::make(state, clock));
}

void MapPane::setCaption(const QString& caption) {
    captionText_ = caption;
    updateCaption();
}

void MapPane::updateCaption() {
    if (const auto& notice = state_.notice()) {
        caption_->setText(Formats::display(*notice));
        caption_->setColor(Palette::danger);
    } else {
        caption_->setText(captionText_);
        caption_->setColor(Palette::inkMuted);
    }
}

// The old view is deleted before the new one goes in, so `view` must not be the view already in
// place. Null leaves the slot empty.
void MapPane::setMapView(QWidget* view) {
    delete view_.data();
    view_ = view;
    if (!view) return;
    slotLayout_->addWidget(view);
    if (auto* canvas = qobject_cast<MapCanvasWidget*>(view)) {
        connect(canvas, &MapCanvasWidget::contextMenuRequested, this, &MapPane::contextMenuRequested);
        connect(canvas, &MapCanvasWidget::dragRequested, this, &MapPane::dragRequested);
        connect(canvas, &MapCanvasWidget::quickLookRequested, this, &MapPane::quickLookRequested);
        connect(canvas, &MapCanvasWidget::openRequested, this, &MapPane::openRequested);
        // Both pointers are null if share has not been called yet or the shared object has since
        // been destroyed. share itself hands them to a canvas already in place, so either order of
        // calls works.
        canvas->canvas().setHandOver(handOver_);
        canvas->canvas().setMeasurements(measurements_);
    }
}

void MapPane::share(MapHandOver* handOver, MapMeasurements* measurements) {
    handOver_ = handOver;
    measurements_ = measurements;
    if (auto* canvas = qobject_cast<MapCanvasWidget*>(view_.data())) {
        canvas->canvas().setHandOver(handOver);
        canvas->canvas().setMeasurements(measurements);
    }
}

void MapPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::continuousRoundedRect(rect(), radius), Palette::surface());
}

}  // namespace varnel
