// The real program on the X display, by the keyboard alone: started on a
// folder of its home, Ctrl+2 shows the largest files with the keyboard in
// their list and the largest selected, Space previews it, Escape closes
// the preview with the keyboard back in the list, Delete asks, Return moves
// it to the Trash, and Ctrl+Z puts it back with its bytes; a quick win
// trashed by keys hands the keyboard to the next card. Every key goes
// through the X server's test extension; what the program did comes from
// its probe lines (VARNEL_REPORT_MOMENTS), the files from the disk.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <QProcess>

#include "VarnelCore/Paths/LastComponent.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Launch/LaunchProbe.h"

namespace varnel::launchkeyboardtests {

bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// X key symbols.
constexpr unsigned long space = 0x20, one = 0x31, two = 0x32, three = 0x33, z = 0x7a, escape = 0xff1b,
                        deleteKey = 0xffff, returnKey = 0xff0d, tabKey = 0xff09;

using test::Program;

TEST(LaunchKeyboard, theLargestFilePreviewedTrashedAndPutBackByKeysAlone) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    const std::string folder = home / "Projects";
    test::makeFolder(folder);
    const std::string movie = folder + "/Old Movie.mkv";
    std::vector<uint8_t> bytes(6'000'000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + i / 4096);
    test::writeBytes(movie, bytes);
    test::makeFile(folder + "/backup.tar", 2'000'000);
    test::makeFolder(folder + "/notes");
    for (int file = 0; file < 4; ++file) test::makeFile(folder + "/notes/n" + std::to_string(file) + ".txt", 30'000);

    Program varnel(home.path(), folder);
    ASSERT_TRUE(varnel.process.waitForStarted());
    ASSERT_TRUE(varnel.waitFor("open", 120000)) << "the scan never finished";
    if (!varnel.waitFor("map", 30000)) GTEST_SKIP() << "the scan window shows no map in this build";
    // The focus as the window first has it: the keyboard must be in it.
    const auto first = varnel.waitForKeyboard("Projects", 10000);
    ASSERT_FALSE(varnel.reports.seen("focus").empty()) << "no focus reported";
    if (!first) GTEST_SKIP() << "the X server gave the new window no keyboard (no window manager here)";

    // View › Largest Files by its key: the keyboard is in the list, on the largest.
    if (!test::pressKey(two, true)) GTEST_SKIP() << "no X test extension to type with";
    std::vector<std::string> passed;
    EXPECT_TRUE(varnel.waitForFocus("largest files", passed)) << testing::PrintToString(passed);
    EXPECT_EQ(varnel.waitFor("selected"), std::optional<std::string>("Old Movie.mkv"));

    // Space previews it; Escape closes the preview and the list has the keyboard again.
    ASSERT_TRUE(test::pressKey(space));
    passed.clear();
    EXPECT_TRUE(varnel.waitForFocus("preview", passed)) << testing::PrintToString(passed);
    ASSERT_TRUE(test::pressKey(escape));
    passed.clear();
    EXPECT_TRUE(varnel.waitForFocus("largest files", passed)) << testing::PrintToString(passed);

    // Delete asks; Return moves it to the Trash.
    ASSERT_TRUE(test::pressKey(deleteKey));
    EXPECT_EQ(varnel.waitFor("sheet"), std::optional<std::string>("Move \u201COld Movie.mkv\u201D to the Trash?"));
    passed.clear();
    EXPECT_TRUE(varnel.waitForFocus("confirm delete", passed)) << testing::PrintToString(passed);
    ASSERT_TRUE(test::pressKey(returnKey));
    EXPECT_EQ(varnel.waitFor("toast"), std::optional<std::string>("Moved 1 item to the Trash, outside this scan"));
    EXPECT_FALSE(present(movie));
    EXPECT_TRUE(present(home / "data/Trash/files/Old Movie.mkv"));
    // The keyboard is back in the scan window, in the list.
    passed.clear();
    EXPECT_TRUE(varnel.waitForFocus("largest files", passed)) << testing::PrintToString(passed);

    // Ctrl+Z puts it back.
    ASSERT_TRUE(test::pressKey(z, true));
    EXPECT_EQ(varnel.waitFor("toast"), std::optional<std::string>("Put back 1 item"));
    varnel.stop();
    ASSERT_TRUE(present(movie));
    EXPECT_EQ(test::readBytes(movie), bytes);
    EXPECT_FALSE(present(home / "data/Trash/files/Old Movie.mkv"));
}

// Quick Wins by the keyboard: a card's Move to Trash… reached by Tab,
// pressed with Space and confirmed with Return; the card goes, and the
// Trash's card, grown by the move, rises into its place. The keyboard goes
// to the freed banner's Undo, never to the Empty Trash… that rose under it
// (Return pressed twice would ask to empty the Trash just filled), nor to
// the link at the page's foot; after Ctrl+Z it is on the card that came back.
TEST(LaunchKeyboard, aTrashedQuickWinHandsTheKeyboardToUndoNotToEmptyTrash) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    for (const char* folder : {".cache", ".cache/thumbnails", "data", "data/Trash", "data/Trash/files", "data/Trash/info"})
        test::makeFolder(home / folder);
    test::makeFile(home / ".cache/thumbnails/large.bin", 3'000'000);
    test::makeFile(home / "data/Trash/files/old.bin", 1'000'000);
    test::makeFile(home / "data/Trash/info/old.bin.trashinfo", 60);

