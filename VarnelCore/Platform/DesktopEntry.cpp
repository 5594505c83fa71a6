/*
 * Finds one key of a desktop entry by walking the text line by line, without building a table of
 * groups. value() does the walk, trims and unescapes; name() adds the UTF-8 repair, and
 * nameOfFile() feeds it the start of a file. Odd input does not fail the walk: lines that do not
 * match are passed over.
 */
#include "VarnelCore/Platform/DesktopEntry.h"

#include "VarnelCore/Platform/SmallFile.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel::DesktopEntry {
namespace {

constexpr size_t fileLimit = 256 * 1024;

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end has nothing to escape and stays.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:
            // Not an escape of this format: kept as written.
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> value(std::string_view text, std::string_view key) {
    bool inEntry = false;
    bool seenEntry = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmedBlanks(text.substr(0, end));
        // Without a final line feed the rest is the last line, and the emptied text then ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first [Desktop Entry] group counts.
            inEntry = !seenEntry && line == "[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // The whole key must match, so `Name[de]` is not taken for `Name`.
        if (trimmedBlanks(line.substr(0, equals)) != key) continue;
        // Trimmed before unescaping, so a blank written as \s at either end survives.
        std::string found = unescaped(trimmedBlanks(line.substr(equals + 1)));
        // An empty value does not end the search; a later line with the same key can still answer.
        if (!found.empty()) return found;
    }
    return std::nullopt;
}

std::optional<std::string> name(std::string_view text) {
    std::optional<std::string> found = value(text, "Name");
    if (found) found = Text::repairedUTF8(*found);
    return found;
}

std::optional<std::string> nameOfFile(const std::string& path) {
    const auto text = SmallFile::read(path, fileLimit);
    return text ? name(*text) : std::nullopt;
}

}  // namespace varnel::DesktopEntry
