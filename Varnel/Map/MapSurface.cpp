#include "Varnel/Map/MapSurface.h"

#include <cmath>

#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapColors.h"
#include "Varnel/Map/MapDriver.h"
#include "Varnel/Map/MapFallback.h"
#include "Varnel/Map/MapRenderer.h"

namespace varnel {

namespace {

// What shows where the map has no frame (before the driver answers, or
// under the fallback label): the map's own background in the kit's colours
// of the current appearance. The widget palette stays light in a dark window.
QColor blankColor() {
    const MapColor background = resolveColors(currentAppearance()).background;
    return QColor::fromRgbF(background[0], background[1], background[2], background[3]);
}

}  // namespace

QSurfaceFormat MapSurface::requestedFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSamples(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

MapSurface::MapSurface(QWidget* parent, const MapShaderSources& sources) : QWidget(parent), sources_(sources) {
    // Every pixel is the frame's: nothing needs clearing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fallback_ = makeMapFallback(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fallback_);
    fallback_->hide();
}

MapSurface::~MapSurface() {
    if (!context_) return;
    // The objects of a context go while it is current.
    makeCurrent();
    renderer_.reset();
    target_.reset();
    doneCurrent();
}

void MapSurface::makeCurrent() {
    if (!context_ || !context_->makeCurrent(offscreen_.get())) return;
    if (target_) target_->bind();
}

void MapSurface::doneCurrent() {
    if (context_) context_->doneCurrent();
}

void MapSurface::failWith(const QString& reason) {
    failure_ = reason;
    fallback_->show();
    Q_EMIT unavailable(reason);
}

bool MapSurface::ensureContext(bool wait) {
    if (context_) return true;
    if (contextTried_) return false;
    if (!wait && !MapDriver::answered()) {
        // The window goes on painting meanwhile; the frame follows the answer.
        if (!waitingForDriver_) {
            waitingForDriver_ = true;
            MapDriver::whenAnswered(this, [this] {
                waitingForDriver_ = false;
                // At once: the first frame is what the window waits for.
                frameWanted_ = true;
                if (isVisible()) repaint();
                else update();
            });
        }
        return false;
    }
    contextTried_ = true;
    // The driver's first context comes with the map's renderer built in it;
    // a surface of other programs builds its own.
    std::optional<MapDriver::Context> made = MapDriver::takeContext();
    if (!made) {
        auto offscreen = std::make_unique<QOffscreenSurface>(screen());
        offscreen->setFormat(requestedFormat());
        offscreen->create();
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(requestedFormat());
        context->setScreen(screen());
        if (offscreen->isValid() && context->create()) made = MapDriver::Context{std::move(offscreen), std::move(context), {}};
    }
    if (!made || !made->context->makeCurrent(made->surface.get())) {
        // A display without any OpenGL never reaches initializeGL.
        qCWarning(mapLog).noquote() << "The map cannot draw: no OpenGL context could be made";
        failWith(QStringLiteral("no OpenGL context could be made"));
        return false;
    }
    offscreen_ = std::move(made->surface);
    context_ = std::move(made->context);
    const MapShaderSources& own = mapShaderSources();
    const bool ownPrograms = sources_.tileVertex == own.tileVertex && sources_.tileFragment == own.tileFragment &&
                             sources_.ringVertex == own.ringVertex && sources_.ringFragment == own.ringFragment;
    if (!ownPrograms) made->renderer.reset();  // while current
    prepared_ = std::move(made->renderer);
    initializeGL();
    context_->doneCurrent();
    return true;
}

void MapSurface::initializeGL() {
    renderer_.reset();
    QString reason;
    renderer_ = prepared_ ? std::move(prepared_) : MapRenderer::make(&reason, sources_);
    if (!renderer_) {
        failWith(reason);
        return;
    }
    failure_.clear();
    fallback_->hide();
    renderer_->adopt(tiles_);
    renderer_->setLit(lit_);
}

void MapSurface::setTiles(MapBuffers buffers) {
    lit_ = buffers.lit;
    tiles_ = std::move(buffers);
    if (renderer_) renderer_->adopt(tiles_);
    if (!takingResults_) requestFrame();
}

void MapSurface::setLit(std::optional<MapLitTiles> lit) {
    lit_ = std::move(lit);
    if (renderer_) renderer_->setLit(lit_);
    if (!takingResults_) requestFrame();
}

void MapSurface::setFrame(const MapUniforms& uniforms, const MapColor& background, std::optional<MapRect> ring) {
    uniforms_ = uniforms;
    background_ = background;
    ring_ = ring;
    if (!takingResults_) requestFrame();
}

void MapSurface::requestFrame() {
    frameWanted_ = true;
    update();
}

QSize MapSurface::pixelSize() const {
    const qreal scale = devicePixelRatioF();
    return {int(std::lround(width() * scale)), int(std::lround(height() * scale))};
}

bool MapSurface::drawFrame(bool wait) {
    const QSize pixels = pixelSize();
    if (pixels.isEmpty() || !ensureContext(wait)) return false;
    if (!context_->makeCurrent(offscreen_.get())) return false;
    if (!target_ || target_->size() != pixels) {
        target_.reset();
        auto target = std::make_unique<QOpenGLFramebufferObject>(pixels, QOpenGLFramebufferObject::NoAttachment,
                                                                 GL_TEXTURE_2D, GL_RGBA8);
        if (!target->isValid()) {
            context_->doneCurrent();
            return false;
        }
        target_ = std::move(target);
    }
    target_->bind();
    QOpenGLFunctions* gl = context_->functions();
    gl->glViewport(0, 0, pixels.width(), pixels.height());
    // A frame asked for while this one is drawn (the next of a zoom) is
    // another frame.
    frameWanted_ = false;
    paintGL();
    // Rows come bottom first, each pixel one 32-bit word 0xAARRGGBB on any
    // byte order: the layout of a 32-bit image, which the raster engine
    // copies without converting.
    if (frame_.size() != pixels || frame_.format() != QImage::Format_RGB32) frame_ = QImage(pixels, QImage::Format_RGB32);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    target_->bind();
    gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame_.bits());
    frame_.mirror();
    frame_.setDevicePixelRatio(devicePixelRatioF());
    context_->doneCurrent();
    return true;
}

QImage MapSurface::grabFramebuffer() {
    if (!drawFrame(true)) return {};
    QImage image = frame_;
    image.setDevicePixelRatio(1);
    return image;
}

void MapSurface::paintEvent(QPaintEvent* event) {
    const bool current =
        !frame_.isNull() && frame_.size() == pixelSize() && frame_.devicePixelRatio() == devicePixelRatioF();
    if ((frameWanted_ || !current) && !drawFrame(false) && !current) {
        // No frame to show (the driver has not answered, or the fallback
        // label is up): the map's background.
        QPainter(this).fillRect(event->rect(), blankColor());
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), frame_);
}

void MapSurface::paintGL() {
    QOpenGLFunctions* gl = context_->functions();
    if (!renderer_) {
        // Under the fallback label: the map's background.
        const QColor blank = blankColor();
        gl->glClearColor(float(blank.redF()), float(blank.greenF()), float(blank.blueF()), 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    MapUniforms frame = uniforms_;
    const QSize pixels = pixelSize();
    frame.viewport = {float(pixels.width()), float(pixels.height())};
    frame.pointScale = float(devicePixelRatioF());
    renderer_->draw(frame, background_, ring_);
}

}  // namespace varnel
