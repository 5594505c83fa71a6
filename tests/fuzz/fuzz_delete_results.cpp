// Feeds arbitrary bytes to the reader of the helper's delete results. A list
// it accepts must survive writing and reading again unchanged.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using varnel::HelperDeleteResult;
    std::vector<HelperDeleteResult> results;
    try {
        results = HelperDeleteResult::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const varnel::HelperDeleteResultError&) {
        return 0;
    }
    // The reader keeps text as JSON gives it, always UTF-8; the writer
    // repairs only what is not.
    const auto again = HelperDeleteResult::decode(HelperDeleteResult::encode(results));
    if (again != results) std::abort();
    return 0;
}
