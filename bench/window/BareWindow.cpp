// varnel-bare-window [WIDTH HEIGHT]: the least a Qt Widgets program holds
// with a window of that size (the scan window's) whose one view is an OpenGL widget (OpenGL 3.3
// core, as the map asks for). It links Qt alone, so what it holds is Qt's,
// the display's and the OpenGL driver's (Mesa's llvmpipe keeps its buffers
// in the process): the floor under Varnel's window in `varnel-app-bench
// memory`. It writes "varnel-moment map S" on stderr, as Varnel does, once
// its first frame is finished, and then stays until it is ended.

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

namespace {

double secondsOnClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const double started = secondsOnClock();

class BareView : public QOpenGLWidget {
protected:
    void paintGL() override {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0.2f, 0.4f, 0.6f, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glFinish();
        if (reported_) return;
        reported_ = true;
        std::fprintf(stderr, "varnel-moment map %.3f\n", secondsOnClock() - started);
        std::fflush(stderr);
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QMainWindow window;
    auto* view = new BareView;
    view->setFormat(format);
    window.setCentralWidget(view);
    const int width = argc > 2 ? std::atoi(argv[1]) : 0, height = argc > 2 ? std::atoi(argv[2]) : 0;
    window.resize(width > 0 ? width : 1280, height > 0 ? height : 800);
    window.show();
    return QApplication::exec();
}
