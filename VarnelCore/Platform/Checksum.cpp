/*
 * Computes the checksum a byte at a time, low bit first, from a table built at compile time.
 */
#include "VarnelCore/Platform/Checksum.h"

#include <array>

namespace varnel::Checksum {
namespace {

// The reflected polynomial 0x1EDC6F41, one table row per byte value.
constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t value = byte;
        // 0x82F63B78 is 0x1EDC6F41 with its 32 bits in reverse order.
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0x82F63B78u : value >> 1;
        table[byte] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> table = makeTable();

}  // namespace

uint32_t crc32c(const void* data, size_t size, uint32_t running) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Undoes the final inversion of the call before, so pieces chain: crc32c(b, crc32c(a)) is the
    // checksum of a followed by b, and a size of 0 gives back `running`.
    uint32_t value = ~running;
    for (size_t i = 0; i < size; ++i) value = table[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    return ~value;
}

}  // namespace varnel::Checksum
