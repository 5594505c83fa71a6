/*
 * Checks how a user's cache, data and download folders are found from a home path, the XDG
 * variables and user-dirs.dirs. The table feeds text straight to HomePlaces::downloadFolder, with
 * no file involved; the fixture tests go mostly through HomePlaces::of, which takes in the process
 * environment and a home made in a temporary folder. Those tests build up state in steps, so a
 * file or variable set early in a test is still there for its later checks.
 */
#include "VarnelCore/Paths/HomePlaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

void writeText(const std::string& path, std::string_view text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(HomePlacesTest, DownloadFolderOfUserDirs) {
    const std::string home = "/home/ann";
    const struct {
        const char* what;
        // A std::string, since one case holds a NUL byte that would end a C string early.
        std::string text;
        std::optional<std::string> folder;
    } cases[] = {
        {"as xdg-user-dirs writes it",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         "/home/ann/Downloads"},
        {"localised, with blanks", "  XDG_DOWNLOAD_DIR = \"$HOME/T\xC3\xA9l\xC3\xA9" "chargements/\"\r\n",
         "/home/ann/T\xC3\xA9l\xC3\xA9" "chargements"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"", "/data/dl"},
        {"escapes", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Stuff\\\\\"", "/home/ann/My \"Stuff\\"},
        {"the home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ann"},
        {"the home, bare", "XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/ann"},
        {"the last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/ann/b"},
        {"a bad line after a good one", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"b\"", "/home/ann/a"},
        {"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
        {"unclosed", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads", std::nullopt},
        {"another variable", "XDG_DOWNLOAD_DIRS=\"$HOME/x\"\nXDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
        {"$HOMEWORK is no home", "XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"", std::nullopt},
        {"commented out", "# XDG_DOWNLOAD_DIR=\"$HOME/x\"", std::nullopt},
        {"empty", "", std::nullopt},
        {"a NUL inside", std::string("XDG_DOWNLOAD_DIR=\"/a\0b\"", 24), std::string("/a\0b", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(HomePlaces::downloadFolder(c.text, home), c.folder) << c.what;
}

class HomePlacesEnvironment : public ::testing::Test {
protected:
    // The variables of whoever runs the tests are cleared first, or their own XDG_CACHE_HOME would
    // decide the result. The .config folder is made without a user-dirs.dirs, so a test that
    // writes none sees the defaults.
    HomePlacesEnvironment() {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"})
            environment.set(name, std::nullopt);
        makeFolder(home);
        makeFolder(home + "/.config");
    }
    ScopedEnvironment environment;
    TempFolder folder;
    // Declared after folder: members are initialised in the order of declaration, and this one
    // needs the folder's path.
    const std::string home = folder / "home";
};

TEST_F(HomePlacesEnvironment, DefaultsBelowTheHome) {
    const HomePlaces expected{home, home + "/.cache", home + "/.local/share", home + "/Downloads"};
    EXPECT_EQ(HomePlaces::of(home), expected);
    // Slashes after the home are dropped before anything is built on it, so no "home//.cache"
    // comes out.
    EXPECT_EQ(HomePlaces::of(home + "/"), expected);
    EXPECT_EQ(HomePlaces::defaults(home + "//"), expected);
}

TEST_F(HomePlacesEnvironment, TheEnvironmentAndUserDirsMoveThem) {
    environment.set("XDG_CACHE_HOME", "/fast/cache/").set("XDG_DATA_HOME", "/data");
    writeText(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
    EXPECT_EQ(HomePlaces::of(home), (HomePlaces{home, "/fast/cache", "/data", home + "/Incoming"}));

    // Relative variables are ignored; the configuration home holds user-dirs.dirs.
    environment.set("XDG_CACHE_HOME", "cache").set("XDG_DATA_HOME", std::nullopt);
    // The file in .config still says Incoming, so a result of /srv/dl shows that the configuration
    // home replaces .config.
    environment.set("XDG_CONFIG_HOME", folder / "config");
    makeFolder(folder / "config");
    writeText(folder / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
    EXPECT_EQ(HomePlaces::of(home), (HomePlaces{home, home + "/.cache", home + "/.local/share", "/srv/dl"}));

    // Without a line in the file, an absolute XDG_DOWNLOAD_DIR counts.
    writeText(folder / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    environment.set("XDG_DOWNLOAD_DIR", "/env/dl");
    // The Incoming line in the home's own .config is not fallen back on either.
    EXPECT_EQ(HomePlaces::of(home).downloads, "/env/dl");
}

// A download folder set to the home or above it is turned off: old
// downloads would otherwise be every old thing in the home.
TEST_F(HomePlacesEnvironment, ADownloadFolderAtOrAboveTheHomeIsNone) {
    // The three values are the home, the root and the folder that holds the home.
    for (const std::string& line : {std::string("XDG_DOWNLOAD_DIR=\"$HOME/\""), std::string("XDG_DOWNLOAD_DIR=\"/\""),
                                    "XDG_DOWNLOAD_DIR=\"" + folder.path() + "\""}) {
        SCOPED_TRACE(line);
        writeText(home + "/.config/user-dirs.dirs", line);
        EXPECT_EQ(HomePlaces::of(home).downloads, "");
    }
    // home2 begins with the home's text but lies beside it, so a plain prefix comparison would
    // turn it off by mistake.
    writeText(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + home + "2\"");
    EXPECT_EQ(HomePlaces::of(home).downloads, home + "2");
}

// What sits at user-dirs.dirs is read only when it is a regular file: a
// FIFO there would block a reader for good.
TEST_F(HomePlacesEnvironment, AFifoInPlaceOfUserDirsIsNotWaitedFor) {
    // Nothing opens the other end, so a reader that waits on the FIFO hangs the test instead of
    // failing an expectation.
    ASSERT_EQ(::mkfifo((home + "/.config/user-dirs.dirs").c_str(), 0644), 0);
    EXPECT_EQ(HomePlaces::of(home).downloads, home + "/Downloads");
}

}  // namespace
}  // namespace varnel::test
