// Feeds arbitrary bytes to the helper socket's frame reader, as a hostile
// peer would send them: a header and a body. Anything may be refused with
// FrameError; what is read, copied or lent, must encode back to the very
// same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "VarnelCore/Helper/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel;
    if (size < FrameFormat::headerSize) return 0;
    try {
        const uint32_t length = FrameFormat::bodyLength(std::span<const uint8_t, 4>(data, 4));
        if (length != size - FrameFormat::headerSize) return 0;
        const Frame frame = FrameFormat::decode(std::span<const uint8_t>(data + 4, size - 4));
        const std::vector<uint8_t> again = FrameFormat::encode(frame);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
        // Lent from the body, the same frame goes out as the same bytes.
        const Frame lent = FrameFormat::decode(std::span<const uint8_t>(data + 4, size - 4), FrameFormat::Bytes::lent);
        const std::vector<uint8_t> lentAgain = FrameFormat::encode(lent);
        if (lentAgain != again) std::abort();
    } catch (const FrameError&) {
    }
    return 0;
}
