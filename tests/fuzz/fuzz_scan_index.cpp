// Feeds arbitrary bytes to the index validation. Every query runs over every
// node of an index it accepts, and the checks its record keeps are summed,
// so a link, name or array that points past the mapping trips the address
// sanitizer, and a loop in the tree hangs the target. Then the file is cut
// short under the open index, at a place the input decides, as another
// program might do, and every query runs again: the pages it lost must read
// as something the queries take.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "fuzz/FuzzInput.h"
#include "VarnelCore/Index/MappedFile.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace {

using fuzz::inputPath;
using fuzz::writeInput;

volatile uint64_t sink;

uint64_t exercise(varnel::ScanIndex& index) {
    uint64_t sum = 0;
    const auto count = uint32_t(index.count());
    for (uint32_t node = 0; node < count; ++node) {
        for (uint32_t child : index.children(node)) sum += child;
        sum += index.nameBytes(node).size() + index.name(node).size() + index.path(node).size() +
               index.displayPath(node).size();
        sum += index.isPresent(node) + uint64_t(index.kind(node)) + uint64_t(index.dominantKind(node));
        sum += uint64_t(index.dominantShareOf(node) * 255) + uint64_t(index.logicalTotal(node));
        sum += index.parent()[node] + index.firstChild()[node] + index.nextSibling()[node] + index.totalCount()[node] +
               index.modified()[node] + index.owner()[node] + uint64_t(index.size()[node]) +
               uint64_t(index.allocated()[node]) + uint64_t(index.totalSize()[node]) + index.flags()[node] +
               index.category()[node];
    }
    std::vector<uint32_t> along{0};
    if (const uint32_t first = index.firstChild()[0]; first != varnel::ScanIndex::none) along.push_back(first);
    for (const auto& sums : index.kindBytes(along)) {
        for (int64_t value : sums) sum += uint64_t(value);
    }
    for (const varnel::SharedGroup& group : index.groups()) {
        for (uint32_t member : group.members) sum += index.totalSize()[member];
    }
    for (const varnel::Unreadable& record : index.unreadable()) {
        sum += record.path.size();
        if (record.node) sum += index.path(*record.node).size();
    }
    sum += index.rootPath().size() + index.rootDisplayPath().size() + index.firmlinks().links().size();
    // The checks a saved scan's record keeps, read through the descriptor
    // (and through the mapping where that fails), padding included.
    sum += index.namesCheck() + index.sizesCheck() + index.columnsCheck();

    // The mutators on the copy-on-write pages: remove the root's first child,
    // then every query again on the edited tree.
    if (along.size() > 1) {
        index.rename(along[1], "renamed");
        index.remove(along[1]);
        sum += uint64_t(index.logicalTotal(0)) + index.path(along[1]).size();
        for (uint32_t node = 0; node < count; ++node) sum += index.children(node).size() + index.isPresent(node);
    }
    return sum;
}

// Where the file is cut: anywhere before its end, the same for the same input.
off_t cutPoint(const uint8_t* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return off_t(hash % size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeInput(data, size)) std::abort();
    uint64_t sum = 0;
    int writable = -1;
    try {
        std::shared_ptr<varnel::MappedFile> file = [&writable] {
            struct Remove {
                ~Remove() { ::unlink(inputPath().c_str()); }
            } remove;
            writable = ::open(inputPath().c_str(), O_RDWR | O_CLOEXEC);
            return varnel::MappedFile::open(inputPath());
        }();
        auto index = varnel::ScanIndex::open(inputPath(), std::move(file));
        sum += exercise(*index);
        if (writable < 0 || ::ftruncate(writable, cutPoint(data, size)) != 0) std::abort();
        if (!index->changedOnDisk()) std::abort();
        sum += exercise(*index);
    } catch (const varnel::IndexError&) {
    }
    if (writable >= 0) ::close(writable);
    sink = sum;
    return 0;
}
