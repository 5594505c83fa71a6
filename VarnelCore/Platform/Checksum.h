#pragma once
// CRC-32C (Castagnoli), the checksum of the records of saved files: it finds
// every error of up to 32 bits in a row and every odd number of flipped bits,
// and lets damage of any other kind through once in 2^32.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnel::Checksum {

// The checksum of `size` bytes at `data`, continuing from `running` (the
// checksum of the bytes before them; 0 to start).
uint32_t crc32c(const void* data, size_t size, uint32_t running = 0);
inline uint32_t crc32c(std::string_view bytes, uint32_t running = 0) {
    return crc32c(bytes.data(), bytes.size(), running);
}

}  // namespace varnel::Checksum
