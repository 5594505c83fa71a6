// Feeds arbitrary bytes to the spill file reader and the streamed chunk check.
// Every field of every chunk the reader accepts is read, so a frame that
// points past the mapping trips the address sanitizer.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "VarnelCore/Index/IndexError.h"
#include "fuzz/FuzzInput.h"
#include "VarnelCore/Index/PartSpill.h"
#include "VarnelCore/Index/SpillFile.h"

namespace {

using fuzz::inputPath;
using fuzz::writeInput;

volatile uint64_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t sum = 0;
    if (auto count = varnel::PartSpill::chunkCount(std::span<const uint8_t>(data, size))) sum += *count;
    if (!writeInput(data, size)) std::abort();
    try {
        varnel::SpillFile file = [] {
            struct Remove {
                ~Remove() { ::unlink(inputPath().c_str()); }
            } remove;
            return varnel::SpillFile(inputPath());
        }();
        for (const varnel::SpillChunk& chunk : file.chunks()) {
            for (int64_t i = 0; i < chunk.count; ++i) {
                sum += chunk.parent(i) + chunk.nameOffset(i) + chunk.nameLength(i) + chunk.flag(i) +
                       chunk.category(i) + uint64_t(chunk.allocatedAt(i)) + uint64_t(chunk.logicalAt(i)) +
                       chunk.modifiedAt(i) + chunk.owner(i);
            }
            for (int64_t i = 0; i < chunk.namesLength; ++i) sum += chunk.names[i];
        }
    } catch (const varnel::IndexError&) {
    }
    sink = sum;
    return 0;
}
