#include "Varnel/Shell/LaunchMoments.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QTimer>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Shell/ScanModel.h"
#include "Varnel/Shell/ScanWindow.h"

namespace varnel::LaunchMoments {
namespace {

// Seconds since this process started: its start time in /proc (clock ticks
// after boot) against the boot-time clock.
double secondsSinceStart() {
    std::ifstream in("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    size_t position = close + 2;  // field 3
    for (int field = 3; field < 22 && position != std::string::npos; ++field) position = text.find(' ', position) + 1;
    if (position == std::string::npos || position == 0) return -1;
    const double ticks = std::strtod(text.c_str() + position, nullptr);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - ticks / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

bool enabled() { return qEnvironmentVariableIsSet("VARNEL_REPORT_MOMENTS"); }

void report(const char* name) {
    std::fprintf(stderr, "varnel-moment %s %.4f\n", name, secondsSinceStart());
    std::fflush(stderr);
}

void watch(ScanWindow* window) {
    // Polled briefly rather than wired into the window: only the benchmark
    // asks, and the window's parts come and go as its content changes.
    auto* timer = new QTimer(window);
    timer->setInterval(2);
    QPointer<ScanWindow> guarded(window);
    auto baseline = std::make_shared<int64_t>(-1);
    auto watching = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, window, [guarded, timer, baseline, watching] {
        if (!guarded || !guarded->model() || *watching) return;
        ScanModel* model = guarded->model();
        if (!model->open() || model->running()) return;
        report("open");
        auto* surface = guarded->findChild<MapCanvasWidget*>();
        if (!surface) {
            timer->stop();
            return;
        }
        *watching = true;
        timer->stop();
        // Frames after the open scan's layout went in: the first one is the full map.
        *baseline = surface->canvas().layoutSerial();
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(surface, &MapCanvasWidget::frameDrawn, surface, [surface, baseline, connection] {
            if (!surface->canvas().layout() || surface->canvas().layoutSerial() <= *baseline) return;
            if (QOpenGLContext* context = QOpenGLContext::currentContext()) context->functions()->glFinish();
            report("map");
            QObject::disconnect(*connection);
        });
    });
    timer->start();
}

}  // namespace varnel::LaunchMoments
