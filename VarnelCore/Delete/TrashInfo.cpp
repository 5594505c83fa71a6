/*
 * Passes record paths to PercentEncoding, and makes and recognises numbered names without touching
 * the disk. Both name functions split with extensionStart, so they agree on where the number goes.
 * isCandidateName parses the number and has candidateName rebuild the name, so the two must keep
 * the same layout.
 */
#include "VarnelCore/Delete/TrashInfo.h"

#include "VarnelCore/Paths/PercentEncoding.h"

namespace varnel::TrashInfo {

namespace {

// The extension kept after the number: a last dot not at the start, followed
// by 1 to 15 bytes without blanks.
size_t extensionStart(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot > 16) {
        return name.size();
    }
    if (name.find(' ', dot) != std::string::npos) return name.size();
    return dot;
}

}  // namespace

std::string encodePath(std::string_view path) { return PercentEncoding::encode(path); }

std::optional<std::string> decodePath(std::string_view encoded) { return PercentEncoding::decode(encoded); }

std::string candidateName(const std::string& name, int number, size_t limit) {
    const size_t dot = extensionStart(name);
    std::string stem = name.substr(0, dot);
    const std::string extension = name.substr(dot);
    const std::string suffix = number > 1 ? " " + std::to_string(number) : std::string();
    const size_t fixed = extension.size() + suffix.size();
    // With limit 10, "notes.txt" as number 12 has 7 fixed bytes, leaving 3 for the stem: "not
    // 12.txt".
    const size_t room = limit > fixed ? limit - fixed : 0;
    if (stem.size() > room) {
        // stem[end] is the first byte dropped; while it is a continuation byte the cut lies inside
        // a character, so it moves back to the lead byte.
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
        stem.resize(end);
    }
    return stem + suffix + extension;
}

bool isCandidateName(const std::string& candidate, const std::string& name, size_t limit) {
    if (candidate == candidateName(name, 1, limit)) return true;
    // "<stem> <number><extension>": the number read back, the name made
    // again from it and compared whole.
    const std::string extension = name.substr(extensionStart(name));
    // The size test comes first, as it keeps the subtraction below from wrapping.
    if (candidate.size() <= extension.size() ||
        candidate.compare(candidate.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string numbered = candidate.substr(0, candidate.size() - extension.size());
    const size_t blank = numbered.rfind(' ');
    if (blank == std::string::npos) return false;
    const std::string digits = numbered.substr(blank + 1);
    // Nine digits at most always fit an int, so stoi cannot throw.
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(digits);
    // The stem's cut depends on the digit count, so only a full rebuild can tell.
    return number > 1 && candidate == candidateName(name, number, limit);
}

}  // namespace varnel::TrashInfo
