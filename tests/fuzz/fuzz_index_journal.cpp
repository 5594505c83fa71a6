// Feeds arbitrary bytes to the journal reader as the journal of a small valid
// index with hard-link and clone groups, and applies whatever it accepts to
// the opened index, then asks the edited index about every node: an edit
// that breaks a chain or a total trips the sanitizers or hangs the target.
// Unless byte 8 is 0xFF, the header's identity words are set to the index's
// own, so the records are read rather than dropped as stale. A journal of the
// second version whose byte 9 is odd has its checks set right (the header's,
// then each record's head and name, as far as the bytes go), so that the
// fuzzer reaches what lies behind them: edits, deletes begun and finished.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Platform/Checksum.h"
#include "fuzz/FuzzInput.h"
#include "support/SmallIndex.h"

namespace {

namespace NodeFlags = varnel::NodeFlags;
using varnel::ScanIndex;
using varnel::SharedGroup;

volatile uint64_t sink;

bool writeFile(const std::string& path, const void* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, static_cast<const uint8_t*>(data) + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

const std::string& indexPath() {
    static const std::string path = fuzz::inputPath() + ".varnel";
    return path;
}

// The index's bytes, composed once; each input writes them afresh.
const std::string& indexBytes() {
    static const std::string bytes = [] {
        using varnel::test::SmallNode;
        const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
        std::vector<SmallNode> nodes = {
            {ScanIndex::none, "r", folder, 0, 0},
            {0, "a", folder, 1, 0},
            {0, "b", folder, 2, 4096},
            {1, "x", uint8_t(file | NodeFlags::hardLinked), 3, 50},
            {2, "x2", uint8_t(file | NodeFlags::hardLinked), 3, 50},
            {1, "y", uint8_t(file | NodeFlags::sharesBlocks), 4, 34},
            {2, "z", uint8_t(file | NodeFlags::sharesBlocks), 4, 33},
            {2, "w", uint8_t(file | NodeFlags::sharesBlocks), 4, 33},
            {2, "c", folder, 0, 0},
            {8, "q", file, 5, 7},
            {8, "d", folder, 0, 0},
            {10, "e", file, 0, 0},
        };
        const std::vector<SharedGroup> groups = {{SharedGroup::Sharing::hardLink, 100, {3, 4}},
                                                 {SharedGroup::Sharing::clone, 100, {5, 6, 7}}};
        varnel::test::SmallIndex columns(nodes);
        varnel::IndexComposer::write(indexPath(), int64_t(nodes.size()), columns, groups, {}, {"/r", "/r", ""});
        std::ifstream in(indexPath(), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ::unlink(indexPath().c_str());
        return text;
    }();
    return bytes;
}

uint64_t exercise(ScanIndex& index, const std::vector<varnel::IndexEdit>& edits) {
    uint64_t sum = uint64_t(index.apply(edits));
    const auto count = uint32_t(index.count());
    std::vector<uint32_t> all;
    for (uint32_t node = 0; node < count; ++node) {
        all.push_back(node);
        for (uint32_t child : index.children(node)) sum += child;
        sum += index.path(node).size() + index.isPresent(node) + uint64_t(index.totalSize()[node]) +
               index.totalCount()[node] + index.dominant()[node] + index.dominantShare()[node];
        if (auto found = index.nodeAtPath(index.path(node))) sum += *found;
    }
    sum += uint64_t(index.freedBytes(all)) + uint64_t(index.freedBytes({1, 3, 5, 9}));
    // Undo what can be undone, in one more batch.
    std::vector<varnel::IndexEdit> restores;
    for (uint32_t node = 1; node < count; ++node) restores.push_back(varnel::IndexEdit::restore(node));
    sum += uint64_t(index.apply(restores));
    return sum;
}

void store32(std::string& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Sets every check of a second-version journal to that of the bytes it covers.
void seal(std::string& bytes) {
    const uint64_t header = varnel::Checksum::crc32c(bytes.data(), 32);
    std::memcpy(bytes.data() + 32, &header, 8);
    for (size_t at = 40; bytes.size() - at >= 15;) {
        store32(bytes, at + 11, varnel::Checksum::crc32c(bytes.data() + at, 11));
        const size_t length = uint8_t(bytes[at + 1]) | size_t(uint8_t(bytes[at + 2])) << 8;
        if (length == 0) {
            at += 15;
            continue;
        }
        if (at + 15 + length + 4 > bytes.size()) break;
        store32(bytes, at + 15 + length, varnel::Checksum::crc32c(bytes.data() + at + 15, length));
        at += 15 + length + 4;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& bytes = indexBytes();
    const std::string journal = varnel::IndexJournal::url(indexPath());
    if (!writeFile(indexPath(), bytes.data(), bytes.size())) std::abort();
    std::string input(reinterpret_cast<const char*>(data), size);
    if (input.size() >= 32 && uint8_t(input[8]) != 0xFF) {
        const varnel::IndexIdentity identity = varnel::IndexJournal::identity(indexPath());
        std::memcpy(input.data() + 8, &identity.fileNumber, 8);
        std::memcpy(input.data() + 16, &identity.size, 8);
        std::memcpy(input.data() + 24, &identity.modified, 8);
    }
    if (input.size() >= 40 && input[4] == 2 && (uint8_t(input[9]) & 1) != 0) seal(input);
    if (!writeFile(journal, input.data(), input.size())) std::abort();

    uint64_t sum = 0;
    try {
        const varnel::IndexJournal::Contents contents = varnel::IndexJournal::readContents(indexPath());
        std::vector<varnel::IndexEdit> edits = contents.edits;
        for (const auto& paths : contents.unfinishedDeletes) {
            for (const std::string& path : paths) sum += path.size();
        }
        auto index = ScanIndex::open(indexPath());
        sum += exercise(*index, edits);
        // What was read appends and reads back the same, unless repairing a
        // name made it longer than a record holds.
        bool fits = true;
        for (const auto& edit : edits) fits = fits && (!edit.name || edit.name->size() <= 65535);
        ::unlink(journal.c_str());
        varnel::IndexJournal::append(edits, indexPath(), index->identity());
        if (fits && varnel::IndexJournal::read(indexPath()) != edits) std::abort();
    } catch (const varnel::IndexError&) {
    }
    ::unlink(journal.c_str());
    ::unlink(indexPath().c_str());
    sink = sum;
    return 0;
}
