#pragma once
// The folders of one person's home that the quick wins and the installed
// apps look at, where the XDG base and user directories put them: the cache
// home, the data home (with the Trash and the user's Flatpak apps) and the
// download folder. Resolved once by the caller and handed on as a value, so
// the finders that use it read neither the environment nor the disk.
//
// Threading: of() reads the environment and one file; safe from any thread
// as long as nobody changes the environment meanwhile.

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

struct HomePlaces {
    std::string home;       // without a trailing "/"
    std::string cache;      // $XDG_CACHE_HOME, else home/.cache
    std::string data;       // $XDG_DATA_HOME, else home/.local/share
    // The XDG download folder, else home/Downloads. Empty when it is turned
    // off: set to the home itself (the way user-dirs says "none") or above it.
    std::string downloads;

    bool operator==(const HomePlaces&) const = default;

    // The places of `home` by the defaults alone, whatever the environment says.
    static HomePlaces defaults(std::string home);
    // The places of `home` after the environment (absolute XDG_CACHE_HOME,
    // XDG_DATA_HOME, XDG_CONFIG_HOME) and the download folder that
    // user-dirs.dirs in the configuration home names, else an absolute
    // XDG_DOWNLOAD_DIR, else the default.
    static HomePlaces of(std::string home);

    // The download folder a user-dirs.dirs text names, with "$HOME" read as
    // `home`: the last well-formed XDG_DOWNLOAD_DIR line ("$HOME/..." or an
    // absolute path in double quotes, backslash escaping the next byte),
    // without a trailing "/". Absent when no line names it. Any bytes are
    // accepted; lines of other shapes are skipped.
    static std::optional<std::string> downloadFolder(std::string_view userDirs, std::string_view home);
};

}  // namespace varnel
