#include "VarnelCore/Platform/Text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>

namespace varnel::Text {
namespace {

constexpr char replacementUTF8[] = "\xEF\xBF\xBD";

bool isASCII(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Plain ASCII with A-Z turned to a-z: what lower-casing and folding both
// make of it.
std::string asciiLowered(std::string_view bytes) {
    std::string result(bytes);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return result;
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
    if (isASCII(bytes)) return asciiLowered(bytes);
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

namespace {

// The root collator with numeric ordering, made once. Its attributes are set
// before it is shared; afterwards it is only used through const compare
// calls, which ICU allows from any number of threads at once. Null when ICU
// has no collation data.
const icu::Collator* naturalCollator() {
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        made->setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        return made;
    }();
    return collator.get();
}

}  // namespace

std::string folded(std::string_view bytes) {
    if (isASCII(bytes)) return asciiLowered(bytes);
    const std::string repaired = repairedUTF8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return lowercased(repaired);

    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) return lowercased(repaired);

    // Diacritics are the non-spacing marks that decomposition split off.
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    // Folding can produce new composable sequences (and ß becomes "ss"), so
    // compose at the very end.
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status)) return lowercased(repaired);
    std::string result;
    composed.toUTF8String(result);
    return result;
}

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // Ill-formed bytes decode as negative values, which are never blank, so
    // the text is cut only at whole blank characters and kept byte for byte.
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isblank(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isblank(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    const std::string left = repairedUTF8(a);
    const std::string right = repairedUTF8(b);
    const icu::Collator* collator = naturalCollator();
    if (collator == nullptr) return left.compare(right) < 0 ? -1 : left == right ? 0 : 1;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order =
        collator->compareUTF8(icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
                              icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
    if (U_FAILURE(status)) return left.compare(right) < 0 ? -1 : left == right ? 0 : 1;
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

}  // namespace varnel::Text
