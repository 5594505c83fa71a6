#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Index/SpillFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexBuilder.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/MappedFile.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {
namespace {


template <typename T>
T load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);  // little-endian, possibly unaligned
    return value;
}

// What the receiver needs of a chunk it accepts.
struct ChunkFacts {
    uint32_t count = 0;
    uint64_t allocated = 0;  // sum of the allocated column, wrapping
};

// A chunk as the walker writes it: its length matches its header, its names
// lie back to back and fill its names array exactly (so every name slice is
// inside the chunk, and the index keeps names in node order), and every
// category is a known kind. Anything else is refused before it is stored.
std::optional<ChunkFacts> examine(std::span<const uint8_t> chunk) {
    const std::optional<uint32_t> count = PartSpill::chunkCount(chunk);
    if (!count) return std::nullopt;
    const uint64_t n = *count;
    const uint64_t namesLength = load<uint32_t>(chunk.data() + 4);
    const uint8_t* nameOffsets = chunk.data() + 8 + 8 * n;
    const uint8_t* nameLengths = nameOffsets + spillPadded(4 * n);
    const uint8_t* categories = nameLengths + spillPadded(2 * n) + spillPadded(n);
    const uint8_t* allocated = categories + spillPadded(n);

    ChunkFacts facts;
    facts.count = *count;
    uint64_t expected = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (load<uint32_t>(nameOffsets + 4 * i) != expected) return std::nullopt;
        expected += load<uint16_t>(nameLengths + 2 * i);
        if (!kindFromRaw(categories[i])) return std::nullopt;
        facts.allocated += load<uint64_t>(allocated + 8 * i);
    }
    if (expected != namesLength) return std::nullopt;
    return facts;
}

}  // namespace

ScanRequest StreamedScanReceiver::prepareRequest(const std::string& root, int64_t threads,
                                                 const std::set<std::string>& skipped, const Firmlinks& firmlinks,
                                                 const DiskScanner::SpaceReader& space) {
    DiskScanner::prepare(root, firmlinks, KindContext::none, space);
    ScanRequest request{root, threads, {skipped.begin(), skipped.end()}, firmlinks.text()};
    request.threads = request.walkerThreads();
    return request;
}

StreamedScanReceiver::StreamedScanReceiver(ScanRequest request, std::string indexFile)
    : request_(std::move(request)), indexFile_(std::move(indexFile)),
      spillFolder_(DiskScanner::makeScratchFolder(indexFile_, spillLock_)), threads_(request_.walkerThreads()),
      slots_(size_t(threads_)) {}

StreamedScanReceiver::Received StreamedScanReceiver::received() const {
    return {items_.load(std::memory_order_relaxed), bytes_.load(std::memory_order_relaxed)};
}

int32_t StreamedScanReceiver::receive(int64_t thread, std::span<const uint8_t> chunk) {
    if (thread < 0 || thread >= threads_) return EINVAL;
    const std::optional<ChunkFacts> facts = examine(chunk);
    if (!facts) return EINVAL;

    int32_t status;
    {
        Slot& slot = slots_[size_t(thread)];
        std::lock_guard lock(slot.lock);
        if (slot.ended) return ECANCELED;
        if (!slot.part) slot.part.emplace(thread, spillFolder_ + "/part-" + std::to_string(thread));
        status = slot.part->spill.appendEncoded(chunk);
    }
    if (status != 0) return status;
    items_.fetch_add(facts->count, std::memory_order_relaxed);
    // Atomic arithmetic wraps: a hostile column gives a nonsense total, never
    // undefined behaviour.
    bytes_.fetch_add(int64_t(facts->allocated), std::memory_order_relaxed);
    return 0;
}

