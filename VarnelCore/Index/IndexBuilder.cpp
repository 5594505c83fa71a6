#include "VarnelCore/Index/IndexBuilder.h"
#include "VarnelCore/Index/ThreadPool.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/SpillFile.h"
#include "VarnelCore/Index/TreeOrder.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel::IndexBuilder {

namespace {

using IndexFormat::Slot;

constexpr uint32_t noNode = 0xFFFFFFFF;
constexpr size_t maxNameLength = 65535;

// One part with its mapped file and the node ids it was given:
// base ..< base + count. Parts sit in thread order.
struct Source {
    const IndexPart* part;
    uint32_t thread;
    SpillFile file;
    uint32_t base = 0;
    uint32_t count = 0;

    IndexError damaged(std::string_view reason) const {
        return IndexError::damaged(part->spill.path(), std::string(reason));
    }
};

// The parts of one walk, and the translation of walk ids into node ids.
// Nothing a part file or side list says is trusted: each walk id must name an
// existing entry, and a fault is reported against the part that holds it.
class Walk {
public:
    std::vector<Source> sources;

    // The part of a thread number, or null. `last` caches the previous
    // answer of the caller's thread: walk ids of one part mostly name parents
    // in the same few parts.
    const Source* thread(uint32_t number, const Source*& last) const {
        if (last != nullptr && last->thread == number) return last;
        auto at = std::lower_bound(sources.begin(), sources.end(), number,
                                   [](const Source& s, uint32_t t) { return s.thread < t; });
        if (at == sources.end() || at->thread != number) return nullptr;
        return last = &*at;
    }

    // The node id of `walkID`; a walk id naming nothing fails with the reason
    // given, against `from`.
    uint32_t node(uint64_t walkID, const Source& from, std::string_view noPart, std::string_view noEntry) const {
        const Source* last = nullptr;
        return node(walkID, from, noPart, noEntry, last);
    }
    uint32_t node(uint64_t walkID, const Source& from, std::string_view noPart, std::string_view noEntry,
                  const Source*& last) const {
        if (walkID == rootWalkID) return 0;
        const Source* owner = thread(uint32_t(walkID >> 32), last);
        if (owner == nullptr) throw from.damaged(noPart);
        const auto local = uint32_t(walkID);
        if (local >= owner->count) throw from.damaged(noEntry);
        return owner->base + local;
    }

    // The part that holds node `id` (not the root).
    const Source& holder(uint32_t id) const {
        auto at = std::upper_bound(sources.begin(), sources.end(), id,
                                   [](uint32_t i, const Source& s) { return i < s.base; });
        return *(at - 1);
    }
};

class Bits {
public:
    explicit Bits(size_t count) : words_((count + 63) / 64, 0) {}
    bool test(uint32_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
    void set(uint32_t i) { words_[i >> 6] |= uint64_t(1) << (i & 63); }

private:
    std::vector<uint64_t> words_;
};

// Parts sorted by thread, each thread number a possible walk-id thread and
// no two alike; then their files mapped in that order.
Walk openParts(const std::vector<IndexPart>& parts) {
    std::vector<const IndexPart*> ordered;
    ordered.reserve(parts.size());
    for (const IndexPart& part : parts) ordered.push_back(&part);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const IndexPart* a, const IndexPart* b) { return a->thread < b->thread; });
    for (size_t i = 0; i < ordered.size(); ++i) {
        const IndexPart& part = *ordered[i];
        if (part.thread < 0 || part.thread > int64_t(UINT32_MAX)) {
            throw IndexError::damaged(part.spill.path(), "its thread number is out of range");
        }
        if (i > 0 && ordered[i - 1]->thread == part.thread) {
            throw IndexError::damaged(part.spill.path(), "two parts have the same thread number");
        }
    }
    Walk walk;
    walk.sources.reserve(ordered.size());
    for (const IndexPart* part : ordered) {
        walk.sources.push_back(Source{part, uint32_t(part->thread), SpillFile(part->spill.path())});
    }
    return walk;
}

