#include "VarnelCore/Paths/ShellQuote.h"

#include <unicode/uchar.h>

#include <vector>

namespace varnel::ShellQuote {
namespace {

// One character of the path: a whole UTF-8 sequence, or one byte that
// starts none.
struct Unit {
    size_t at = 0, size = 1;
    bool printable = true;
    // Whether double quotes alone would carry it (ls then prefers "it's").
    bool doubleQuotable = true;
};

// The length of the UTF-8 sequence at `at` and its code point, or 0 when
// the bytes there are no whole, shortest, valid sequence.
size_t decode(std::string_view text, size_t at, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t size = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + size > text.size()) return 0;
    for (size_t i = 1; i < size; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return size;
}

// The marks that reorder the text around them.
bool reorders(char32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
           code == 0x200F || code == 0x061C;
}

// What a UTF-8 locale's C library calls printable: every assigned
// character except controls and the line and paragraph separators.
bool printable(char32_t code) {
    if (code < 0x80) return code >= 0x20 && code < 0x7F;
    if (reorders(code)) return false;
    switch (u_charType(UChar32(code))) {
    case U_CONTROL_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED: return false;
    default: return true;
    }
}

// Whether an ASCII character asks for quotes: the shell's own characters
// anywhere, "#" and "~" only where they would start a word, and "{" or "}"
// only as a whole word.
bool special(unsigned char c, size_t at, size_t length) {
    switch (c) {
    case '{':
    case '}': return length == 1;
    case '#':
    case '~': return at == 0;
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case '^':
    case '`':
    case '|': return true;
    default: return false;
    }
}

// ASCII that goes inside double quotes as it stands and is no shell
// character there either (no "$", "`", "\", '"' or "!").
bool doubleQuotable(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case ' ':
    case '\'':
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case ']':
    case '_': return true;
    default: return false;
    }
}

void escape(std::string& out, unsigned char c) {
    out.push_back('\\');
    switch (c) {
    case '\a': out.push_back('a'); return;
    case '\b': out.push_back('b'); return;
    case '\f': out.push_back('f'); return;
    case '\n': out.push_back('n'); return;
    case '\r': out.push_back('r'); return;
    case '\t': out.push_back('t'); return;
    case '\v': out.push_back('v'); return;
    default: break;
    }
    out.push_back(char('0' + (c >> 6)));
    out.push_back(char('0' + ((c >> 3) & 7)));
    out.push_back(char('0' + (c & 7)));
}

// What a plain paste loses or breaks the line at: controls (C0, DEL, C1)
// and the separators of lines and paragraphs.
bool breaksPaste(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string copied(std::string_view path) {
    for (size_t at = 0; at < path.size();) {
        char32_t code = 0;
        const size_t size = decode(path, at, code);
        if (size == 0 || breaksPaste(code)) return word(path);
        at += size;
    }
    return std::string(path);
}

std::string word(std::string_view path) {
    std::vector<Unit> units;
    bool quote = false, singleQuote = false, allDoubleQuotable = true;
    for (size_t at = 0; at < path.size();) {
        Unit unit;
        unit.at = at;
        char32_t code = 0;
        const size_t size = decode(path, at, code);
        if (size == 0) {
            unit.printable = false;
        } else {
            unit.size = size;
            unit.printable = printable(code);
        }
        if (!unit.printable) {
            quote = true;
            unit.doubleQuotable = false;
        } else if (code < 0x80) {
            quote = quote || special(static_cast<unsigned char>(code), at, path.size());
            singleQuote = singleQuote || code == '\'';
            unit.doubleQuotable = doubleQuotable(static_cast<unsigned char>(code));
        }
        allDoubleQuotable = allDoubleQuotable && unit.doubleQuotable;
        units.push_back(unit);
        at += unit.size;
    }
    if (!quote) return std::string(path);
    if (singleQuote && allDoubleQuotable) return '"' + std::string(path) + '"';

    // Inside single quotes; what cannot stand there goes in $'...' pieces,
    // a quote as '\''.
    std::string out = "'";
    // ls writes a quoted path with a single quote twice, the first time
    // only to learn its length, and a $'...' piece still open at the end of
    // that first pass leaves an empty '' before the first plain character
    // of the second: an empty word part, kept so both agree byte for byte.
    bool open = singleQuote && !units.empty() && !units.back().printable && units.front().printable &&
                path[units.front().at] != '\'';
    for (const Unit& unit : units) {
        const std::string_view bytes = path.substr(unit.at, unit.size);
        if (!unit.printable) {
            if (!open) out += "'$'";
            open = true;
            for (const char c : bytes) escape(out, static_cast<unsigned char>(c));
        } else if (bytes == "'") {
            out += "'\\''";
            open = false;
        } else {
            if (open) out += "''";
            open = false;
            out += bytes;
        }
    }
    out.push_back('\'');
    return out;
}

}  // namespace varnel::ShellQuote
