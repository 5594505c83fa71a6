#pragma once
// A thin OpenGL widget that draws what it is given with a MapRenderer: the
// host of the renderer until the canvas takes over, and what tests and
// screenshots draw into. It asks for an OpenGL 3.3 core context; when no
// renderer can be made it shows the map's fallback label instead.
//
// Threading: GUI thread only. Like Qt's own examples, GL objects are made in
// initializeGL and released, with the context current, when the context is
// about to go (a move to another top-level window replaces it) or the widget
// is destroyed. Setters store and schedule a repaint; uploads happen in
// paintGL.

#include <memory>
#include <optional>

#include <QOpenGLWidget>
#include <QString>

#include "Varnel/Map/MapBuffers.h"
#include "Varnel/Map/MapShaders.h"

class QLabel;

namespace varnel {

class MapRenderer;

class MapSurface : public QOpenGLWidget {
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

Q_SIGNALS:
    // A renderer could not be made; `reason` carries the driver's log.
    void unavailable(const QString& reason);

protected:
    void initializeGL() override;
    void paintGL() override;
    void paintEvent(QPaintEvent* event) override;

    // Set while a frame begins by taking what has arrived for it: what that
    // changes is drawn in this frame and asks for no other.
    bool takingResults_ = false;

private:
    void cleanup();
    // The context is about to go: its objects are released while it is current.
    void contextGoing();

    MapShaderSources sources_;
    std::unique_ptr<MapRenderer> renderer_;
    QString failure_;
    QLabel* fallback_ = nullptr;
    MapBuffers tiles_;
    std::optional<MapLitTiles> lit_;
    MapUniforms uniforms_;
    MapColor background_{1, 1, 1, 1};
    std::optional<MapRect> ring_;
};

}  // namespace varnel
