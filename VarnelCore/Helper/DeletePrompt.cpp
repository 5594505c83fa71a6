#include "VarnelCore/Helper/DeletePrompt.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "VarnelCore/Paths/LastComponent.h"

namespace varnel::DeletePrompt {
namespace {

void appendByte(std::string& out, uint8_t byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

void appendCodePoint(std::string& out, UChar32 c) {
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%04X}", unsigned(c));
    out += text;
}

// Characters that change how the text around them is shown, or that show as
// nothing, or as something else on another machine.
bool hidden(UChar32 c) {
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED: return true;
    default: return false;
    }
}

}  // namespace

std::string shown(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
    const int32_t length = int32_t(std::min<size_t>(path.size(), INT32_MAX));
    int32_t at = 0;
    while (at < length) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            // Ill-formed: the bytes U8_NEXT passed over, one escape each.
            for (int32_t i = start; i < at; ++i) appendByte(out, bytes[i]);
        } else if (c < 0x80 && (c < 0x20 || c == 0x7f)) {
            appendByte(out, uint8_t(c));
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '$' && at < length && bytes[at] == '(') {
            appendByte(out, '$');
        } else if (hidden(c)) {
            appendCodePoint(out, c);
        } else {
            out.append(path.data() + start, size_t(at - start));
        }
    }
    return out;
}

namespace {

// "1 more item" or "N more items".
std::string more(size_t count) { return std::to_string(count) + (count == 1 ? " more item" : " more items"); }

size_t depthOf(std::string_view folder) {
    return folder == "/" ? 0 : size_t(std::count(folder.begin(), folder.end(), '/'));
}

// Items counted under one folder; `first` orders the lines as the items are
// deleted.
struct Counted {
    size_t count = 0;
    size_t first = 0;
};
using Folders = std::map<std::string, Counted, std::less<>>;

void add(Folders& folders, std::string_view folder, Counted counted) {
    auto [at, fresh] = folders.try_emplace(std::string(folder), counted);
    if (fresh) return;
    at->second.count += counted.count;
    at->second.first = std::min(at->second.first, counted.first);
}

// Counts the items of every folder that `lift` picks under the folder above
// it instead.
template <typename Pick>
Folders lifted(const Folders& folders, Pick lift) {
    Folders out;
    for (const auto& [folder, counted] : folders) add(out, lift(folder) ? Paths::parentFolder(folder) : folder, counted);
    return out;
}

}  // namespace

std::string message(const std::vector<std::string>& paths) {
    std::string text = "Authentication is required to delete ";
    text += paths.size() == 1 ? "an item that belongs" : std::to_string(paths.size()) + " items that belong";
    text += " to another user or to the system";
    text += paths.empty() ? "." : ":";

    size_t named = 0;
    size_t notFull = 0;
    Folders folders;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (path.empty() || path.front() != '/') {
            ++notFull;
        } else if (named < shownPaths && path.size() <= longestNamed) {
            ++named;
            text += '\n';
            text += shown(path);
        } else {
            add(folders, Paths::parentFolder(path), {1, i});
        }
    }
    // A folder shown is never longer than a path named, and there are no
    // more of them than their lines: the deepest go under their parents
    // until both hold. Each step shortens a folder, so it ends, at "/" at
    // the latest.
    auto tooLong = [](const std::string& folder) { return folder.size() > longestNamed; };
    while (std::any_of(folders.begin(), folders.end(), [&](const auto& entry) { return tooLong(entry.first); }))
        folders = lifted(folders, tooLong);
    while (folders.size() > shownFolders) {
        size_t deepest = 0;
        for (const auto& entry : folders) deepest = std::max(deepest, depthOf(entry.first));
        folders = lifted(folders, [&](const std::string& folder) { return depthOf(folder) == deepest; });
    }

    std::vector<std::pair<size_t, std::string>> lines;
    for (const auto& [folder, counted] : folders)
        lines.emplace_back(counted.first, "and " + more(counted.count) + " in " + shown(folder));
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) text += "\n" + line.second;
    if (notFull > 0)
        text += "\nand " + more(notFull) + (notFull == 1 ? " that is not a full path" : " that are not full paths");
    return text;
}

}  // namespace varnel::DeletePrompt