// Gives every part its base and checks that the chunks hold the part's count
// and that all nodes and names fit in one index. Returns N and L.
std::pair<uint32_t, uint64_t> number(Walk& walk, size_t rootNameLength) {
    uint64_t next = 1;
    uint64_t names = rootNameLength;
    for (Source& source : walk.sources) {
        uint64_t entries = 0;
        for (const SpillChunk& chunk : source.file.chunks()) {
            entries += uint64_t(chunk.count);
            names += uint64_t(chunk.namesLength);
        }
        if (source.part->spill.count() < 0 || entries != uint64_t(source.part->spill.count())) {
            throw source.damaged("its chunks do not hold its count of entries");
        }
        if (entries > IndexFormat::maxNodes - next) {
            throw source.damaged("the walk has more entries than an index can hold");
        }
        if (names > UINT32_MAX) throw source.damaged("the walk's names do not fit in an index");
        source.base = uint32_t(next);
        source.count = uint32_t(entries);
        next += entries;
    }
    return {uint32_t(next), names};
}

struct Working {
    ZeroedVector<uint32_t> parent;
    ZeroedVector<int64_t> size;
    ZeroedVector<uint8_t> category;
};

// Runs `body(source, chunk, first)` for every chunk of every part, `first`
// being the node id of the chunk's first entry; the chunks are shared out
// between a few threads, so that a part holding most of the walk does not
// hold up the others. A fault found in several chunks is reported for the
// first of them, as a pass in id order would report it.
template <typename Body>
void forEachChunk(const Walk& walk, uint32_t nodes, const Body& body) {
    struct Task {
        const Source* source;
        const SpillChunk* chunk;
        uint32_t first;
    };
    std::vector<Task> tasks;
    for (const Source& source : walk.sources) {
        uint32_t first = source.base;
        for (const SpillChunk& chunk : source.file.chunks()) {
            tasks.push_back(Task{&source, &chunk, first});
            first += uint32_t(chunk.count);  // below the part's count: checked when numbering
        }
    }
    std::vector<std::optional<IndexError>> faults(tasks.size());
    ThreadPool::run(tasks.size(), ThreadPool::forNodes(nodes, tasks.size()), [&](size_t k) {
        try {
            body(*tasks[k].source, *tasks[k].chunk, tasks[k].first);
        } catch (const IndexError& error) {
            faults[k] = error;
        }
    });
    for (const auto& fault : faults) {
        if (fault) throw *fault;
    }
}

// Step through every entry of every part: check its name slice, translate
// its parent, take its size and kind. Names must lie back to back, filling
// the chunk's names exactly, so that names stay in node order in the index.
// Chunks fill disjoint ranges of the arrays, so they are read side by side,
// and the pages of each range are first touched by the thread that fills it.
// Whether every parent chain reaches the root is left to the tree order,
// which finds out anyway (see parentsReachTheRoot).
Working readEntries(const Walk& walk, uint32_t nodes, uint8_t rootCategory) {
    Working w;
    w.parent.resize(nodes);
    w.size.resize(nodes);
    w.category.resize(nodes);
    w.parent[0] = noNode;
    w.category[0] = rootCategory;
    // A byte per node, not a bit: parts write their own ranges concurrently.
    ZeroedVector<uint8_t> folder(nodes);
    folder[0] = 1;

    forEachChunk(walk, nodes, [&](const Source& source, const SpillChunk& chunk, uint32_t first) {
        const Source* last = nullptr;
        uint32_t id = first;
        uint64_t expected = 0;
        for (int64_t i = 0; i < chunk.count; ++i, ++id) {
            const uint64_t offset = chunk.nameOffset(i), length = chunk.nameLength(i);
            if (offset + length > uint64_t(chunk.namesLength)) {
                throw source.damaged("a chunk's names run outside its names array");
            }
            if (offset != expected) throw source.damaged("a chunk's names are not back to back");
            expected += length;
            w.parent[id] = walk.node(chunk.parent(i), source, "an entry's parent names no part of the walk",
                                     "an entry's parent names no entry of its part", last);
            w.size[id] = chunk.allocatedAt(i);
            w.category[id] = chunk.category(i);
            folder[id] = (chunk.flag(i) & NodeFlags::typeMask) == NodeFlags::folder;
        }
        if (expected != uint64_t(chunk.namesLength)) throw source.damaged("a chunk's names are not back to back");
    });

    forEachChunk(walk, nodes, [&](const Source& source, const SpillChunk& chunk, uint32_t first) {
        for (uint32_t i = first; i < first + uint32_t(chunk.count); ++i) {
            if (!folder[w.parent[i]]) throw source.damaged("an entry's parent is not a folder of the walk");
        }
    });

    return w;
}

