/*
 * Checks how DesktopEntry finds an application's name, first in text held in memory and then in
 * files on disk. The text cases pin down which group and which line count, how escapes and damaged
 * bytes come out, and when there is no name. The file cases work inside a temporary folder, where
 * a path that gives no name yields nullopt.
 */
#include "VarnelCore/Platform/DesktopEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace varnel::test {
namespace {

TEST(DesktopEntryTest, NameOfTheEntryGroup) {
    const struct {
        const char* what;
        std::string text;
        // nullopt means no name was found, never an empty string: an empty `Name=` line is passed
        // over, so `Name=` followed by `Name=Second` gives Second.
        std::optional<std::string> name;
    } cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=GNU Image Manipulation Program\nExec=gimp %U\n",
         "GNU Image Manipulation Program"},
        {"localised names are not it", "[Desktop Entry]\nName[de]=Bildbearbeitung\nName=GIMP\n", "GIMP"},
        {"blanks and CRLF", "  [Desktop Entry]\r\n Name = Spotify \r\n", "Spotify"},
        {"escapes", "[Desktop Entry]\nName=A\\sB\\\\C\\tD\\qE\n", "A B\\C\tD\\qE"},
        {"comments and another group first", "# x\n[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName=App\n",
         "App"},
        {"a later group has no say", "[Desktop Entry]\nExec=x\n[Desktop Action new]\nName=New Window\n", std::nullopt},
        {"a second entry group has no say", "[Desktop Entry]\n[Desktop Entry]\nName=Again\n", std::nullopt},
        {"an empty name is none", "[Desktop Entry]\nName=\nName=Second\n", "Second"},
        {"no group", "Name=Loose\n", std::nullopt},
        {"damaged UTF-8 repaired", "[Desktop Entry]\nName=Caf\xE9\n", "Caf\xEF\xBF\xBD"},
        {"empty", "", std::nullopt},
        {"no line end", "[Desktop Entry]\nName=Last", "Last"},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopEntry::name(c.text), c.name) << c.what;
}

TEST(DesktopEntryTest, OnlyRegularFilesAreRead) {
    TempFolder folder;
    const std::string text = "[Desktop Entry]\nName=On Disk\n";
    writeBytes(folder / "a.desktop", std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(DesktopEntry::nameOfFile(folder / "a.desktop"), "On Disk");
    // The link's target is relative to the folder that holds the link. Links are followed, so only
    // what they lead to must be a regular file.
    makeLink("a.desktop", folder / "link.desktop");
    EXPECT_EQ(DesktopEntry::nameOfFile(folder / "link.desktop"), "On Disk");
    EXPECT_EQ(DesktopEntry::nameOfFile(folder / "missing.desktop"), std::nullopt);
    makeFolder(folder / "dir.desktop");
    EXPECT_EQ(DesktopEntry::nameOfFile(folder / "dir.desktop"), std::nullopt);
    // A FIFO would block a reader for good.
    ASSERT_EQ(::mkfifo((folder / "fifo.desktop").c_str(), 0644), 0);
    EXPECT_EQ(DesktopEntry::nameOfFile(folder / "fifo.desktop"), std::nullopt);
}

}  // namespace
}  // namespace varnel::test
