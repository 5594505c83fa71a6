// varnel-app-bench floor-window [--native | --offscreen]: the floor under
// `launch`. A bare window of the scan window's size whose one view is an
// OpenGL widget of the map's format, from process start to that view's
// first frame finished on the GPU (the moment "map", as Varnel reports it).
// Whatever Varnel takes beyond this on the same display is its own: its
// windows, its scan, its layout. With --native the view is a native OpenGL
// window in a window container instead, so the window itself is not
// composed through OpenGL; with --offscreen it is a plain widget that draws
// its frame with a context of its own off screen and paints it read back,
// as Varnel's map does.

#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QOpenGLWindow>
#include <QPainter>

#include "Varnel/Map/MapSurface.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Windows/LaunchMoments.h"

namespace {

// Clears the view and waits for the GPU.
void clearFrame(QOpenGLContext* context) {
    QOpenGLFunctions* gl = context->functions();
    gl->glClearColor(0.2f, 0.4f, 0.6f, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glFinish();
}

// Reports the moment, the first time.
void reportOnce(bool& reported) {
    if (reported) return;
    reported = true;
    varnel::LaunchMoments::report("map");
}

// The frame in an OpenGL widget, or in a native OpenGL window inside the
// widget window, whose rest then stays raster-drawn.
template <typename View>
class FloorGlView : public View {
protected:
    void paintGL() override {
        clearFrame(this->context());
        reportOnce(reported_);
    }

private:
    bool reported_ = false;
};

// The same frame drawn off screen and painted as an image: the window is a
// plain raster window.
class FloorOffscreenView : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (!context_.isValid()) {
            surface_.setFormat(varnel::MapSurface::requestedFormat());
            surface_.create();
            context_.setFormat(varnel::MapSurface::requestedFormat());
            if (!context_.create()) return;
        }
        if (!context_.makeCurrent(&surface_)) return;
        const QSize pixels = size() * devicePixelRatio();
        if (!target_ || target_->size() != pixels)
            target_ = std::make_unique<QOpenGLFramebufferObject>(pixels, QOpenGLFramebufferObject::NoAttachment,
                                                                 GL_TEXTURE_2D, GL_RGBA8);
        target_->bind();
        context_.functions()->glViewport(0, 0, pixels.width(), pixels.height());
        clearFrame(&context_);
        QImage frame(pixels, QImage::Format_RGB32);
        context_.functions()->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                             frame.bits());
        frame.mirror();
        context_.doneCurrent();
        QPainter(this).drawImage(rect(), frame);
        reportOnce(reported_);
    }

private:
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    std::unique_ptr<QOpenGLFramebufferObject> target_;
    bool reported_ = false;
};

}  // namespace

int floorWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    const std::string form = argc > 2 ? argv[2] : "";
    if (form == "--native") {
        auto* native = new FloorGlView<QOpenGLWindow>;
        native->setFormat(varnel::MapSurface::requestedFormat());
        window.setCentralWidget(QWidget::createWindowContainer(native));
    } else if (form == "--offscreen") {
        window.setCentralWidget(new FloorOffscreenView);
    } else {
        auto* view = new FloorGlView<QOpenGLWidget>;
        view->setFormat(varnel::MapSurface::requestedFormat());
        window.setCentralWidget(view);
    }
    window.resize(varnel::Scenes::scanWidth, varnel::Scenes::scanHeight);
    window.show();
    return QApplication::exec();
}
