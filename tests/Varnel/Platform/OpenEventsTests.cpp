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

}  // namespace
}  // namespace varnel
