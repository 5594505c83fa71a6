#include "VarnelCore/Platform/Text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

#include <cstdint>

namespace varnel::Text {
namespace {

constexpr char replacementUTF8[] = "\xEF\xBF\xBD";

bool isASCII(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Length of the well-formed sequence at `at`, or 0 when it is ill-formed; then
// `skip` is the length of its maximal subpart (the bytes one U+FFFD replaces),
// as the Unicode standard recommends and ICU does. Never reads past `end`.
size_t sequenceLength(const unsigned char* at, const unsigned char* end, size_t& skip) {
    const unsigned char lead = at[0];
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        if (lead == 0xED) high = 0x9F;      // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;       // no overlong forms
        if (lead == 0xF4) high = 0x8F;      // nothing above U+10FFFF
    } else {
        skip = 1;  // a continuation byte, C0, C1 or F5 to FF
        return 0;
    }
    size_t taken = 1;
    for (; taken < length; ++taken) {
        if (at + taken >= end) break;
        const unsigned char byte = at[taken];
        const unsigned char lo = taken == 1 ? low : 0x80;
        const unsigned char hi = taken == 1 ? high : 0xBF;
        if (byte < lo || byte > hi) break;
    }
    if (taken == length) return length;
    skip = taken;
    return 0;
}

}  // namespace

std::string repairedUTF8(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    const auto* cleanStart = at;
    std::string result;
    bool repaired = false;
    while (at < end) {
        if (*at < 0x80) {
            ++at;
            continue;
        }
        size_t skip = 0;
        const size_t length = sequenceLength(at, end, skip);
        if (length != 0) {
            at += length;
            continue;
        }
        if (!repaired) {
            result.reserve(bytes.size() + 8);
            repaired = true;
        }
        result.append(reinterpret_cast<const char*>(cleanStart), static_cast<size_t>(at - cleanStart));
        result.append(replacementUTF8, 3);
        at += skip;
        cleanStart = at;
    }
    if (!repaired) return std::string(bytes);
    result.append(reinterpret_cast<const char*>(cleanStart), static_cast<size_t>(end - cleanStart));
    return result;
}

std::string lowercased(std::string_view bytes) {
    if (isASCII(bytes)) {
        std::string result(bytes);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return result;
    }
    const std::string repaired = repairedUTF8(bytes);
    std::string result;
    result.reserve(repaired.size());
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: lower-casing must not follow the user's language
    // (Turkish and Azeri map I to dotless ı), or stored kinds would differ by machine.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return repaired;
    return result;
}

size_t characterCount(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    size_t count = 0;
    while (at < end) {
        ++count;
        if (*at < 0x80) {
            ++at;
            continue;
        }
        size_t skip = 0;
        const size_t length = sequenceLength(at, end, skip);
        at += length != 0 ? length : skip;
    }
    return count;
}

}  // namespace varnel::Text
