#include "Varnel/Map/MapCanvasWidget.h"

#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FocusRing.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapLabel.h"
#include "Varnel/Map/MapLabels.h"
#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Map/MapTipView.h"

namespace varnel {

namespace {

// The canvas's renderer: the surface keeps the tiles across contexts and
// hands them to the OpenGL renderer; a frame is drawn only while one exists.
class SurfaceRendering final : public MapRendering {
public:
    explicit SurfaceRendering(MapSurface& surface) : surface_(surface) {}

    void adopt(const MapBuffers& buffers) override { surface_.setTiles(buffers); }
    void setLit(const std::optional<MapLitTiles>& lit) override { surface_.setLit(lit); }
    void empty() override { surface_.setTiles(MapBuffers{}); }
    int64_t tileCount() const override { return surface_.tileCount(); }
    void draw(const MapUniforms& uniforms, const MapColor& background, const std::optional<MapRect>& ring) override {
        if (MapRenderer* renderer = surface_.renderer()) renderer->draw(uniforms, background, ring);
    }

private:
    MapSurface& surface_;
};

}  // namespace

MapCanvasWidget::MapCanvasWidget(MapState& state, Executor& executor, const ScanClock& clock, QWidget* parent)
    : MapSurface(parent), state_(state) {
    setObjectName(QStringLiteral("map"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Parented here as well as owned: assistive technology finds the canvas
    // through this widget, which presents it (MapAccessibility).
    canvas_ = std::make_unique<MapCanvas>(state, std::make_unique<SurfaceRendering>(*this), executor, clock, this);
    labels_ = new MapLabels(this);
    labels_->hide();
    // Above the labels; the canvas's own timer decides when it shows.
    tip_ = new MapTipView(this);
    tip_->hide();
    // The map shows its focus before anything in it is selected.
    new FocusRing(this, this, 4);
    connect(canvas_.get(), &MapCanvas::tipChanged, this, &MapCanvasWidget::followTip);
    // A result taken while a frame is drawn is in that frame.
    connect(canvas_.get(), &MapCanvas::redrawRequested, this, [this] {
        if (!takingResults_) requestFrame();
    });
    connect(canvas_.get(), &MapCanvas::labelsChanged, this, &MapCanvasWidget::followLabels);
    connect(canvas_.get(), &MapCanvas::focusRequested, this, [this] { setFocus(Qt::MouseFocusReason); });
    if (AppearanceWatcher* watcher = AppearanceWatcher::instance()) {
        connect(watcher, &AppearanceWatcher::changed, this, &MapCanvasWidget::applyAppearance);
    }
    applyAppearance(currentAppearance());
}

// The canvas goes first: its renderer forwards to this surface.
MapCanvasWidget::~MapCanvasWidget() { canvas_.reset(); }

void MapCanvasWidget::applyAppearance(const Appearance& appearance) {
    appearance_ = appearance;
    labels_->setAppearance(appearance);
    canvas_->setAppearance(appearance);
}

void MapCanvasWidget::followSize() {
    scale_ = devicePixelRatioF();
    labels_->setGeometry(rect());
    canvas_->setViewSize(QSizeF(size()), scale_);
}

void MapCanvasWidget::followLabels() {
    labels_->setLabels(canvas_->labels());
    labels_->setVisible(canvas_->labelsVisible() && !canvas_->labels().empty());
    if (labels_->isVisible()) {
        labels_->raise();
        tip_->raise();  // the card stays above the labels
    }
}

void MapCanvasWidget::followTip() {
    const std::optional<MapTipInfo>& tip = canvas_->tip();
    if (!tip) {
        tip_->hide();
        return;
    }
    const double widest = MapLabelPlacement::cardWidest(width());
    tip_->set(*tip, widest, MapLabelPlacement::cardNarrowest(widest));
    const QSize card = tip_->sizeHint();
    const QRectF frame = canvas_->tipFrame(QSizeF(card));
    tip_->setGeometry(QRect(QPoint(int(std::lround(frame.x())), int(std::lround(frame.y()))), card));
    tip_->show();
    tip_->raise();
}

void MapCanvasWidget::paintGL() {
    if (!renderer()) {
        MapSurface::paintGL();
        return;
    }
    // A move to a screen of another density reaches the widget only here.
    if (devicePixelRatioF() != scale_) followSize();
    // Setting the current appearance repaints every widget: a change seen
    // here is followed even where no watcher runs.
    if (currentAppearance() != appearance_) applyAppearance(currentAppearance());
    takingResults_ = true;
    canvas_->prepareFrame();
    takingResults_ = false;
    canvas_->drawFrame();
    Q_EMIT frameDrawn();
}

void MapCanvasWidget::resizeEvent(QResizeEvent* event) {
    MapSurface::resizeEvent(event);
    followSize();
}

void MapCanvasWidget::showEvent(QShowEvent* event) {
    MapSurface::showEvent(event);
    followSize();
    canvas_->setVisible(true);
}

void MapCanvasWidget::hideEvent(QHideEvent* event) {
    MapSurface::hideEvent(event);
    canvas_->setVisible(false);
}

void MapCanvasWidget::changeEvent(QEvent* event) {
    MapSurface::changeEvent(event);
    // Without a watcher the palette is what tells light from dark.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyAppearance(currentAppearance());
    }
}

void MapCanvasWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return MapSurface::mousePressEvent(event);
    canvas_->mousePressed(event->position(), 1);
    event->accept();
}

void MapCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return MapSurface::mouseDoubleClickEvent(event);
    canvas_->mousePressed(event->position(), 2);
    event->accept();
}

void MapCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!(event->buttons() & Qt::LeftButton)) {
        canvas_->mouseMoved(event->position());
        return;
    }
    if (const std::optional<MapDragOut> out = canvas_->mouseDragged(event->position())) Q_EMIT dragRequested(out->node);
}

void MapCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A press that did not become a drag has done its work on the press.
    event->accept();
}

void MapCanvasWidget::leaveEvent(QEvent* event) {
    MapSurface::leaveEvent(event);
    canvas_->mouseExited();
}

void MapCanvasWidget::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        Q_EMIT quickLookRequested();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        if (const std::optional<uint32_t> selected = state_.selection(); selected && !state_.isFolder(*selected)) {
            Q_EMIT openRequested();
            event->accept();
            return;
        }
    }
    if (canvas_->keyPressed(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    MapSurface::keyPressEvent(event);  // to the parent
}

std::unique_ptr<QMimeData> MapCanvasWidget::copyData(const std::vector<uint32_t>& nodes) const {
    return state_.pathsData(nodes);
}

void MapCanvasWidget::copy() {
    if (std::unique_ptr<QMimeData> data = copyData(state_.selected())) {
        QGuiApplication::clipboard()->setMimeData(data.release());
    }
}

void MapCanvasWidget::focusInEvent(QFocusEvent* event) {
    MapSurface::focusInEvent(event);
    canvas_->setFocused(true);
}

void MapCanvasWidget::focusOutEvent(QFocusEvent* event) {
    MapSurface::focusOutEvent(event);
    canvas_->setFocused(false);
}

void MapCanvasWidget::contextMenuEvent(QContextMenuEvent* event) {
    const std::vector<uint32_t> nodes = canvas_->contextMenuNodes(QPointF(event->pos()));
    event->accept();
    if (!nodes.empty()) Q_EMIT contextMenuRequested(nodes, event->globalPos());
}

}  // namespace varnel
