#include "VarnelCore/Paths/Firmlinks.h"

#include <algorithm>
#include <utility>

#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

// Length of the newline sequence at `at` (0 when there is none): LF, CR, CRLF,
// VT, FF, and in UTF-8 NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH
// SEPARATOR (U+2029). The lead bytes C2 and E2 never occur inside another
// sequence, so a byte-wise match is exact even in damaged text.
size_t newlineLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    switch (byte(at)) {
    case '\n':
    case '\v':
    case '\f': return 1;
    case '\r': return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    case 0xC2: return at + 1 < text.size() && byte(at + 1) == 0x85 ? 2 : 0;
    case 0xE2:
        return at + 2 < text.size() && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9) ? 3
                                                                                                               : 0;
    default: return 0;
    }
}

// `path` is `base` itself or lies below it; gives the rest after `base`
// (empty, or beginning with "/").
bool below(std::string_view path, std::string_view base, std::string_view& rest) {
    if (!path.starts_with(base)) return false;
    if (path.size() != base.size() && path[base.size()] != '/') return false;
    rest = path.substr(base.size());
    return true;
}

// The path relative to the data volume (after its "/"), when `path` lies
// below the data volume.
bool inDataVolume(std::string_view path, std::string_view& inVolume) {
    const std::string_view volume = Firmlinks::dataVolume;
    const size_t slash = volume == "/" ? 0 : volume.size();
    if (!path.starts_with(volume) || path.size() <= slash || path[slash] != '/') return false;
    inVolume = path.substr(slash + 1);
    return true;
}

}  // namespace

bool Firmlinks::onDataVolume(std::string_view path) {
    std::string_view inVolume;
    return path == dataVolume || inDataVolume(path, inVolume);
}

Firmlinks::Firmlinks(std::string text) : text_(std::move(text)) {
    const std::string_view all = text_;
    std::vector<std::pair<Link, size_t>> parsed;  // with the character length of `data`

    auto parseLine = [&](std::string_view line) {
        std::string_view pieces[2];
        size_t count = 0;
        size_t start = 0;
        while (start <= line.size()) {
            size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos) tab = line.size();
            if (tab > start) {
                if (count == 2) return;  // three or more fields: not a link
                pieces[count++] = line.substr(start, tab - start);
            }
            start = tab + 1;
        }
        if (count != 2) return;
        parsed.push_back({Link{std::string(pieces[0]), std::string(pieces[1])}, Text::characterCount(pieces[1])});
    };

    size_t lineStart = 0;
    for (size_t at = 0; at < all.size();) {
        const size_t newline = newlineLength(all, at);
        if (newline == 0) {
            ++at;
            continue;
        }
        if (at > lineStart) parseLine(all.substr(lineStart, at - lineStart));
        at += newline;
        lineStart = at;
    }
    if (all.size() > lineStart) parseLine(all.substr(lineStart));

    std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    links_.reserve(parsed.size());
    for (auto& [link, length] : parsed) links_.push_back(std::move(link));
}

Firmlinks Firmlinks::current() {
    // Linux keeps no firmlink list: file-system paths are the paths users see.
    return Firmlinks();
}

std::string Firmlinks::dataPath(std::string_view displayPath) const {
    // The matching link with the longest `system`, ties to the stored order:
    // the same as the first match after a stable sort by that length, without
    // building the sorted copy.
    const Link* best = nullptr;
    size_t bestLength = 0;
    std::string_view bestRest;
    for (const Link& link : links_) {
        std::string_view rest;
        if (!below(displayPath, link.system, rest)) continue;
        const size_t length = Text::characterCount(link.system);
        if (best == nullptr || length > bestLength) {
            best = &link;
            bestLength = length;
            bestRest = rest;
        }
    }
    if (best == nullptr) return std::string(displayPath);
    // The data volume "/" adds no second slash.
    const std::string_view volume = dataVolume == "/" ? std::string_view() : dataVolume;
    std::string result;
    result.reserve(volume.size() + 1 + best->data.size() + bestRest.size());
    result.append(volume).append("/").append(best->data).append(bestRest);
    return result;
}

std::string Firmlinks::displayPath(std::string_view dataPath) const {
    if (dataPath == dataVolume) return "/";
    std::string_view inVolume;
    if (!inDataVolume(dataPath, inVolume)) return std::string(dataPath);
    for (const Link& link : links_) {
        std::string_view rest;
        if (!below(inVolume, link.data, rest)) continue;
        std::string result;
        result.reserve(link.system.size() + rest.size());
        result.append(link.system).append(rest);
        return result;
    }
    return std::string(dataPath);
}

}  // namespace varnel
