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
#include "VarnelCore/Index/PartSpill.h"
#include "VarnelCore/Index/SpillFile.h"

namespace {

// One path per fuzzing process, rewritten for every input and removed once the
// reader has mapped it (libFuzzer ends without running exit handlers).
const std::string& inputPath() {
    static const std::string path = [] {
        const char* root = std::getenv("VARNEL_TEST_TMP");
        std::string folder = root != nullptr && *root != '\0' ? root : "/tmp";
        return folder + "/varnel-fuzz-spill-" + std::to_string(::getpid());
    }();
    return path;
}

bool writeInput(const uint8_t* data, size_t size) {
    int fd = ::open(inputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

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
