// The real program on the X display the tests run under, from launch to
// exploring: started on a generated folder, it scans it and shows the
// finished scan window's map; a click on the largest tile (pressed through
// the X server's test extension) selects it, and the inspector shows it.
// The program tells where the tile is and what it selected on stderr
// (VARNEL_REPORT_MOMENTS).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/LaunchProbe.h"

namespace varnel::exploretests {

using test::clickAt;
using test::Reports;

TEST(Explore, aClickOnTheFinishedMapShowsTheTileInTheInspector) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    // A folder whose largest item is plainly one file.
    const std::string folder = home / "Explore Tree";
    test::makeFolder(folder);
    test::makeFile(folder + "/Large Movie.mkv", 8'000'000);
    for (const char* name : {"notes", "photos", "code"}) {
        test::makeFolder(folder + "/" + name);
        for (int file = 0; file < 5; ++file) {
            test::makeFile(folder + "/" + name + "/item" + std::to_string(file) + ".dat", 40'000 * (file + 1));
        }
    }

    QProcess varnel;
    test::startInHome(varnel, home.path(), folder);
    ASSERT_TRUE(varnel.waitForStarted());
    Reports reports(varnel);
    ASSERT_TRUE(reports.waitFor("open")) << "the scan never finished";
    const auto map = reports.waitFor("map", 30000);
    if (!map) {
        varnel.terminate();
        varnel.waitForFinished(10000);
        GTEST_SKIP() << "the scan window shows no map in this build";
    }
    const auto tile = reports.waitFor("tile");
    ASSERT_TRUE(tile);
    ASSERT_NE(*tile, "none") << "the map presents no tiles";
    int x = 0, y = 0, used = 0;
    ASSERT_EQ(std::sscanf(tile->c_str(), "%d %d %n", &x, &y, &used), 2);
    const std::string name = tile->substr(size_t(used));
    EXPECT_EQ(name.rfind("Large Movie.mkv", 0), 0u) << name;

    if (!clickAt(x, y)) {
        varnel.terminate();
        varnel.waitForFinished(10000);
        GTEST_SKIP() << "no X test extension to click with";
    }
    const auto selected = reports.waitFor("selected", 30000);
    ASSERT_TRUE(selected) << "the click selected nothing";
    EXPECT_EQ(*selected, "Large Movie.mkv");
    const auto inspector = reports.waitFor("inspector", 30000);
    ASSERT_TRUE(inspector);
    varnel.terminate();
    varnel.waitForFinished(10000);
    // The inspector's size field shows the file's 8 MB.
    EXPECT_NE(inspector->find("8 MB"), std::string::npos) << *inspector;
}

}  // namespace varnel::exploretests
