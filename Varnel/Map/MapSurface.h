#pragma once
// A thin widget that draws what it is given with a MapRenderer: the host of
// the renderer until the canvas takes over, and what tests and screenshots
// draw into. It draws each frame with an OpenGL 3.3 core context of its own
// into a framebuffer off screen, reads the frame back and paints it as an
// image; when no renderer can be made it shows the map's fallback label
// instead.
//
// The window around it then stays a plain raster window. An OpenGL widget
// would have Qt compose the whole window through OpenGL on every repaint of
// any widget in it, which on a software rasteriser costs far more than
// reading one frame back; the labels and the hover card above the map stay
// ordinary translucent widgets, and the window grabs like any other.
//
// Threading: GUI thread only. The context is made on the first paint (the
// driver's first one, once its probe has answered: paints before that show
// the map's background) and kept for the widget's life, whatever window it
// moves to; GL objects are
// made in initializeGL and released, with the context current, when the
// widget is destroyed. Setters store and ask for a frame; uploads and draws
// happen in paintGL, called from the paint that follows. A paint that no
// frame was asked for (an overlay moved, the window was exposed again)
// shows the last frame.

#include <memory>
#include <optional>

#include <QImage>
#include <QString>
#include <QSurfaceFormat>
#include <QWidget>

#include "Varnel/Map/MapBuffers.h"
#include "Varnel/Map/MapShaders.h"

class QLabel;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace varnel {

class MapRenderer;

class MapSurface : public QWidget {
    Q_OBJECT
public:
    explicit MapSurface(QWidget* parent = nullptr, const MapShaderSources& sources = mapShaderSources());
    ~MapSurface() override;

    // The surface format the map asks for: OpenGL 3.3 core, no multisampling
    // (edges are anti-aliased in the shader).
    static QSurfaceFormat requestedFormat();

    // Absent until the first initializeGL, and when it could not be made.
    MapRenderer* renderer() const { return renderer_.get(); }
    // Why no renderer could be made; empty while there is one or none was tried.
    const QString& failure() const { return failure_; }
    QLabel* fallback() const { return fallback_; }

    // The tiles to draw, kept for the next context too.
    void setTiles(MapBuffers buffers);
    void setLit(std::optional<MapLitTiles> lit);
    int64_t tileCount() const { return tiles_.count; }
    // Per-frame values; viewport and pointScale are taken from the widget.
    void setFrame(const MapUniforms& uniforms, const MapColor& background, std::optional<MapRect> ring);

    // Asks for a new frame, drawn at the next paint.
    void requestFrame();
    // Draws a frame now and returns it, in device pixels; null while the
    // widget is empty or no context can be made.
    QImage grabFramebuffer();

    // The widget's context, absent until the first paint or grab, and when
    // none could be made. makeCurrent makes it current with the frame's
    // framebuffer bound, as paintGL finds it.
    QOpenGLContext* context() const { return context_.get(); }
    bool isValid() const { return context_ != nullptr; }
    void makeCurrent();
    void doneCurrent();

Q_SIGNALS:
    // A renderer could not be made; `reason` carries the driver's log.
    void unavailable(const QString& reason);

protected:
    // Called once, with the new context current.
    virtual void initializeGL();
    // Draws the frame into the bound framebuffer, with the context current.
    virtual void paintGL();
    void paintEvent(QPaintEvent* event) override;

    // Set while a frame begins by taking what has arrived for it: what that
    // changes is drawn in this frame and asks for no other.
    bool takingResults_ = false;

private:
    // Makes the context on first use; false when there is none, or, unless
    // `wait`, while the driver's probe has not answered yet.
    bool ensureContext(bool wait);
    // Draws a frame at the widget's current size into frame_.
    bool drawFrame(bool wait);
    // The widget's size in device pixels.
    QSize pixelSize() const;
    void failWith(const QString& reason);

    MapShaderSources sources_;
    std::unique_ptr<MapRenderer> renderer_;
    std::unique_ptr<MapRenderer> prepared_;  // built with the driver's context, until initializeGL takes it
    QString failure_;
    QLabel* fallback_ = nullptr;
    MapBuffers tiles_;
    std::optional<MapLitTiles> lit_;
    MapUniforms uniforms_;
    MapColor background_{1, 1, 1, 1};
    std::optional<MapRect> ring_;

    std::unique_ptr<QOffscreenSurface> offscreen_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> target_;
    bool contextTried_ = false;
    bool waitingForDriver_ = false;
    QImage frame_;  // the last frame drawn, top row first
    bool frameWanted_ = true;
};

}  // namespace varnel
