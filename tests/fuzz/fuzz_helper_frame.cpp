// Feeds arbitrary bytes to the helper socket's frame reader, as a hostile
// peer would send them: a header and a body. Anything may be refused with
// FrameError; what is read, copied or lent, must encode back to the very
// same bytes. The size a reader counts before decoding is refused exactly
// when the body is, and is never less than the body or the decoded frame.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "VarnelCore/Helper/Frame.h"

namespace {

// The room a decoded frame takes once its body is let go: its values, the
// objects of its lists' items and the characters of each.
size_t held(const varnel::Frame& frame) {
    size_t bytes = frame.values.size() * sizeof(varnel::Value);
    for (const varnel::Value& value : frame.values) {
        if (const auto* text = std::get_if<std::string>(&value)) bytes += text->size();
        if (const auto* data = std::get_if<std::vector<uint8_t>>(&value)) bytes += data->size();
        const auto* list = std::get_if<std::vector<std::string>>(&value);
        if (!list) continue;
        bytes += list->size() * sizeof(std::string);
        for (const std::string& item : *list) bytes += item.size();
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel;
    if (size < FrameFormat::headerSize) return 0;
    const std::span<const uint8_t> body(data + 4, size - 4);
    std::optional<size_t> measured;
    try {
        measured = FrameFormat::decodedSize(body);
    } catch (const FrameError&) {
    }
    std::optional<Frame> frame;
    try {
        frame = FrameFormat::decode(body);
    } catch (const FrameError&) {
    }
    if (measured.has_value() != frame.has_value()) std::abort();
    if (!frame) return 0;
    if (*measured < held(*frame) || *measured < body.size()) std::abort();
    try {
        const uint32_t length = FrameFormat::bodyLength(std::span<const uint8_t, 4>(data, 4));
        if (length != body.size()) return 0;
    } catch (const FrameError&) {
        return 0;
    }
    const std::vector<uint8_t> again = FrameFormat::encode(*frame);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    // Lent from the body, the same frame goes out as the same bytes.
    const Frame lent = FrameFormat::decode(body, FrameFormat::Bytes::lent);
    const std::vector<uint8_t> lentAgain = FrameFormat::encode(lent);
    if (lentAgain != again) std::abort();
    return 0;
}
