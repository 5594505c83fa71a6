// The main of AppMapRenderTests: the renderer needs a real OpenGL context, so
// on an X display (tools/test runs everything under Xvfb) the program uses
// Qt's xcb platform with Mesa's software rasteriser; without one it falls
// back to the offscreen platform, where the drawing tests skip themselves.
// With --end-before-the-probe-answers it is instead a program that starts
// the driver's probe and ends at once, for the test of that ending.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>

#include "Varnel/Map/MapDriver.h"
#include "support/ForkEachCase.h"

// Mesa and its LLVM back end keep their compiled pipelines and driver tables
// until the process ends; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libGLX\nleak:libGL.so\nleak:libxcb\nleak:libX11\n"
           "leak:libglapi\nleak:libfontconfig\nleak:libdbus\n";
}

int main(int argc, char** argv) {
    // Keeps Mesa's driver mapped to the end, so that the leak checker can
    // still name the frames of the allocations above.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_LAZY | RTLD_NODELETE)) break;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    if (qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE")) qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication application(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--end-before-the-probe-answers") == 0) {
        varnel::MapDriver::prepare();
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return varnel::test::runAllTests(argc, argv);
}