std::vector<IndexPart> StreamedScanReceiver::takeParts(const StreamedResult& result) {
    auto damaged = [this](const std::string& reason) { return IndexError::damaged(indexFile_, reason); };
    std::vector<const StreamedPart*> listed;
    listed.reserve(result.parts.size());
    for (const StreamedPart& part : result.parts) listed.push_back(&part);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const StreamedPart* a, const StreamedPart* b) { return a->thread < b->thread; });

    std::map<int64_t, IndexPart> arrived = endParts();
    // The builder numbers nodes by thread and turns walk ids into node ids by
    // thread number: a number listed twice or never asked for would let the
    // helper's ids reach parts that are not what they claim to be.
    for (size_t i = 0; i < listed.size(); ++i) {
        const int64_t thread = listed[i]->thread;
        if (thread < 0 || thread >= threads_) {
            throw damaged("the helper's result names thread " + std::to_string(thread) + ", which it was not asked to run");
        }
        if (i > 0 && listed[i - 1]->thread == thread) {
            throw damaged("the helper's result lists thread " + std::to_string(thread) + " twice");
        }
    }
    // Entries of a thread left out of the result would vanish from a scan
    // reported as complete.
    std::vector<int64_t> numbers;
    numbers.reserve(listed.size());
    for (const StreamedPart* record : listed) numbers.push_back(record->thread);
    for (const auto& [thread, part] : arrived) {
        const bool isListed = std::binary_search(numbers.begin(), numbers.end(), thread);
        if (!isListed) {
            throw damaged("thread " + std::to_string(thread) + " sent " + std::to_string(part.spill.count()) +
                          " entries but the helper's result does not list it");
        }
    }

    std::vector<IndexPart> parts;
    parts.reserve(listed.size());
    for (const StreamedPart* record : listed) {
        auto found = arrived.find(record->thread);
        IndexPart part = found != arrived.end()
                             ? std::move(found->second)
                             : IndexPart(record->thread, spillFolder_ + "/part-" + std::to_string(record->thread));
        if (part.spill.count() != record->count) {
            throw damaged("thread " + std::to_string(record->thread) + " sent " + std::to_string(part.spill.count()) +
                          " entries but counted " + std::to_string(record->count));
        }
        try {
            record->rebuild(part);
        } catch (const PropertyListError&) {
            throw damaged("the helper's result could not be read");
        }
        // Synced later, while the index is built from the file's cached pages.
        part.spill.finish(PartSpill::Sync::later);
        if (part.spill.failure() != 0) throw ScanError::indexNotWritten(part.spill.failure());
        parts.push_back(std::move(part));
    }
    return parts;
}

std::map<int64_t, IndexPart> StreamedScanReceiver::endParts() {
    std::map<int64_t, IndexPart> parts;
    for (size_t thread = 0; thread < slots_.size(); ++thread) {
        Slot& slot = slots_[thread];
        std::lock_guard lock(slot.lock);
        slot.ended = true;
        if (slot.part) parts.emplace(int64_t(thread), std::move(*slot.part));
        slot.part.reset();
    }
    return parts;
}

std::shared_ptr<ScanIndex> StreamedScanReceiver::finish(std::span<const uint8_t> bytes) {
    struct Discard {
        StreamedScanReceiver& receiver;
        ~Discard() { receiver.discard(); }
    } discardAtEnd{*this};

    StreamedResult result;
    try {
        result = StreamedResult::decode(bytes);
    } catch (const PropertyListError&) {
        throw IndexError::damaged(indexFile_, "the helper's result could not be read");
    }
    if (result.notAFolder) throw ScanError::notAFolder(request_.root);
    if (result.rootFailure != 0) throw ScanError::unreadableRoot(request_.root, result.rootFailure);
    if (result.failure != 0) throw ScanError::indexNotWritten(result.failure);
    if (result.cancelled) throw ScanError::cancelled();

    std::vector<IndexPart> parts = takeParts(result);
    // The part files reach the device while the index is built from them, and
    // the index is mapped and checked while it syncs, as in a scan of this
    // process; it replaces nothing until the part files are there too. The
    // thread only touches the parts' open files.
    int32_t partFailure = 0;
    std::jthread syncer([&parts, &partFailure] {
        for (IndexPart& part : parts) {
            if (int32_t code = part.spill.sync(); code != 0 && partFailure == 0) partFailure = code;
        }
    });

    // The helper could read the root; this process must too, to show and
    // rescan what it builds. Normally checked already by prepareRequest.
    const Firmlinks firmlinks(request_.firmlinks);
    const DiskScanner::Prepared prepared = DiskScanner::prepare(request_.root, firmlinks, KindContext::none);

    std::shared_ptr<ScanIndex> index;
    IndexBuilder::write(indexFile_, prepared.root, parts, result.privateSizeMap(), firmlinks,
                        [] { return false; }, {}, [&](const std::string& temporary) {
                            index = ScanIndex::open(indexFile_, MappedFile::open(temporary));
                            syncer.join();
                            if (partFailure != 0) throw ScanError::indexNotWritten(partFailure);
                        });
    return index;
}

StreamedScanReceiver::~StreamedScanReceiver() { discard(); }

void StreamedScanReceiver::discard() {
    endParts();  // closes part files still open
    std::lock_guard lock(discardLock_);
    std::error_code ignored;
    std::filesystem::remove_all(spillFolder_, ignored);
    spillLock_.release();
}

}  // namespace varnel
