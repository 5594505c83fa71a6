#include "Varnel/Map/MapSurface.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QVBoxLayout>

#include "Varnel/Map/MapFallback.h"
#include "Varnel/Map/MapRenderer.h"

namespace varnel {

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

MapSurface::MapSurface(QWidget* parent, const MapShaderSources& sources) : QOpenGLWidget(parent), sources_(sources) {
    setFormat(requestedFormat());
    fallback_ = makeMapFallback(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fallback_);
    fallback_->hide();
}

MapSurface::~MapSurface() {
    if (!context()) return;
    // The base class destroys the context after this object's members are
    // gone: nothing of ours may hear its last signal.
    disconnect(context(), nullptr, this, nullptr);
    if (renderer_) contextGoing();
}

void MapSurface::cleanup() { renderer_.reset(); }

void MapSurface::contextGoing() {
    makeCurrent();
    cleanup();
    doneCurrent();
}

void MapSurface::paintEvent(QPaintEvent* event) {
    QOpenGLWidget::paintEvent(event);
    // A display without any OpenGL never reaches initializeGL: a widget that
    // painted and still has no context falls back.
    if (isValid() || !failure_.isEmpty() || size().isEmpty()) return;
    failure_ = QStringLiteral("no OpenGL context could be made");
    qCWarning(mapLog).noquote() << "The map cannot draw:" << failure_;
    fallback_->show();
    Q_EMIT unavailable(failure_);
}

void MapSurface::initializeGL() {
    // A new context (first show, or a move to another window): the old
    // renderer's objects went with the old one.
    renderer_.reset();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MapSurface::contextGoing, Qt::UniqueConnection);
    QString reason;
    renderer_ = MapRenderer::make(&reason, sources_);
    if (!renderer_) {
        failure_ = reason;
        fallback_->show();
        Q_EMIT unavailable(reason);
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
    if (!takingResults_) update();
}

void MapSurface::setLit(std::optional<MapLitTiles> lit) {
    lit_ = std::move(lit);
    if (renderer_) renderer_->setLit(lit_);
    if (!takingResults_) update();
}

void MapSurface::setFrame(const MapUniforms& uniforms, const MapColor& background, std::optional<MapRect> ring) {
    uniforms_ = uniforms;
    background_ = background;
    ring_ = ring;
    if (!takingResults_) update();
}

void MapSurface::paintGL() {
    if (!renderer_) {
        // Under the fallback label: the window's own colour.
        const QColor window = palette().color(QPalette::Window);
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(float(window.redF()), float(window.greenF()), float(window.blueF()), 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    MapUniforms frame = uniforms_;
    const qreal scale = devicePixelRatioF();
    frame.viewport = {float(width() * scale), float(height() * scale)};
    frame.pointScale = float(scale);
    renderer_->draw(frame, background_, ring_);
}

}  // namespace varnel
