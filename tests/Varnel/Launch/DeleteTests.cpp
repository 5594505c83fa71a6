// The real program on the X display, deleting: started on a folder of its
// home, a click selects a file on the map, Move to Trash in the inspector,
// the sheet's confirmation, the toast, then Undo in the toast: the file is
// back with its bytes. And a right click near the top of an outline row,
// then Delete Immediately… in its menu: the sheet names that row's folder.
// Every click goes through the X server's test extension at the point the
// program reports (VARNEL_REPORT_MOMENTS).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/LaunchProbe.h"

namespace varnel::launchdeletetests {

bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

using test::Program;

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

    Program varnel(home.path(), folder);
    ASSERT_TRUE(varnel.process.waitForStarted());
    ASSERT_TRUE(varnel.waitFor("open")) << "the scan never finished";
    if (!varnel.waitFor("map", 30000)) GTEST_SKIP() << "the scan window shows no map in this build";
    const auto tile = varnel.waitFor("tile");
    ASSERT_TRUE(tile);
    ASSERT_NE(tile->find("Old Movie.mkv"), std::string::npos) << *tile;
    if (!test::clickAtProbe(*tile)) GTEST_SKIP() << "no X test extension to click with";
    EXPECT_EQ(varnel.waitFor("selected", 30000), std::optional<std::string>("Old Movie.mkv"));

    // Move to Trash, confirmed in the sheet.
    const auto trashButton = varnel.waitFor("button-move-to-trash", 30000);
    ASSERT_TRUE(trashButton) << "the inspector offers no Move to Trash";
    ASSERT_TRUE(test::clickAtProbe(*trashButton));
    EXPECT_EQ(varnel.waitFor("sheet", 30000),
              std::optional<std::string>("Move \u201COld Movie.mkv\u201D to the Trash?"));
    const auto confirm = varnel.waitFor("button-confirm-delete", 30000);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(test::clickAtProbe(*confirm));
    // The Trash of the home lies outside the scanned folder.
    EXPECT_EQ(varnel.waitFor("toast", 60000),
              std::optional<std::string>("Moved 1 item to the Trash, outside this scan"));
    EXPECT_FALSE(present(movie));
    EXPECT_TRUE(present(home / "data/Trash/files/Old Movie.mkv"));
    EXPECT_TRUE(present(home / "data/Trash/info/Old Movie.mkv.trashinfo"));

    // Undo in the toast.
    const auto undo = varnel.waitFor("button-undo", 30000);
    ASSERT_TRUE(undo) << "the toast offers no Undo";
    ASSERT_TRUE(test::clickAtProbe(*undo));
    EXPECT_EQ(varnel.waitFor("toast", 60000), std::optional<std::string>("Put back 1 item"));
    varnel.stop();
    ASSERT_TRUE(present(movie));
    EXPECT_EQ(test::readBytes(movie), bytes);
    EXPECT_FALSE(present(home / "data/Trash/files/Old Movie.mkv"));
    EXPECT_FALSE(present(home / "data/Trash/info/Old Movie.mkv.trashinfo"));
}

TEST(LaunchDelete, aRightClickOnAnOutlineRowAsksToDeleteThatRow) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    const std::string folder = home / "Profile";
    test::makeFolder(folder);
    // Largest first in the outline: .cache, mozilla, notes.
    const struct {
        const char* name;
        int files;
    } children[] = {{".cache", 12}, {"mozilla", 8}, {"notes", 4}};
    for (const auto& child : children) {
        test::makeFolder(folder + "/" + child.name);
        for (int file = 0; file < child.files; ++file)
            test::makeFile(folder + "/" + child.name + "/f" + std::to_string(file), 200'000);
    }

    Program varnel(home.path(), folder);
    ASSERT_TRUE(varnel.process.waitForStarted());
    ASSERT_TRUE(varnel.waitFor("open")) << "the scan never finished";
    if (!varnel.waitFor("map", 30000)) GTEST_SKIP() << "the scan window shows no map in this build";
    // The outline's rows: the folder, then its children.
    int x = 0, top = 0, bottom = 0;
    bool found = false;
    std::vector<std::string> names;
    while (const auto row = varnel.waitFor("outline-row", 30000)) {
        int used = 0;
        ASSERT_EQ(std::sscanf(row->c_str(), "%d %d %d %n", &x, &top, &bottom, &used), 3) << *row;
        names.push_back(row->substr(size_t(used)));
        if (names.back() == "mozilla") {
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found) << "no outline row of mozilla among " << testing::PrintToString(names);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], ".cache") << "the row above";
    ASSERT_GE(bottom - top, 20) << "a whole row";
    // Near the row's top edge, where a menu once went to the row above.
    if (!test::clickAt(x, top + 2, 3)) GTEST_SKIP() << "no X test extension to click with";
    std::optional<std::string> entry;
    while (const auto item = varnel.waitFor("menu-item", 30000)) {
        if (item->find("Delete Immediately") != std::string::npos) {
            entry = item;
            break;
        }
    }
    ASSERT_TRUE(entry) << "the row's menu offers no Delete Immediately";
    ASSERT_TRUE(test::clickAtProbe(*entry));
    EXPECT_EQ(varnel.waitFor("sheet", 30000),
              std::optional<std::string>("Delete \u201Cmozilla\u201D immediately?"));
    varnel.stop();
    // Nothing was confirmed: both folders stay.
    EXPECT_TRUE(present(folder + "/mozilla"));
    EXPECT_TRUE(present(folder + "/.cache"));
}

}  // namespace varnel::launchdeletetests
