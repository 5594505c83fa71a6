#pragma once
// A current OpenGL 3.3 core context on an offscreen surface, a MapRenderer in
// it and a framebuffer object to draw into and read back. Skips the test,
// saying why, when the display offers no such context.
#include <gtest/gtest.h>

#include <memory>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Map/MapSurface.h"

namespace varnel::test {

class GlContext {
public:
    // Empty when a context can be had; else the reason to skip.
    QString open() {
        surface_.setFormat(MapSurface::requestedFormat());
        surface_.create();
        if (!surface_.isValid()) return QStringLiteral("no offscreen surface on this platform");
        context_.setFormat(MapSurface::requestedFormat());
        if (!context_.create()) return QStringLiteral("no OpenGL context on this platform");
        const QSurfaceFormat format = context_.format();
        if (context_.isOpenGLES() || format.version() < qMakePair(3, 3))
            return QStringLiteral("the display offers only OpenGL %1.%2").arg(format.majorVersion()).arg(format.minorVersion());
        if (!context_.makeCurrent(&surface_)) return QStringLiteral("the context cannot be made current");
        return {};
    }
    ~GlContext() {
        if (QOpenGLContext::currentContext() == &context_) context_.doneCurrent();
    }
    QOpenGLContext& context() { return context_; }

private:
    QOffscreenSurface surface_;
    QOpenGLContext context_;
};

#define VARNEL_NEED_GL(gl)                                                     \
    do {                                                                       \
        const QString why = (gl).open();                                       \
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();                 \
    } while (0)

// Draws one frame of `renderer` into a fresh width × height framebuffer and
// returns it with its origin at the top left.
inline QImage drawFrame(MapRenderer& renderer, int width, int height, MapUniforms uniforms, const MapColor& background,
                        const std::optional<MapRect>& ring = std::nullopt) {
    QOpenGLFramebufferObject target(width, height);  // RGBA8, no depth, no samples
    target.bind();
    uniforms.viewport = {float(width), float(height)};
    renderer.draw(uniforms, background, ring);
    // Flipped to a top-left origin; the background is opaque, so every
    // pixel is too and the premultiplied read-back holds the plain values.
    QImage image = target.toImage(true);
    target.release();
    return image.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace varnel::test
