// The launchers of an AppImage: the words of an Exec line, the entries of a
// real applications folder that run the app, and the name and icon they give
// it through the system's app dates.

#include "VarnelCore/Find/AppLaunchers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VarnelCore/Find/AppDates.h"
#include "VarnelCore/Find/InstalledApp.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// Passes on the characters alone, with no newline or terminator added, so each entry written below
// spells out its own line ends.
void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(AppLaunchers, ExecWords) {
    using Words = std::vector<std::string>;
    // An unclosed quote gives no list at all, while an empty line gives an empty list. Unescaped,
    // the third line reads env  A=1, a tab, then "/a/q\"uote\\.AppImage": a run of blanks parts
    // words once, and inside quotes a backslash keeps the next character. Field codes such as %U
    // stay as words.
    const struct {
        const char* exec;
        std::optional<Words> words;
    } cases[] = {
        {"/a/b.AppImage %U", Words{"/a/b.AppImage", "%U"}},
        {"\"/a/Old Game.AppImage\" --x", Words{"/a/Old Game.AppImage", "--x"}},
        {"env  A=1\t\"/a/q\\\"uote\\\\.AppImage\"", Words{"env", "A=1", "/a/q\"uote\\.AppImage"}},
        {"\"/a/unclosed", std::nullopt},
        {"", Words{}},
    };
    for (const auto& c : cases) EXPECT_EQ(AppLaunchers::execWords(c.exec), c.words) << c.exec;
}

TEST(AppLaunchers, TheEntriesThatRunAnAppImageGiveItsNameAndIcon) {
    TempFolder home;
    makeFolder(home / "Applications");
    const std::string app = home / "Applications/OldGame-x86_64.AppImage";
    makeFile(app, 1000);
    makeFolder(home / ".local");
    makeFolder(home / ".local/share");
    const std::string folder = home / ".local/share/applications";
    makeFolder(folder);
    makeFolder(folder + "/nested");
    // Exec quotes the path and adds %U, so it matches only once split into words.
    writeText(folder + "/appimagekit-oldgame.desktop",
              "[Desktop Entry]\nType=Application\nName=Old Game\nIcon=" + home / "oldgame.png" + "\nExec=\"" + app +
                  "\" %U\n");
    // Another app's entry, one that only mentions the path, and one below.
    writeText(folder + "/other.desktop", "[Desktop Entry]\nName=Other\nExec=/usr/bin/other " + app + "x\n");
    writeText(folder + "/note.desktop", "[Desktop Entry]\nName=Note\nComment=" + app + "\nExec=true\n");
    writeText(folder + "/nested/deep.desktop", "[Desktop Entry]\nName=Deep\nExec=" + app + "\n");

    // In other.desktop the path is just the start of a longer argument, so a substring search
    // would match it wrongly. The Exec of deep.desktop does fit, but subfolders are not searched.
    EXPECT_EQ(AppLaunchers::launchersOf(app, folder), std::vector<std::string>{folder + "/appimagekit-oldgame.desktop"});
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(AppLaunchers::launchersOf(app, home / "missing").empty());

    InstalledApp installed;
    installed.path = app;
    // Differs from the launcher's Name, so "Old Game" below can only come from the entry.
    installed.name = "OldGame-x86_64";
    installed.form = InstalledApp::Form::appImage;
    EXPECT_EQ(SystemAppDates(folder).name(installed), "Old Game");
    EXPECT_EQ(SystemAppDates(folder).icon(installed), home / "oldgame.png");
    EXPECT_EQ(SystemAppDates().name(installed), std::nullopt) << "no folder of launchers";
    // Only the path changes, which shows that the lookup goes by path and not by name.
    installed.path = home / "Applications/Else.AppImage";
    EXPECT_EQ(SystemAppDates(folder).name(installed), std::nullopt) << "no launcher runs it";
}

}  // namespace
}  // namespace varnel::test
