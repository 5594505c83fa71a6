#include <gtest/gtest.h>

#include "Varnel/Platform/OpenEvents.h"

namespace varnel {
namespace {

TEST(OpenEvents, onlyAbsolutePathsAndLocalFileURLs) {
    const struct {
        const char* argument;
        std::optional<std::string> path;
    } cases[] = {
        {"/home/ann/Music", "/home/ann/Music"},
        {"/home/ann/Music/", "/home/ann/Music"},
        {"/", "/"},
        {"/odd\xFFname", "/odd\xFFname"},  // not UTF-8: the bytes stay as they are
        {"file:///home/ann/My%20Music", "/home/ann/My Music"},
        {"file://localhost/srv", "/srv"},
        {"FILE:///srv", "/srv"},
        {"file:///caf%C3%A9", "/caf\xC3\xA9"},
        {"file:///raw%FFbyte", "/raw\xFF" "byte"},  // bytes that are not UTF-8 stay bytes
        {"file:///a%00b", std::nullopt},            // a NUL cannot be in a path
        {"file://nas.local/share", std::nullopt},
        {"file:relative", std::nullopt},
        {"file:///srv?x=1", std::nullopt},
        {"https://example.org/", std::nullopt},
        {"smb://server/share", std::nullopt},
        {"relative/folder", std::nullopt},
        {"./here", std::nullopt},
        {"--scan", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenEvents::path(c.argument), c.path) << c.argument;
    EXPECT_EQ(OpenEvents::path(std::string_view("/a\0b", 4)), std::nullopt);
    EXPECT_EQ(OpenEvents::paths({"-x", "/b", "file:///a"}), (std::vector<std::string>{"/b", "/a"}));
}

// A shell's relative arguments ("Varnel .") are taken in the working folder
// given, byte for byte; links and "." are left for the scan to resolve.
TEST(OpenEvents, relativePathsBelowTheWorkingFolder) {
    const std::string here = "/home/ann/caf\xFF";
    const struct {
        const char* argument;
        std::optional<std::string> path;
    } cases[] = {
        {".", "/home/ann/caf\xFF/."},
        {"./", "/home/ann/caf\xFF/."},
        {"Music", "/home/ann/caf\xFF/Music"},
        {"../bad\xFEname/", "/home/ann/caf\xFF/../bad\xFEname"},
        {"a:b", "/home/ann/caf\xFF/a:b"},  // a colon is no URL
        {"new\nline", "/home/ann/caf\xFF/new\nline"},
        {"/srv", "/srv"},
        {"-x", std::nullopt},
        {"https://example.org/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenEvents::path(c.argument, here), c.path) << c.argument;
    EXPECT_EQ(OpenEvents::path("Music", "/"), "/Music");
    EXPECT_EQ(OpenEvents::path("Music", "relative"), std::nullopt);  // no absolute working folder: nothing
    EXPECT_EQ(OpenEvents::paths({".", "-x", "file:///a"}, "/w"), (std::vector<std::string>{"/w/.", "/a"}));
    const std::string working = OpenEvents::workingFolder();
    EXPECT_TRUE(working.starts_with('/')) << working;
}

}  // namespace
}  // namespace varnel