// Throws against the part holding the first cycle that a walk up from each
// node in id order runs into, when some parent chain never reaches the root.
// Each node is coloured once on the way up (1: on the chain being followed)
// and once on the way back (2: reaches the root), so this is linear however
// deep the tree is.
void parentsReachTheRoot(const Walk& walk, std::span<const uint32_t> parent) {
    const size_t nodes = parent.size();
    BigVector<uint8_t> colour(nodes, 0);
    colour[0] = 2;
    for (uint32_t i = 1; i < nodes; ++i) {
        uint32_t j = i;
        while (colour[j] == 0) {
            colour[j] = 1;
            j = parent[j];
        }
        if (colour[j] == 1) throw walk.holder(j).damaged("the parts form a cycle");
        for (j = i; colour[j] == 1; j = parent[j]) colour[j] = 2;
    }
}

// One group of shared storage: its members are pairs[first ..< end] of its
// kind's sorted pairs.
struct Run {
    uint32_t lowest;
    SharedGroup::Sharing sharing;
    int64_t bytes;
    uint32_t first, end;
};

// Pairs of (file or clone id, node) sorted, so that each id's members form
// one ascending run. Splits each run's bytes, the current size of its lowest
// member, between its members; the lowest also takes the remainder.
void shareRuns(std::vector<std::pair<uint64_t, uint32_t>>& pairs, SharedGroup::Sharing sharing,
               ZeroedVector<int64_t>& size, std::vector<Run>& runs) {
    std::sort(pairs.begin(), pairs.end());
    for (size_t first = 0; first < pairs.size();) {
        size_t end = first + 1;
        while (end < pairs.size() && pairs[end].first == pairs[first].first) ++end;
        const uint32_t lowest = pairs[first].second;
        const int64_t bytes = size[lowest];
        const auto count = int64_t(end - first);
        const int64_t each = bytes / count, rest = bytes % count;
        size[lowest] = each + rest;
        for (size_t k = first + 1; k < end; ++k) size[pairs[k].second] = each;
        runs.push_back(Run{lowest, sharing, bytes, uint32_t(first), uint32_t(end)});
        first = end;
    }
}

// Private sizes first, then the hard-link shares, then the clone shares: a
// partly cloned file with several links charges its private bytes once
// across its links. Groups end up ordered by their lowest member, a
// hard-link group before a clone group with the same one.
std::vector<SharedGroup> applyAccounting(const Walk& walk, uint32_t nodes,
                                         const std::unordered_map<uint64_t, int64_t>& privateSizes,
                                         ZeroedVector<int64_t>& size) {
    size_t linkCount = 0, cloneCount = 0;
    for (const Source& source : walk.sources) {
        linkCount += source.part->hardLinks.size();
        cloneCount += source.part->fullClones.size();
    }
    std::vector<std::pair<uint64_t, uint32_t>> hardLinks, clones;
    hardLinks.reserve(linkCount);
    clones.reserve(cloneCount);
    Bits linked(nodes), cloned(nodes);
    for (const Source& source : walk.sources) {
        for (const PartLink& link : source.part->hardLinks) {
            if (link.local >= source.count) throw source.damaged("a hard link names no entry of its part");
            const uint32_t id = source.base + link.local;
            if (linked.test(id)) throw source.damaged("an entry has two hard-link records");
            linked.set(id);
            hardLinks.emplace_back(link.id, id);
        }
        for (const PartLink& link : source.part->fullClones) {
            if (link.local >= source.count) throw source.damaged("a clone names no entry of its part");
            const uint32_t id = source.base + link.local;
            if (cloned.test(id)) throw source.damaged("an entry has two clone records");
            cloned.set(id);
            clones.emplace_back(link.id, id);
        }
        for (const PartLink& link : source.part->partialClones) {
            if (link.local >= source.count) throw source.damaged("a partly cloned file names no entry of its part");
            if (auto found = privateSizes.find(link.id); found != privateSizes.end()) {
                size[source.base + link.local] = found->second;
            }
        }
    }
    std::vector<Run> runs;
    shareRuns(hardLinks, SharedGroup::Sharing::hardLink, size, runs);
    shareRuns(clones, SharedGroup::Sharing::clone, size, runs);
    // Members of one kind are disjoint, so no two runs share both keys.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.lowest != b.lowest ? a.lowest < b.lowest : a.sharing < b.sharing;
    });
    std::vector<SharedGroup> groups;
    groups.reserve(runs.size());
    for (const Run& run : runs) {
        const auto& pairs = run.sharing == SharedGroup::Sharing::hardLink ? hardLinks : clones;
        std::vector<uint32_t> members(run.end - run.first);
        for (uint32_t k = run.first; k < run.end; ++k) members[k - run.first] = pairs[k].second;
        groups.push_back(SharedGroup{run.sharing, run.bytes, std::move(members)});
    }
    return groups;
}

