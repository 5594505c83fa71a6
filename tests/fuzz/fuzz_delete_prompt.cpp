// Feeds arbitrary paths, as a client sends them with a delete, to the
// helper's wording of its password dialog. Each path is one length byte and
// that many bytes. Whatever they hold, the message must be well-formed UTF-8
// (the message bus refuses anything else), show no control character and no
// character that reorders text, hold no "$(" for polkit to expand, break
// lines only between the sentence and the paths, and account for every path,
// named or counted, in a bounded number of lines.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VarnelCore/Helper/DeletePrompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel;
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < size) {
        const size_t wanted = data[at++];
        const size_t length = std::min(wanted, size - at);
        paths.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    const std::string message = DeletePrompt::message(paths);

    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    const int32_t length = int32_t(message.size());
    int32_t offset = 0;
    size_t breaks = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) std::abort();
        if (c == '\n') {
            ++breaks;
            continue;
        }
        // Checked by property, not by the categories the prompt escapes: a
        // control or separator, a bidirectional control, or a noncharacter
        // (which the message bus refuses) must never come through.
        if (u_iscntrl(c) || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) ||
            u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT))
            std::abort();
    }
    if (message.find("$(") != std::string::npos) std::abort();
    if (breaks > DeletePrompt::shownPaths + DeletePrompt::shownFolders + 1) std::abort();
    // Every item is on a line: a path named, or a count (with where it is).
    size_t accounted = 0;
    for (size_t line = message.find('\n'); line != std::string::npos; line = message.find('\n', line + 1)) {
        const char* start = message.c_str() + line + 1;
        if (*start == '/') {
            ++accounted;
        } else if (std::strncmp(start, "and ", 4) == 0) {
            accounted += std::strtoull(start + 4, nullptr, 10);
        } else {
            std::abort();
        }
    }
    if (accounted != paths.size()) std::abort();
    return 0;
}
