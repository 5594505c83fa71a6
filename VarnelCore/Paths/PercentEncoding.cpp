/*
 * Encodes and decodes byte by byte with no regard to characters, so a multi-byte character becomes
 * several escapes and decoding what encode wrote restores the same bytes.
 */
#include "VarnelCore/Paths/PercentEncoding.h"

namespace varnel::PercentEncoding {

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

}  // namespace

std::string encode(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (keepsItsByte(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // The high four bits come first: a space, 0x20, becomes %20, and 0xC3 becomes %C3.
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

std::optional<std::string> decode(std::string_view encoded) {
    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Both digits must lie inside the text: "%2" fails here with i + 2 equal to the size 2,
        // while "%20" passes.
        if (i + 2 >= encoded.size()) return std::nullopt;
        int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += char(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    return path;
}

}  // namespace varnel::PercentEncoding