// The unreadable records of all parts with node ids, stably sorted by the
// bytes of their paths (paths are raw file-system bytes, so no composition
// is applied), and the sorted set of nodes they name.
std::pair<std::vector<Unreadable>, std::vector<uint32_t>> collectUnreadable(const Walk& walk) {
    std::vector<Unreadable> records;
    std::vector<uint32_t> named;
    uint64_t pathBytes = 0;
    for (const Source& source : walk.sources) {
        for (const PartUnreadable& entry : source.part->unreadable) {
            std::optional<uint32_t> node;
            if (entry.node) {
                node = walk.node(*entry.node, source, "an unreadable record names no entry of the walk",
                                 "an unreadable record names no entry of the walk");
                named.push_back(*node);
            }
            pathBytes += entry.path.size();
            if (pathBytes > UINT32_MAX || records.size() + 1 >= UINT32_MAX) {
                throw source.damaged("the walk's unreadable paths do not fit in an index");
            }
            records.push_back(Unreadable{entry.path, entry.code, node});
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Unreadable& a, const Unreadable& b) { return a.path < b.path; });
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return {std::move(records), std::move(named)};
}

template <typename T, typename Allocator>
void emitArray(FileWriter& writer, const std::vector<T, Allocator>& values) {
    writer.emit(values.data(), values.size() * sizeof(T));
}


// The columns that the parts hold as they are, written straight from the
// mapped chunks in three shares of about equal size, each by its own writer
// on its own thread while the tree order is worked out: name offsets and the
// names; dates, owners, name lengths and flags (with the unreadable bit on
// every node `named` lists); sizes as walked. The offsets of these columns
// follow from N and L alone.
constexpr int walkedShares = 3;

// A stop requested through `stop` ends a share between two columns.
void writeWalkedColumns(FileWriter& out, int share, const Walk& walk, const IndexFormat::Layout& layout,
                        const RootInfo& root, std::string_view rootName, const std::vector<uint32_t>& named,
                        const std::stop_token& stop) {
    // Copied file to file: the pages of these columns are never mapped.
    auto fromChunks = [&](Slot slot, auto rootValue, const uint8_t* SpillChunk::*column) {
        if (stop.stop_requested()) return;
        out.seek(layout.offset(slot));
        out.put(rootValue);
        for (const Source& source : walk.sources) {
            for (const SpillChunk& chunk : source.file.chunks()) {
                out.copy(*source.file.file(), chunk.*column, size_t(chunk.count) * sizeof(rootValue));
            }
        }
        out.startWriteback();
    };

    if (share == 0) {
        out.seek(layout.offset(Slot::nameOffset));
        out.put<uint32_t>(0);
        uint32_t namesBase = uint32_t(rootName.size());  // below 2^32: checked when numbering
        for (const Source& source : walk.sources) {
            for (const SpillChunk& chunk : source.file.chunks()) {
                for (int64_t i = 0; i < chunk.count; ++i) out.put<uint32_t>(namesBase + chunk.nameOffset(i));
                namesBase += uint32_t(chunk.namesLength);
            }
        }
        if (stop.stop_requested()) return;
        out.seek(layout.offset(Slot::names));
        out.emit(rootName.data(), rootName.size());
        for (const Source& source : walk.sources) {
            for (const SpillChunk& chunk : source.file.chunks()) {
                out.copy(*source.file.file(), chunk.names, size_t(chunk.namesLength));
            }
        }
        out.startWriteback();
        return;
    }
    if (share == 2) {
        fromChunks(Slot::allocated, root.allocated, &SpillChunk::allocated);
        fromChunks(Slot::logical, root.logical, &SpillChunk::logical);
        return;
    }
    fromChunks(Slot::modified, uint32_t(0), &SpillChunk::modified);
    fromChunks(Slot::owner, uint32_t(0), &SpillChunk::owners);
    fromChunks(Slot::nameLength, uint16_t(rootName.size()), &SpillChunk::nameLengths);
    if (stop.stop_requested()) return;

    out.seek(layout.offset(Slot::flags));
    auto mark = named.begin();
    uint8_t rootFlags = NodeFlags::folder;
    if (mark != named.end() && *mark == 0) {
        rootFlags |= NodeFlags::unreadable;
        ++mark;
    }
    out.put<uint8_t>(rootFlags);
    uint32_t id = 1;
    for (const Source& source : walk.sources) {
        for (const SpillChunk& chunk : source.file.chunks()) {
            const uint32_t end = id + uint32_t(chunk.count);
            uint32_t done = 0;  // local indexes of this chunk already written
            for (; mark != named.end() && *mark < end; ++mark) {
                const uint32_t local = *mark - id;
                out.emit(chunk.flags + done, local - done);
                out.put<uint8_t>(chunk.flag(local) | NodeFlags::unreadable);
                done = local + 1;
            }
            out.emit(chunk.flags + done, size_t(chunk.count) - done);
            id = end;
        }
    }
    out.startWriteback();
}

}  // namespace

