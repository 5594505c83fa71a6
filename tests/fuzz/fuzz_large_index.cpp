// Damages a sound index large enough to be checked on several threads, in
// the places the input names, and opens it twice: on every processor, which
// first tries to prove the file sound as a whole, and with this thread held
// to one processor, which takes the checks node by node. Both must answer
// alike (the same fault, or both accept), and neither may read out of
// bounds or hang.
//
// The input is a list of 9-byte patches: a selector, a node, a value. The
// selector picks the column (parent, first child, next sibling, name offset,
// name length, a byte of the names, the subtree count that steers how the
// proof splits its work) and how the value is read (a node id, none, the raw
// value, or a link that another node holds, which makes loops likely).

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/RawIndexWriter.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace {

using varnel::test::RawIndexWriter;

constexpr uint32_t none = 0xFFFFFFFF;

// The sound file in a memory file, read through its /proc path, and where
// its columns lie.
struct Subject {
    RawIndexWriter index = RawIndexWriter::threeLevels();
    std::vector<uint8_t> bytes = index.bytes();
    varnel::IndexFormat::Layout layout = varnel::IndexFormat::layout(index.counts());
    std::string path;

    Subject() {
        const int fd = ::memfd_create("varnel-large-index", 0);
        if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    int descriptor() const { return std::atoi(path.c_str() + std::strlen("/proc/self/fd/")); }
};

// Where one patch goes, and its bytes.
struct Patch {
    int64_t offset;
    std::vector<uint8_t> bytes;
};

Patch patch(const Subject& subject, const uint8_t* at) {
    using varnel::IndexFormat::Slot;
    const RawIndexWriter& index = subject.index;
    const uint8_t selector = at[0];
    uint32_t node, raw;
    std::memcpy(&node, at + 1, 4);
    std::memcpy(&raw, at + 5, 4);
    const auto n = uint32_t(index.parent.size());
    node %= n;
    uint32_t value = raw;
    switch ((selector >> 5) & 3) {
    case 0: value = raw % n; break;
    case 1: value = none; break;
    case 2: break;
    default: value = index.firstChild[raw % n] != none ? index.firstChild[raw % n] : index.nextSibling[raw % n];
    }
    const auto word = [&](Slot slot, int width) {
        Patch p{subject.layout.offset(slot) + int64_t(node) * width, std::vector<uint8_t>(size_t(width))};
        std::memcpy(p.bytes.data(), &value, size_t(width));
        return p;
    };
    switch (selector % 7) {
    case 0: return word(Slot::parent, 4);
    case 1: return word(Slot::firstChild, 4);
    case 2: return word(Slot::nextSibling, 4);
    case 3: return word(Slot::nameOffset, 4);
    case 4: return word(Slot::nameLength, 2);
    case 5:
        return {subject.layout.offset(Slot::names) + int64_t(raw % index.names.size()),
                {uint8_t("/\0.a"[(selector >> 3) & 3])}};
    default: return word(Slot::totalCount, 4);
    }
}

std::optional<varnel::IndexError> openError(const std::string& path) {
    try {
        varnel::ScanIndex::open(path);
    } catch (const varnel::IndexError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Subject subject;
    const int fd = subject.descriptor();
    std::vector<Patch> patches;
    for (size_t at = 0; at + 9 <= size; at += 9) patches.push_back(patch(subject, data + at));
    for (const Patch& p : patches) {
        if (::pwrite(fd, p.bytes.data(), p.bytes.size(), p.offset) != ssize_t(p.bytes.size())) std::abort();
    }

    const std::optional<varnel::IndexError> everywhere = openError(subject.path);
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) std::abort();
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::abort();
    const std::optional<varnel::IndexError> alone = openError(subject.path);
    if (sched_setaffinity(0, sizeof all, &all) != 0) std::abort();

    // Back to the sound file for the next input.
    for (const Patch& p : patches) {
        if (::pwrite(fd, subject.bytes.data() + p.offset, p.bytes.size(), p.offset) != ssize_t(p.bytes.size()))
            std::abort();
    }
    if (everywhere.has_value() != alone.has_value() || (everywhere && !(*everywhere == *alone))) std::abort();
    return 0;
}
