// The main of every application test program: one QApplication, on the
// offscreen platform unless the environment names another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "support/ForkEachCase.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // The fonts are read once, here, not again by each case's own process
    // when cases are forked from this one.
    (void)QFontMetrics(QApplication::font()).height();
    return varnel::test::runAllTests(argc, argv);
}