void write(const std::string& path, const RootInfo& root, const std::vector<IndexPart>& parts,
           const std::unordered_map<uint64_t, int64_t>& privateSizes, const Firmlinks& firmlinks,
           const std::function<bool()>& stopped, const std::function<void()>& partsRead,
           const FileWriter::WhileSyncing& whileSyncing) {
    auto poll = [&stopped] {
        if (stopped()) throw Stopped();
    };

    Walk walk = openParts(parts);
    poll();
    const std::string_view rootName = std::string_view(root.name).substr(0, maxNameLength);
    const auto [nodes, namesLength] = number(walk, rootName.size());
    poll();
    // Plain variables, not structured bindings: the bodies below capture them.
    auto collected = collectUnreadable(walk);
    const std::vector<Unreadable>& unreadable = collected.first;
    const std::vector<uint32_t>& named = collected.second;
    const uint32_t nodeCount = nodes;
    const uint64_t namesBytes = namesLength;

    // A stop or a failure inside the body closes and removes the temporary.
    FileWriter::commit(path, [&](FileWriter& out) {
        // The node columns and the names lie before everything whose count
        // is not known yet, so their places are fixed now.
        IndexFormat::Counts counts;
        counts.nodes = nodeCount;
        counts.namesLength = int64_t(namesBytes);
        const IndexFormat::Layout nodeLayout = IndexFormat::layout(counts);

        // The walked columns go out on other threads while this one reads
        // the entries and orders the tree. They only read the mapped parts,
        // and are joined before anything here can end the body: a stop or a
        // failure here asks them to stop at their next column and waits.
        std::vector<FileWriter> sides;
        for (int share = 0; share < walkedShares; ++share) sides.push_back(out.companion());
        std::vector<std::jthread> copiers;
        for (int share = 0; share < walkedShares; ++share) {
            copiers.emplace_back([&, share](std::stop_token stop) {
                writeWalkedColumns(sides[size_t(share)], share, walk, nodeLayout, root, rootName, named, stop);
            });
        }

        Working w = readEntries(walk, nodeCount, root.category);
        // The root is no row of the walk: its own blocks come from the root check.
        w.size[0] = root.allocated;
        poll();
        // Parents and kinds are final once read: they go out on a side
        // writer while the shares are charged and the tree is ordered, which
        // only read them. Joined before the columns they are read with go.
        // A stop or a failure here asks them to stop between their columns
        // and waits, as for the walked columns.
        std::vector<FileWriter> nodeSides;
        nodeSides.push_back(out.companion());
        nodeSides.push_back(out.companion());
        // Writes `columns` (pairs of a slot and its values) one after the
        // other on side writer `k`.
        auto writeColumns = [&](size_t k, std::stop_token stop, const auto&... columns) {
            FileWriter& side = nodeSides[k];
            auto column = [&](const auto& slotAndValues) {
                if (stop.stop_requested()) return;
                side.seek(nodeLayout.offset(slotAndValues.first));
                emitArray(side, *slotAndValues.second);
            };
            (column(columns), ...);
            side.startWriteback();
        };
        std::jthread readColumns([&](std::stop_token stop) {
            writeColumns(0, stop, std::pair(Slot::parent, &w.parent), std::pair(Slot::category, &w.category));
        });
        const std::vector<SharedGroup> groups = applyAccounting(walk, nodeCount, privateSizes, w.size);
        poll();
        // Parents are in range and name folders by now, so the only tree
        // order can refuse is a cycle.
        const TreeOrder order = [&] {
            try {
                return TreeOrder::build(w.parent, w.size, w.category);
            } catch (const std::invalid_argument&) {
                parentsReachTheRoot(walk, w.parent);
                throw;
            }
        }();
        poll();
        // The sizes go out beside the tree order's columns.
        std::jthread sizeColumns([&](std::stop_token stop) {
            writeColumns(1, stop, std::pair(Slot::size, &w.size), std::pair(Slot::totalSize, &order.totalSize));
        });
        for (std::jthread& copier : copiers) copier.join();
        for (FileWriter& side : sides) {
            if (int32_t failure = side.close(false); failure != 0) throw IndexError::write(side.path(), failure);
        }
        poll();
        // Nothing reads the parts any more: their mappings go now, so that
        // whoever removes the part files next frees their pages.
        walk.sources.clear();
        if (partsRead) partsRead();
        poll();

        const std::vector<uint8_t> strings = encodeStrings({root.path, root.displayPath, firmlinks.text()});
        counts.groups = int64_t(groups.size());
        for (const SharedGroup& group : groups) counts.groupMembers += int64_t(group.members.size());
        counts.unreadable = int64_t(unreadable.size());
        for (const Unreadable& record : unreadable) counts.unreadablePathBytes += int64_t(record.path.size());
        counts.stringsLength = int64_t(strings.size());
        const IndexFormat::Layout layout = IndexFormat::layout(counts);
        poll();

        IndexComposer::writeHeader(counts, layout, out);
        auto fromArray = [&](Slot slot, const auto& values) {
            poll();
            out.seek(layout.offset(slot));
            emitArray(out, values);
        };
        fromArray(Slot::firstChild, order.firstChild);
        fromArray(Slot::nextSibling, order.nextSibling);
        fromArray(Slot::totalCount, order.totalCount);
        fromArray(Slot::dominant, order.dominant);
        fromArray(Slot::dominantShare, order.dominantShare);
        out.startWriteback();  // so that the final sync has little left to wait for
        readColumns.join();
        poll();
        sizeColumns.join();
        poll();
        for (FileWriter& side : nodeSides) {
            if (int32_t failure = side.close(false); failure != 0) throw IndexError::write(side.path(), failure);
        }
        poll();

        out.seek(layout.offset(Slot::names) + int64_t(namesBytes));
        IndexComposer::emitGroupsAndUnreadable(groups, unreadable, layout, out);
        poll();
        out.pad(layout.offset(Slot::strings));
        out.emit(strings.data(), strings.size());
        out.pad(layout.length);

    }, whileSyncing);
}

