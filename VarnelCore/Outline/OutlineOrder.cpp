#include "VarnelCore/Outline/OutlineOrder.h"

#include <algorithm>
#include <utility>

#include "VarnelCore/Platform/Text.h"

namespace varnel {

std::string_view outlineColumnRaw(OutlineColumn column) {
    switch (column) {
    case OutlineColumn::name: return "name";
    case OutlineColumn::size: return "size";
    case OutlineColumn::kind: return "kind";
    case OutlineColumn::items: return "items";
    case OutlineColumn::modified: return "modified";
    }
    return "size";
}

std::optional<OutlineColumn> outlineColumnFromRaw(std::string_view raw) {
    for (OutlineColumn column : allOutlineColumns)
        if (outlineColumnRaw(column) == raw) return column;
    return std::nullopt;
}

namespace OutlineOrder {

const std::array<int, kindCount>& kindRank() {
    // Ranked by the names the user reads, so the order follows the labels and
    // not the stored raw values. A function-local static: built once, and its
    // initialisation is safe when several threads arrive first at once.
    static const std::array<int, kindCount> ranks = [] {
        std::array<std::pair<Kind, std::string_view>, kindCount> named{{{Kind::apps, "Apps"},
                                                                {Kind::media, "Media"},
                                                                {Kind::documents, "Documents"},
                                                                {Kind::developer, "Developer"},
                                                                {Kind::system, "System"},
                                                                {Kind::other, "Other"}}};
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::array<int, kindCount> result{};
        for (size_t i = 0; i < named.size(); ++i) result[size_t(named[i].first)] = int(i);
        return result;
    }();
    return ranks;
}

int kindRank(uint8_t dominant) {
    return kindRank()[size_t(kindFromRaw(dominant).value_or(Kind::other))];
}

std::string nameKey(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) return Text::folded(bytes);  // repairs ill-formed bytes first
    std::string key(bytes);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return key;
}

namespace {

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    const auto byteOf = [](std::string_view s, size_t at) { return static_cast<unsigned char>(s[at]); };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char x = byteOf(a, i), y = byteOf(b, j);
        if (isDigit(x) && isDigit(y)) {
            // Leading zeros do not count, but a run of zeros keeps its last one.
            while (byteOf(a, i) == '0' && i + 1 < a.size() && isDigit(byteOf(a, i + 1))) ++i;
            while (byteOf(b, j) == '0' && j + 1 < b.size() && isDigit(byteOf(b, j + 1))) ++j;
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(byteOf(a, endA))) ++endA;
            while (endB < b.size() && isDigit(byteOf(b, endB))) ++endB;
            // Without leading zeros the shorter run is the smaller number.
            if (endA - i != endB - j) return endA - i < endB - j;
            for (; i < endA; ++i, ++j)
                if (byteOf(a, i) != byteOf(b, j)) return byteOf(a, i) < byteOf(b, j);
            continue;
        }
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

}  // namespace OutlineOrder
}  // namespace varnel
