#include "VarnelCore/Helper/DeletePrompt.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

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

std::string message(const std::vector<std::string>& paths) {
    std::string text = "Authentication is required to delete ";
    text += paths.size() == 1 ? "an item that belongs" : std::to_string(paths.size()) + " items that belong";
    text += " to another user or to the system";
    text += paths.empty() ? "." : ":";
    const size_t named = std::min(paths.size(), shownPaths);
    for (size_t i = 0; i < named; ++i) {
        text += '\n';
        text += shown(paths[i]);
    }
    if (const size_t more = paths.size() - named; more > 0)
        text += "\nand " + std::to_string(more) + (more == 1 ? " more item" : " more items");
    return text;
}

}  // namespace varnel::DeletePrompt