size_t hugePagesTaken(uint64_t entries) {
    const auto array = [entries](uint64_t element) -> size_t {
        const uint64_t bytes = entries * element;
        return bytes >= HugePageAllocator<uint8_t>::hugePage ? HugePageAllocator<uint8_t>::roundedUp(bytes) : 0;
    };
    // The entries' parents, sizes, kinds and folder marks, then tree
    // order's counts, slots and children beside its results (totals, counts,
    // both links, dominant kinds and shares).
    return 2 * array(8) + 7 * array(4) + 4 * array(1);
}

std::vector<uint8_t> encodeStrings(const std::vector<std::string>& strings) {
    size_t total = 0;
    for (const std::string& text : strings) {
        if (text.size() > UINT32_MAX) throw std::invalid_argument("a string of the strings block reaches 4 GiB");
        total += 4 + text.size();
    }
    std::vector<uint8_t> block;
    block.reserve(total);
    for (const std::string& text : strings) {
        const auto length = uint32_t(text.size());
        uint8_t word[4];
        std::memcpy(word, &length, sizeof word);  // little-endian, like every word of the file
        block.insert(block.end(), word, word + 4);
        block.insert(block.end(), text.begin(), text.end());
    }
    return block;
}

}  // namespace varnel::IndexBuilder