    Program varnel(home.path(), home.path());
    ASSERT_TRUE(varnel.process.waitForStarted());
    ASSERT_TRUE(varnel.waitFor("open", 120000)) << "the scan never finished";
    // The window opens on Quick Wins, which draws no map (or draws one
    // first, when its layout comes before the quick wins), and without a
    // window manager nothing gives it the keyboard: a click on its menu
    // bar right of the menus does. The scan can end before the window is
    // on the screen (a slow, busy machine): the click is made again until
    // the latest focus line says the window has the keyboard.
    std::optional<std::string> first;
    for (int click = 0; click < 10 && !first; ++click) {
        if (!test::clickAt(900, 8)) GTEST_SKIP() << "no X test extension to click with";
        first = varnel.waitForKeyboard(Paths::lastComponent(home.path()), 4000);
    }
    ASSERT_FALSE(varnel.reports.seen("focus").empty()) << "no focus reported";
    ASSERT_TRUE(first) << "the clicks gave the window no keyboard: "
                       << testing::PrintToString(varnel.reports.seen("focus"));
    if (!test::pressKey(three, true)) GTEST_SKIP() << "no X test extension to type with";
    // The page comes: the focus lines of its coming pass.
    while (varnel.waitFor("focus", 2000)) {
    }
    std::vector<std::string> passed;
    bool onCard = false;
    for (int tab = 0; tab < 40 && !onCard; ++tab) {
        ASSERT_TRUE(test::pressKey(tabKey));
        const auto focus = varnel.waitFor("focus", 30000);
        ASSERT_TRUE(focus) << testing::PrintToString(passed);
        passed.push_back(*focus);
        onCard = focus->rfind("move caches to trash|", 0) == 0;
    }
    ASSERT_TRUE(onCard) << testing::PrintToString(passed);

    ASSERT_TRUE(test::pressKey(space));
    passed.clear();
    ASSERT_TRUE(varnel.waitForFocus("confirm delete", passed)) << testing::PrintToString(passed);
    ASSERT_TRUE(test::pressKey(returnKey));
    passed.clear();
    EXPECT_TRUE(varnel.waitForFocus("freed undo", passed)) << testing::PrintToString(passed);
    for (const std::string& line : passed) {
        EXPECT_EQ(line.rfind("quick wins show map|", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("|Empty Trash\u2026|"), std::string::npos) << line;
    }
    EXPECT_FALSE(present(home / ".cache/thumbnails"));

    ASSERT_TRUE(test::pressKey(z, true));
    passed.clear();
    EXPECT_TRUE(varnel.waitForFocus("move caches to trash", passed)) << testing::PrintToString(passed);
    for (const std::string& line : passed) {
        EXPECT_EQ(line.rfind("quick wins show map|", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("|Empty Trash\u2026|"), std::string::npos) << line;
    }
    varnel.stop();
    EXPECT_TRUE(present(home / ".cache/thumbnails/large.bin"));
}

// Window › Start Window by its key, Ctrl+Shift+1, from a scan window. On a
// US layout X gives the key as both of the entry's keys (Ctrl+Shift+1 and
// Ctrl+!), and Qt dropped the match as ambiguous with a warning on stderr:
// nothing opened.
TEST(LaunchKeyboard, controlShiftOneOpensTheStartWindow) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    const std::string folder = home / "Projects";
    test::makeFolder(folder);
    test::makeFile(folder + "/a.txt", 1000);

    Program varnel(home.path(), folder);
    ASSERT_TRUE(varnel.process.waitForStarted());
    ASSERT_TRUE(varnel.waitFor("open", 120000)) << "the scan never finished";
    const auto first = varnel.waitForKeyboard("Projects", 10000);
    ASSERT_FALSE(varnel.reports.seen("focus").empty()) << "no focus reported";
    if (!first) GTEST_SKIP() << "the X server gave the new window no keyboard (no window manager here)";
    // The start window the command line's folder closed has painted once already, or never.
    while (varnel.waitFor("start_window", 1000)) {
    }
    if (!test::pressKey(one, true, true)) GTEST_SKIP() << "no X test extension to type with";
    EXPECT_TRUE(varnel.waitFor("start_window", 30000)) << "Ctrl+Shift+1 opened no start window";
}

}  // namespace varnel::launchkeyboardtests
