// Feeds arbitrary bytes to the reader of desktop entries. A name it finds is
// never empty, is well-formed UTF-8 and is no longer than the input allows.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VarnelCore/Platform/DesktopEntry.h"
#include "VarnelCore/Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = varnel::DesktopEntry::name(text);
    if (!name) return 0;
    if (name->empty() || varnel::Text::repairedUTF8(*name) != *name) std::abort();
    // Each input byte repairs to at most three.
    if (name->size() > 3 * size) std::abort();
    return 0;
}
