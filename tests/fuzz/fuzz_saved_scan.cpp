// Feeds arbitrary bytes to the saved-scan reader. A record it accepts must
// survive writing and reading again unchanged: the writer never produces text
// the reader refuses or reads differently.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VarnelCore/Saved/SavedScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto scan = varnel::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!scan) return 0;
    const auto again = varnel::fromJSON(varnel::toJSON(*scan));
    if (!again || !(*again == *scan)) std::abort();
    return 0;
}
