/*
 * Gathers the folders in layers: defaults fills every field from the home alone, then of replaces
 * those for which the environment or user-dirs.dirs gives a usable path. The text of that file
 * runs line by line through downloadLine, which yields a path or nothing. Trailing slashes are
 * dropped wherever a path enters, because the check against the home compares text.
 */
#include "VarnelCore/Paths/HomePlaces.h"

#include <cstdlib>

#include "VarnelCore/Paths/DataHome.h"
#include "VarnelCore/Platform/SmallFile.h"

namespace varnel {
namespace {

// user-dirs.dirs is a few hundred bytes; a larger file is read this far.
constexpr size_t userDirsLimit = 64 * 1024;

// The size test keeps the root as "/" rather than empty.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An absolute path from the environment, without a trailing "/".
std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return withoutTrailingSlash(value);
}

// Whether `path` is `home` or a folder above it.
bool isHomeOrAbove(std::string_view path, std::string_view home) {
    if (path == "/" || path == home) return true;
    // Needs both paths without a trailing slash. The byte after the prefix must be a slash: for
    // the home /home/ann, /home matches, but /home/an does not, since an "n" follows.
    return home.starts_with(path) && home.size() > path.size() && home[path.size()] == '/';
}

// One line's value when the line reads XDG_DOWNLOAD_DIR="...".
std::optional<std::string> downloadLine(std::string_view line, std::string_view home) {
    const auto skipBlanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    skipBlanks();
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);

    std::string path;
    constexpr std::string_view homeWord = "$HOME";
    if (line.starts_with(homeWord)) {
        line.remove_prefix(homeWord.size());
        // "$HOMEWORK" is no reference to the home.
        if (line.empty() || (line.front() != '/' && line.front() != '"')) return std::nullopt;
        path = home;
    } else if (line.empty() || line.front() != '/') {
        return std::nullopt;
    }
    // The value counts only once its closing quote is seen; what follows that quote is ignored. A
    // backslash takes the next byte literally, so "/a\"b" gives /a"b.
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\') {
            if (line.empty()) break;
            c = line.front();
            line.remove_prefix(1);
        }
        path += c;
    }
    if (!closed || path.empty()) return std::nullopt;
    return withoutTrailingSlash(std::move(path));
}

}  // namespace

std::optional<std::string> HomePlaces::downloadFolder(std::string_view userDirs, std::string_view home) {
    std::optional<std::string> found;
    while (!userDirs.empty()) {
        const size_t end = userDirs.find('\n');
        const std::string_view line = userDirs.substr(0, end);
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs.substr(end + 1);
        // A line that yields nothing leaves the earlier result in place, so a later malformed
        // entry does not undo a good one.
        if (auto path = downloadLine(line, home)) found = std::move(path);
    }
    return found;
}

HomePlaces HomePlaces::defaults(std::string home) {
    HomePlaces places;
    places.home = withoutTrailingSlash(std::move(home));
    places.cache = places.home + "/.cache";
    places.data = places.home + "/.local/share";
    places.downloads = places.home + "/Downloads";
    return places;
}

HomePlaces HomePlaces::of(std::string home) {
    HomePlaces places = defaults(std::move(home));
    if (auto cache = absoluteVariable("XDG_CACHE_HOME")) places.cache = std::move(*cache);
    places.data = withoutTrailingSlash(DataHome::folder(places.home));

    const std::string config = absoluteVariable("XDG_CONFIG_HOME").value_or(places.home + "/.config");
    std::optional<std::string> downloads;
    if (auto text = SmallFile::read(config + "/user-dirs.dirs", userDirsLimit)) downloads = downloadFolder(*text, places.home);
    // The file outranks the variable, which is read only when the file gave no folder.
    if (!downloads) downloads = absoluteVariable("XDG_DOWNLOAD_DIR");
    if (downloads) places.downloads = std::move(*downloads);
    // Comes last so that it covers a folder from any source: with the home /home/ann, a line value
    // of "$HOME/" has become /home/ann by now and clears the field.
    if (isHomeOrAbove(places.downloads, places.home)) places.downloads.clear();
    return places;
}

}  // namespace varnel
