// Feeds arbitrary bytes to the binary property-list reader and to the
// records read from it. A list it accepts is written again and read back:
// the second writing must equal the first, so the writer and the reader agree
// on everything the reader lets through. A reference cycle or unbounded
// sharing hangs or exhausts the target.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "VarnelCore/Scan/PropertyList.h"
#include "VarnelCore/Scan/StreamedRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    try {
        const varnel::PropertyList::Value value = varnel::PropertyList::decode(input);
        const std::vector<uint8_t> once = varnel::PropertyList::encode(value);
        const std::vector<uint8_t> twice = varnel::PropertyList::encode(varnel::PropertyList::decode(once));
        if (once != twice) std::abort();
    } catch (const varnel::PropertyListError&) {
    }
    try {
        const varnel::StreamedResult result = varnel::StreamedResult::decode(input);
        if (varnel::StreamedResult::decode(result.encode()) != result) std::abort();
    } catch (const varnel::PropertyListError&) {
    }
    try {
        const varnel::ScanRequest request = varnel::ScanRequest::decode(input);
        if (varnel::ScanRequest::decode(request.encode()) != request) std::abort();
    } catch (const varnel::PropertyListError&) {
    }
    return 0;
}
