// The real program on the X display, deleting: started on a folder of its
// home, a click selects a file on the map, Move to Trash in the inspector,
// the sheet's confirmation, the toast, then Undo in the toast: the file is
// back with its bytes. Every click goes through the X server's test
// extension at the point the program reports (VARNEL_REPORT_MOMENTS).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/LaunchProbe.h"

namespace varnel::launchdeletetests {

bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(LaunchDelete, aFileMovedToTheTrashAndPutBackKeepsItsBytes) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    const std::string folder = home / "Keep Or Toss";
    test::makeFolder(folder);
    const std::string movie = folder + "/Old Movie.mkv";
    std::vector<uint8_t> bytes(6'000'000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + i / 4096);
    test::writeBytes(movie, bytes);
    test::makeFolder(folder + "/notes");
    for (int file = 0; file < 4; ++file) test::makeFile(folder + "/notes/n" + std::to_string(file) + ".txt", 30'000);

    QProcess varnel;
    test::startInHome(varnel, home.path(), folder);
    ASSERT_TRUE(varnel.waitForStarted());
    test::Reports reports(varnel);
    const auto stop = [&] {
        varnel.terminate();
        varnel.waitForFinished(10000);
    };
    ASSERT_TRUE(reports.waitFor("open")) << "the scan never finished";
    if (!reports.waitFor("map", 30000)) {
        stop();
        GTEST_SKIP() << "the scan window shows no map in this build";
    }
    const auto tile = reports.waitFor("tile");
    ASSERT_TRUE(tile);
    ASSERT_NE(tile->find("Old Movie.mkv"), std::string::npos) << *tile;
    if (!test::clickAtProbe(*tile)) {
        stop();
        GTEST_SKIP() << "no X test extension to click with";
    }
    EXPECT_EQ(reports.waitFor("selected", 30000), std::optional<std::string>("Old Movie.mkv"));

    // Move to Trash, confirmed in the sheet.
    const auto trashButton = reports.waitFor("button-move-to-trash", 30000);
    ASSERT_TRUE(trashButton) << "the inspector offers no Move to Trash";
    ASSERT_TRUE(test::clickAtProbe(*trashButton));
    EXPECT_EQ(reports.waitFor("sheet", 30000),
              std::optional<std::string>("Move \u201COld Movie.mkv\u201D to the Trash?"));
    const auto confirm = reports.waitFor("button-confirm-delete", 30000);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(test::clickAtProbe(*confirm));
    // The Trash of the home lies outside the scanned folder.
    EXPECT_EQ(reports.waitFor("toast", 60000),
              std::optional<std::string>("Moved 1 item to the Trash, outside this scan"));
    EXPECT_FALSE(present(movie));
    EXPECT_TRUE(present(home / "data/Trash/files/Old Movie.mkv"));
    EXPECT_TRUE(present(home / "data/Trash/info/Old Movie.mkv.trashinfo"));

    // Undo in the toast.
    const auto undo = reports.waitFor("button-undo", 30000);
    ASSERT_TRUE(undo) << "the toast offers no Undo";
    ASSERT_TRUE(test::clickAtProbe(*undo));
    EXPECT_EQ(reports.waitFor("toast", 60000), std::optional<std::string>("Put back 1 item"));
    stop();
    ASSERT_TRUE(present(movie));
    EXPECT_EQ(test::readBytes(movie), bytes);
    EXPECT_FALSE(present(home / "data/Trash/files/Old Movie.mkv"));
    EXPECT_FALSE(present(home / "data/Trash/info/Old Movie.mkv.trashinfo"));
}

}  // namespace varnel::launchdeletetests
