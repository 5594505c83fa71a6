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
    const size_t room = limit > fixed ? limit - fixed : 0;
    if (stem.size() > room) {
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
        stem.resize(end);
    }
    return stem + suffix + extension;
}

}  // namespace varnel::TrashInfo
