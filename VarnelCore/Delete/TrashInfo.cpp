#include "VarnelCore/Delete/TrashInfo.h"

namespace varnel::TrashInfo {

namespace {

bool keepsItsByte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/';
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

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

std::string encodePath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (keepsItsByte(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

std::optional<std::string> decodePath(std::string_view encoded) {
    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += char(high * 16 + low);
        i += 2;
    }
    return path;
}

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
