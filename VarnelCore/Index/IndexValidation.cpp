#include "VarnelCore/Index/IndexValidation.h"
#include "VarnelCore/Index/ThreadPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

static_assert(std::endian::native == std::endian::little, "index files are read in place as little-endian arrays");

using IndexFormat::Slot;

constexpr uint32_t none = 0xFFFFFFFF;

uint64_t headerWord(const uint8_t* base, int index) {
    uint64_t word;
    std::memcpy(&word, base + 8 * index, sizeof word);
    return word;
}

[[noreturn]] void damaged(const std::string& path, std::string reason) {
    throw IndexError::damaged(path, std::move(reason));
}

// "." or "..": a path through such a name names the folder or the one above.
bool isDotName(const uint8_t* name, uint64_t length) {
    return (length == 1 || length == 2) && name[0] == '.' && (length == 1 || name[1] == '.');
}

// The bytes of the names array that no file name may hold ('/' and NUL), so
// that any name range is tested quickly however the ranges overlap. A sound
// file holds at most those of the root's name: their positions are kept in a
// short sorted list. Beyond `fewHits` a bitmap with a rank table (a fifth of
// the names' size) keeps memory bounded whatever a damaged file holds.
class ForbiddenNameBytes {
public:
    // `ranges` threads look for the bytes in parts of the names; a file with
    // many of them (a damaged one) is looked through again on one thread.
    ForbiddenNameBytes(const uint8_t* names, int64_t length, unsigned ranges = 1) {
        if (ranges > 1 && length >= (int64_t(1) << 20)) {
            std::vector<std::vector<uint64_t>> found(ranges);
            ThreadPool::run(ranges, ranges, [&](size_t r) {
                collect(names, length * int64_t(r) / ranges, length * int64_t(r + 1) / ranges, found[r]);
            });
            size_t total = 0;
            for (const auto& positions : found) total += positions.size();
            if (total <= fewHits) {
                for (const auto& positions : found) hits_.insert(hits_.end(), positions.begin(), positions.end());
                std::sort(hits_.begin(), hits_.end());
                return;
            }
        }
        const uint8_t* const end = names + length;
        for (int byte : {'/', '\0'}) {
            for (const uint8_t* at = names; at < end; ++at) {
                at = static_cast<const uint8_t*>(std::memchr(at, byte, size_t(end - at)));
                if (at == nullptr) break;
                add(length, uint64_t(at - names));
            }
        }
        if (bits_.empty()) {
            std::sort(hits_.begin(), hits_.end());
            return;
        }
        ranks_.resize(bits_.size());
        uint32_t running = 0;
        for (size_t w = 0; w < bits_.size(); ++w) {
            ranks_[w] = running;
            running += uint32_t(std::popcount(bits_[w]));
        }
    }

    // Whether [start, end) holds a forbidden byte; end is at most the length.
    // Asked in node order, and names lie in node order in a sound file, so
    // the first hit at or after `start` is usually the one found last time.
    bool any(uint64_t start, uint64_t end) {
        if (bits_.empty()) {
            if (hits_.empty()) return false;
            size_t at = cursor_;
            if ((at < hits_.size() && hits_[at] < start) || (at > 0 && hits_[at - 1] >= start)) {
                at = size_t(std::lower_bound(hits_.begin(), hits_.end(), start) - hits_.begin());
                cursor_ = at;
            }
            return at < hits_.size() && hits_[at] < end;
        }
        return rank(end) != rank(start);
    }

private:
    static constexpr size_t fewHits = 4096;

    // Positions of '/' and NUL in [from, to), at most fewHits + 1 of them.
    static void collect(const uint8_t* names, int64_t from, int64_t to, std::vector<uint64_t>& into) {
        for (int byte : {'/', '\0'}) {
            for (const uint8_t* at = names + from, *end = names + to; at < end; ++at) {
                at = static_cast<const uint8_t*>(std::memchr(at, byte, size_t(end - at)));
                if (at == nullptr) break;
                into.push_back(uint64_t(at - names));
                if (into.size() > fewHits) return;
            }
        }
    }

    void add(int64_t length, uint64_t position) {
        if (bits_.empty() && hits_.size() < fewHits) {
            hits_.push_back(position);
            return;
        }
        if (bits_.empty()) {
            bits_.assign(size_t(length) / 64 + 1, 0);
            for (uint64_t earlier : hits_) bits_[earlier / 64] |= uint64_t(1) << (earlier % 64);
            hits_.clear();
            hits_.shrink_to_fit();
        }
        bits_[position / 64] |= uint64_t(1) << (position % 64);
    }

    // Forbidden bytes before `position`, modulo 2^32: a name spans at most
    // 65,535 bytes, so the difference of two ranks is exact.
    uint32_t rank(uint64_t position) const {
        const size_t w = size_t(position / 64);
        const uint64_t below = bits_[w] & ((uint64_t(1) << (position % 64)) - 1);
        return ranks_[w] + uint32_t(std::popcount(below));
    }

    std::vector<uint64_t> hits_;
    size_t cursor_ = 0;  // into hits_
    std::vector<uint64_t> bits_;
    std::vector<uint32_t> ranks_;
};

// Every node is reached exactly once from the root through the child chains,
// and each node's parent is the node whose chain holds it. A walk goes down
// the chains and back up through the parent links, which it has already
// checked on the way down, so it needs no stack. Nor does it need to mark
// nodes: each step depends only on the node it stands on, so a walk that
// reaches any node twice goes round forever, and counting the nodes reached
// tells both cases apart: more than N is a loop, fewer at the end leaves
// nodes out. The root cannot be reached again: its parent is none, and any
// node reached through a chain must name its holder as parent. The walk
// checks the bounds of every link it follows itself, so it may run before
// (or beside) the link pass. O(N) time.
//
// On one thread the walk starts at the root. Split so that threads share it,
// the nodes near the root whose subtrees are large (by their stored totals,
// which only steer the split) form a crown, whose child chains are walked
// first; every other child of a crown node heads a subtree that one task
// walks, up to and not past its head. No node is reached twice unless a walk
// goes round forever (caught by the shared count): every node reached has its
// parent checked, so its parent links lead back to the head of its walk and
// from there through crown nodes to the root, whose parent is none. Two walks
// that met would need one head to lie on the other's way up, where there are
// only crown nodes. So the tree is whole exactly when the crown and the walks
// reach N nodes together.
class TreeProof {
public:
    explicit TreeProof(const IndexContents& c)
        : parentOf_(c.parent), firstChild_(c.firstChild), nextSibling_(c.nextSibling), size_(c.size),
          totalSize_(c.totalSize), totalCount_(c.totalCount), count_(c.count) {}

    // Walks the crown, splitting at subtrees of at most `taskNodes` nodes.
    // False when the links are not those of one tree; nothing is left to do
    // when the crown reached every node.
    bool crown(const uint32_t* totalCount, uint32_t taskNodes) {
        if (parentOf_[0] != none || nextSibling_[0] != none) return false;
        if (firstChild_[0] == none) return count_ == 1;
        int64_t reached = 1;
        std::vector<uint32_t> expand{0};
        for (size_t k = 0; k < expand.size(); ++k) {
            const uint32_t holder = expand[k];
            Sums children;
            uint32_t previous = none;
            for (uint32_t child = firstChild_[holder]; child != none; child = nextSibling_[child]) {
                if (child >= count_ || parentOf_[child] != holder || ++reached > count_) return false;
                if (previous != none) keepsOrder(previous, child);
                children.add(*this, child);
                previous = child;
                if (firstChild_[child] == none) {
                    keepsTotals(child, {});
                    continue;
                }
                if (totalCount[child] > taskNodes) expand.push_back(child);
                else heads_.push_back(child);
            }
            keepsTotals(holder, children);
        }
        // Larger subtrees first, so that no long one starts last.
        if (heads_.size() <= 4096) {
            std::sort(heads_.begin(), heads_.end(),
                      [&](uint32_t a, uint32_t b) { return totalCount[a] > totalCount[b]; });
        }
        budget_ = count_ - reached;
        return true;
    }

    // The whole walk from the root, on the calling thread.
    bool fromTheRoot() {
        if (nextSibling_[0] != none) return false;
        heads_.assign(1, 0);
        budget_ = count_ - 1;
        walk(0);
        return whole();
    }

    size_t tasks() const { return heads_.size(); }

    // The walk of one subtree, below its head (which the crown counted).
    // Any thread; each task once.
    void walk(size_t task) {
        const uint32_t head = heads_[task];
        const int64_t count = count_;
        int64_t pending = 0;  // reached, not yet counted
        // The sums of the children of each node on the way down from the
        // head, so far.
        std::vector<Sums> sums;
        uint32_t node = head;
        for (;;) {
            if (pending == step) {
                if (!take(step)) return;
                pending = 0;
            }
            if (const uint32_t child = firstChild_[node]; child != none) {
                if (child >= count || parentOf_[child] != node) return fail();
                ++pending;
                sums.emplace_back();
                node = child;
                continue;
            }
            Sums children;
            for (;;) {
                keepsTotals(node, children);
                if (node == head) {
                    take(pending);
                    return;
                }
                sums.back().add(*this, node);
                const uint32_t sibling = nextSibling_[node];
                const uint32_t parent = parentOf_[node];
                if (sibling != none) {
                    if (sibling >= count || parentOf_[sibling] != parent) return fail();
                    keepsOrder(node, sibling);
                    ++pending;
                    node = sibling;
                    break;
                }
                children = sums.back();
                sums.pop_back();
                node = parent;
            }
        }
    }

    // After every walk: whether the crown and the walks reached every node once.
    bool whole() const { return !failed_.load(std::memory_order_relaxed) && used_.load() == budget_; }
    // Whether every node the crown and the walks reached had the totals of
    // its children and its siblings in display order (largest total first,
    // equal totals by lower id), as every writer leaves them; which node did
    // not, checkWhatWritersKeep tells.
    bool keptByWriters() const { return !unkept_.load(std::memory_order_relaxed); }

private:
    static constexpr int64_t step = 4096;

    // Wrapping sums: a damaged total shows as a mismatch, never as an
    // overflow.
    struct Sums {
        uint64_t bytes = 0;
        uint32_t count = 0;
        void add(const TreeProof& proof, uint32_t node) {
            bytes += uint64_t(proof.totalSize_[node]);
            count += proof.totalCount_[node];
        }
    };
    void keepsTotals(uint32_t node, const Sums& children) {
        if (uint64_t(totalSize_[node]) != uint64_t(size_[node]) + children.bytes ||
            totalCount_[node] != children.count + 1)
            unkept_.store(true, std::memory_order_relaxed);
    }
    void keepsOrder(uint32_t node, uint32_t next) {
        if (totalSize_[next] > totalSize_[node] || (totalSize_[next] == totalSize_[node] && next < node))
            unkept_.store(true, std::memory_order_relaxed);
    }

    // Counts `nodes` more reached; false (and the proof failed) past N.
    bool take(int64_t nodes) {
        if (failed_.load(std::memory_order_relaxed)) return false;
        if (used_.fetch_add(nodes, std::memory_order_relaxed) + nodes > budget_) {
            fail();
            return false;
        }
        return true;
    }
    void fail() { failed_.store(true, std::memory_order_relaxed); }

    const uint32_t* parentOf_;
    const uint32_t* firstChild_;
    const uint32_t* nextSibling_;
    const int64_t* size_;
    const int64_t* totalSize_;
    const uint32_t* totalCount_;
    int64_t count_;
    std::vector<uint32_t> heads_;
    int64_t budget_ = 0;
    std::atomic<int64_t> used_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> unkept_{false};
};

// Whether the names of nodes [from, to) (never the root) lie inside the names
// and are file names, read through the file's descriptor rather than the
// mapping: one pass over every name touches no page of it. Names that follow
// each other in the file are read and searched in runs of up to 64 KiB. False
// also when the file could not be read: the checks on the mapping then decide.
// Raises `namesEnd` to the end of the last name that ends furthest. Clears
// `inNodeOrder` when a name does not start where the name of the node before
// it ends.
bool namesAreFileNames(const MappedFile& file, int64_t offsetsAt, int64_t lengthsAt, int64_t namesAt,
                       uint64_t namesLength, uint32_t from, uint32_t to, uint64_t& namesEnd, bool& inNodeOrder) {
    constexpr uint32_t block = 4096;
    constexpr size_t runBytes = 65536;  // a name has at most 65,535 bytes
    std::array<uint32_t, block> offsets;
    std::array<uint16_t, block> lengths;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[runBytes]);
    if (!bytes) return false;
    uint64_t expected = 0;
    if (from > 0) {
        uint32_t offset = 0;
        uint16_t length = 0;
        if (!file.read(offsetsAt + 4 * int64_t(from - 1), &offset, 4) ||
            !file.read(lengthsAt + 2 * int64_t(from - 1), &length, 2))
            return false;
        expected = uint64_t(offset) + length;
    }
    for (uint32_t first = from; first < to; first += std::min(block, to - first)) {
        const uint32_t m = std::min(block, to - first);
        if (!file.read(offsetsAt + 4 * int64_t(first), offsets.data(), 4 * size_t(m)) ||
            !file.read(lengthsAt + 2 * int64_t(first), lengths.data(), 2 * size_t(m)))
            return false;
        for (uint32_t i = 0; i < m; ++i) {
            if (offsets[i] != expected) inNodeOrder = false;
            expected = uint64_t(offsets[i]) + lengths[i];
        }
        for (uint32_t i = 0; i < m;) {
            const uint64_t start = offsets[i];
            uint64_t end = start;
            uint32_t j = i;
            for (; j < m && offsets[j] == end && end - start + lengths[j] <= runBytes; ++j) {
                if (lengths[j] == 0) return false;
                end += lengths[j];
            }
            if (end > namesLength || !file.read(namesAt + int64_t(start), bytes.get(), size_t(end - start)))
                return false;
            namesEnd = std::max(namesEnd, end);
            const size_t n = size_t(end - start);
            if (std::memchr(bytes.get(), '/', n) != nullptr || std::memchr(bytes.get(), '\0', n) != nullptr)
                return false;
            for (uint32_t k = i; k < j; ++k) {
                if (isDotName(bytes.get() + (offsets[k] - start), lengths[k])) return false;
            }
            i = j;
        }
    }
    return true;
}

// One processor is left to the name and tree checks that run beside them.
unsigned linkRanges(uint32_t nodes) {
    return unsigned(std::clamp<size_t>(ThreadPool::forNodes(nodes, 5) - 1, 1, 4));
}

// The per-node checks of the columns. Read-only; any number of threads may
// run them on one value.
class NodeChecks {
public:
    NodeChecks(const IndexContents& c, int64_t namesLength)
        : parent_(c.parent), firstChild_(c.firstChild), nextSibling_(c.nextSibling), nameOffset_(c.nameOffset),
          nameLength_(c.nameLength), names_(c.names), namesLength_(uint64_t(namesLength)), count_(uint32_t(c.count)) {}

    // x + 1 wraps `none` to 0, so one comparison accepts "none or below N".
    bool linksInRange(uint32_t i) const {
        return uint32_t(parent_[i] + 1) <= count_ && uint32_t(firstChild_[i] + 1) <= count_ &&
               uint32_t(nextSibling_[i] + 1) <= count_;
    }
    bool nameInBounds(uint32_t i) const { return uint64_t(nameOffset_[i]) + nameLength_[i] <= namesLength_; }

    // The first node of [from, to) with a link out of range or a name outside
    // the names, or -1. Raises `namesEnd` to the furthest end of their names.
    int64_t firstBadLink(uint32_t from, uint32_t to, uint64_t& namesEnd) const {
        uint64_t end = namesEnd;
        for (uint32_t i = from; i < to; ++i) {
            if (!linksInRange(i) || !nameInBounds(i)) return i;
            end = std::max(end, uint64_t(nameOffset_[i]) + nameLength_[i]);
        }
        namesEnd = end;
        return -1;
    }

    // The first node but the root whose name could make a path naming
    // another item: empty (the parent folder), "." or "..", or holding '/' or
    // NUL. Names out of bounds are the link pass's to report. Or -1.
    int64_t firstBadName() const {
        // Names start below 2^32 and span at most 65,535 bytes: bytes past
        // that belong to no name.
        ForbiddenNameBytes forbidden(names_, int64_t(std::min<uint64_t>(namesLength_, uint64_t(0xFFFFFFFF) + 0xFFFF)),
                                     unsigned(ThreadPool::forNodes(count_, 3)));
        for (uint32_t i = 1; i < count_; ++i) {
            if (!nameInBounds(i)) continue;
            const uint64_t start = nameOffset_[i];
            const uint64_t length = nameLength_[i];
            if (length == 0 || forbidden.any(start, start + length) || isDotName(names_ + start, length)) return i;
        }
        return -1;
    }

private:
    // Locals of the checks, so that byte reads (which may alias anything) do
    // not make the compiler load every column pointer again for each node.
    const uint32_t* parent_;
    const uint32_t* firstChild_;
    const uint32_t* nextSibling_;
    const uint32_t* nameOffset_;
    const uint16_t* nameLength_;
    const uint8_t* names_;
    uint64_t namesLength_;
    uint32_t count_;
};

// What every writer keeps and the checks above do not prove: names laid out
// in node order, each node's totals the sums over its subtree, and each
// child chain in display order (largest total first, equal totals by lower
// id). A damaged name offset, size, total or link that still leaves one tree
// would otherwise open as another tree. One pass over the link, name and
// size columns, after the links were proven to form one tree, that names the
// first fault; on a large index the tree's proof and the names' checks tell
// on the way whether it need run.
void checkWhatWritersKeep(const std::string& path, const IndexContents& c) {
    const auto n = uint32_t(c.count);
    if (c.nameOffset[0] != 0) damaged(path, "its names are not in node order");
    for (uint32_t i = 1; i < n; ++i) {
        if (uint64_t(c.nameOffset[i]) != uint64_t(c.nameOffset[i - 1]) + c.nameLength[i - 1])
            damaged(path, "its names are not in node order");
    }
    std::vector<int64_t> childBytes;
    std::vector<uint32_t> childCount;
    try {
        childBytes.assign(n, 0);
        childCount.assign(n, 0);
    } catch (const std::bad_alloc&) {
        damaged(path, "it is too large to be checked");
    }
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t parent = c.parent[i];
        // Wrapping sums: a damaged total shows as a mismatch, never as an
        // overflow.
        childBytes[parent] = int64_t(uint64_t(childBytes[parent]) + uint64_t(c.totalSize[i]));
        childCount[parent] += c.totalCount[i];
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (c.totalSize[i] != int64_t(uint64_t(c.size[i]) + uint64_t(childBytes[i])) ||
            c.totalCount[i] != childCount[i] + 1)
            damaged(path, "node " + std::to_string(i) + "'s totals are not the sums of its subtree");
        const uint32_t next = c.nextSibling[i];
        if (next != none && (c.totalSize[next] > c.totalSize[i] || (c.totalSize[next] == c.totalSize[i] && next < i)))
            damaged(path, "node " + std::to_string(i) + "'s siblings are out of order");
    }
}

}  // namespace

std::vector<SharedGroup> MappedGroups::copy() const {
    std::vector<SharedGroup> result;
    result.reserve(size_t(count));
    // The ranges were checked when the file was opened, but it is read now:
    // a file cut short since reads zeros where they were. A range that no
    // longer fits gives an empty group.
    const uint32_t memberCount = count > 0 ? memberStart[count] : 0;
    for (int64_t g = 0; g < count; ++g) {
        uint32_t s = memberStart[g], e = memberStart[g + 1];
        if (e < s || e > memberCount) s = e = 0;
        result.push_back(SharedGroup{SharedGroup::Sharing(sharing[g] & 1), bytes[g],
                                     std::vector<uint32_t>(members + s, members + e)});
    }
    return result;
}

IndexContents validateIndex(const std::string& path, const MappedFile& file) {
    const uint8_t* const base = file.base();
    const int64_t length = file.length();
    constexpr const char* shorterThanHeader = "the file is shorter than its header";

    if (length < 8) damaged(path, shorterThanHeader);
    const uint64_t magic = headerWord(base, 0);
    // Versions 0-3 are older formats, named as such even in a file too short
    // to hold their header.
    if (uint32_t(magic) == IndexFormat::tag && (magic >> 32) <= 3) throw IndexError::outdated(path, magic >> 32);
    if (length < IndexFormat::headerSize) damaged(path, shorterThanHeader);
    if (magic != (uint64_t(IndexFormat::tag) | (uint64_t(IndexFormat::version) << 32)))
        damaged(path, "it is not a Varnel index of version " + std::to_string(IndexFormat::version));

    const uint64_t nodes = headerWord(base, 1);
    bool countsFit = nodes >= 1 && nodes <= IndexFormat::maxNodes && nodes <= uint64_t(length);
    std::array<int64_t, 7> counts{};
    counts[0] = int64_t(nodes);
    for (int w = 2; w <= 7; ++w) {
        counts[size_t(w - 1)] = int64_t(headerWord(base, w));
        if (counts[size_t(w - 1)] < 0 || counts[size_t(w - 1)] > length) countsFit = false;
    }
    if (!countsFit) damaged(path, "its counts are out of range");
    const IndexFormat::Counts c{counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6]};

    const IndexFormat::Layout layout = IndexFormat::layout(c);
    if (layout.length > length) damaged(path, "its arrays run past the end of the file");
    // Every writer pads the file to exactly the layout's length: bytes after
    // it were added by something else.
    if (layout.length < length) damaged(path, "the file runs on past its arrays");
    for (int s = IndexFormat::firstArraySlot; s < IndexFormat::slotCount; ++s) {
        if (headerWord(base, s) != uint64_t(layout.offsets[size_t(s)]))
            damaged(path, "the offset of " + std::string(IndexFormat::name(Slot(s))) + " does not match its counts");
    }
    for (int w = IndexFormat::slotCount; w < IndexFormat::headerSize / 8; ++w) {
        if (headerWord(base, w) != 0) damaged(path, "its header holds words past its offsets");
    }

    // Every offset is a multiple of 8 and the mapping is page-aligned, so the
    // arrays are read as typed arrays in place.
    uint8_t* const writable = file.base();
    const auto at = [&](Slot slot) { return writable + layout.offset(slot); };
    IndexContents result;
    result.count = c.nodes;
    result.parent = reinterpret_cast<uint32_t*>(at(Slot::parent));
    result.firstChild = reinterpret_cast<uint32_t*>(at(Slot::firstChild));
    result.nextSibling = reinterpret_cast<uint32_t*>(at(Slot::nextSibling));
    result.nameOffset = reinterpret_cast<uint32_t*>(at(Slot::nameOffset));
    result.totalCount = reinterpret_cast<uint32_t*>(at(Slot::totalCount));
    result.modified = reinterpret_cast<uint32_t*>(at(Slot::modified));
    result.owner = reinterpret_cast<uint32_t*>(at(Slot::owner));
    result.size = reinterpret_cast<int64_t*>(at(Slot::size));
    result.allocated = reinterpret_cast<int64_t*>(at(Slot::allocated));
    result.logical = reinterpret_cast<int64_t*>(at(Slot::logical));
    result.totalSize = reinterpret_cast<int64_t*>(at(Slot::totalSize));
    result.nameLength = reinterpret_cast<uint16_t*>(at(Slot::nameLength));
    result.flags = at(Slot::flags);
    result.category = at(Slot::category);
    result.dominant = at(Slot::dominant);
    result.dominantShare = at(Slot::dominantShare);
    result.names = at(Slot::names);
    result.namesLength = c.namesLength;

    const auto n = uint32_t(c.nodes);
    const NodeChecks checks(result, c.namesLength);
    int64_t firstBadLink = -1, firstBadName = -1;
    // Where the name that ends furthest ends.
    uint64_t namesEnd = 0;
    bool oneTree = false;
    // A large index is first proven sound as a whole, on every processor: one
    // tree (which puts every link in range) whose names lie in the names and
    // are file names. That reads the names through the descriptor and only
    // the three link columns through the mapping, which matters where the
    // first touch of each mapped page is slow. Only when the proof fails do
    // the checks below run, to find the fault to report.
    bool sound = false;
    // And whether the nodes keep what every writer keeps: then
    // checkWhatWritersKeep need not run.
    bool keptByWriters = false;
    if (const size_t threads = ThreadPool::forNodes(n, 16); threads > 1) {
        TreeProof tree(result);
        // No subtree walk longer than half a thread's share: the crown
        // stays small and the walks still even out.
        const uint32_t taskNodes = std::max<uint32_t>(4096, n / uint32_t(threads * 2));
        if (checks.nameInBounds(0) && tree.crown(result.totalCount, taskNodes)) {
            // The names in ranges first: the subtrees, shorter, then fill
            // the threads up evenly.
            const size_t nameRanges = threads * 2;
            const uint64_t namesLength = uint64_t(c.namesLength);
            std::atomic<bool> namesGood{true};
            std::vector<uint64_t> rangeEnds(nameRanges, 0);
            std::vector<char> rangesInOrder(nameRanges, 1);
            ThreadPool::run(nameRanges + tree.tasks(), threads, [&](size_t task) {
                if (task >= nameRanges) return tree.walk(task - nameRanges);
                if (!namesGood.load(std::memory_order_relaxed)) return;
                // Node 0, the root, may have any name.
                const auto from = uint32_t(1 + uint64_t(n - 1) * task / nameRanges);
                const auto to = uint32_t(1 + uint64_t(n - 1) * (task + 1) / nameRanges);
                bool inOrder = true;
                if (!namesAreFileNames(file, layout.offset(Slot::nameOffset), layout.offset(Slot::nameLength),
                                       layout.offset(Slot::names), namesLength, from, to, rangeEnds[task], inOrder))
                    namesGood.store(false, std::memory_order_relaxed);
                rangesInOrder[task] = inOrder;
            });
            sound = tree.whole() && namesGood.load();
            keptByWriters = tree.keptByWriters() && result.nameOffset[0] == 0 &&
                            std::find(rangesInOrder.begin(), rangesInOrder.end(), 0) == rangesInOrder.end();
            namesEnd = uint64_t(result.nameOffset[0]) + result.nameLength[0];
            for (uint64_t end : rangeEnds) namesEnd = std::max(namesEnd, end);
        }
    }
    // The checks that name the fault: the links and name bounds (split in
    // ranges), whether each name is a file name, and whether the links form
    // one tree, side by side on a large index. Each yields a value, and the
    // faults are reported afterwards in a fixed order, so the reason given is
    // the same whatever thread finished first.
    if (sound) {
        oneTree = true;
    } else if (ThreadPool::forNodes(n, 2) == 1) {
        // Small indexes, or one processor: everything on the calling thread.
        firstBadLink = checks.firstBadLink(0, n, namesEnd);
        firstBadName = checks.firstBadName();
        oneTree = TreeProof(result).fromTheRoot();
    } else {
        const unsigned ranges = linkRanges(n);
        std::vector<int64_t> firstOfRange(ranges, -1);
        std::vector<uint64_t> rangeEnds(ranges, 0);
        // The two long checks first, so that they start at once.
        ThreadPool::run(ranges + 2, ranges + 2, [&](size_t task) {
            if (task == 0) {
                firstBadName = checks.firstBadName();
            } else if (task == 1) {
                oneTree = TreeProof(result).fromTheRoot();
            } else {
                const size_t r = task - 2;
                firstOfRange[r] = checks.firstBadLink(uint32_t(uint64_t(n) * r / ranges),
                                                      uint32_t(uint64_t(n) * (r + 1) / ranges), rangeEnds[r]);
            }
        });
        for (uint64_t end : rangeEnds) namesEnd = std::max(namesEnd, end);
        for (int64_t first : firstOfRange) {
            if (first >= 0) {
                firstBadLink = first;
                break;
            }
        }
    }
    if (firstBadLink >= 0) {
        const auto i = uint32_t(firstBadLink);
        if (!checks.linksInRange(i)) damaged(path, "node " + std::to_string(i) + " links outside the index");
        damaged(path, "node " + std::to_string(i) + "'s name runs outside the names");
    }
    if (result.parent[0] != none) damaged(path, "the root has a parent");

    const auto* groupBytes = reinterpret_cast<const int64_t*>(at(Slot::groupBytes));
    const auto* memberStart = reinterpret_cast<const uint32_t*>(at(Slot::groupMemberStart));
    const auto* members = reinterpret_cast<const uint32_t*>(at(Slot::groupMembers));
    const uint8_t* sharing = at(Slot::groupSharing);
    // Each group ends where the next begins and no range runs backwards, so
    // the members checked (and later copied) add up to at most M.
    for (int64_t g = 0; g < c.groups; ++g) {
        const uint32_t s = memberStart[g];
        const uint32_t e = memberStart[g + 1];
        if (e < s || e > uint64_t(c.groupMembers) || sharing[g] > 1)
            damaged(path, "group " + std::to_string(g) + " is malformed");
        for (uint32_t m = s; m < e; ++m) {
            if (members[m] >= n) damaged(path, "group " + std::to_string(g) + " names a node outside the index");
        }
    }
    // The last group ends the members (M, like L, is rounded by the layout).
    if (memberStart[c.groups] != uint64_t(c.groupMembers)) damaged(path, "its groups do not match its counts");
    result.groups = MappedGroups{c.groups, groupBytes, memberStart, members, sharing};

    const auto* unreadableNode = reinterpret_cast<const uint32_t*>(at(Slot::unreadableNode));
    const auto* unreadableCode = reinterpret_cast<const int32_t*>(at(Slot::unreadableCode));
    const auto* pathStart = reinterpret_cast<const uint32_t*>(at(Slot::unreadablePathStart));
    const auto* paths = reinterpret_cast<const char*>(at(Slot::unreadablePaths));
    result.unreadable.reserve(size_t(c.unreadable));
    for (int64_t u = 0; u < c.unreadable; ++u) {
        const uint32_t s = pathStart[u];
        const uint32_t e = pathStart[u + 1];
        if (e < s || e > uint64_t(c.unreadablePathBytes))
            damaged(path, "unreadable record " + std::to_string(u) + " is malformed");
        const uint32_t node = unreadableNode[u];
        if (node != none && node >= n)
            damaged(path, "unreadable record " + std::to_string(u) + " names a node outside the index");
        result.unreadable.push_back(Unreadable{Text::repairedUTF8(std::string_view(paths + s, e - s)),
                                               unreadableCode[u],
                                               node == none ? std::nullopt : std::optional<uint32_t>(node)});
    }
    if (pathStart[c.unreadable] != uint64_t(c.unreadablePathBytes))
        damaged(path, "its unreadable records do not match its counts");

    // Three strings, each a u32 length at any byte offset and its bytes.
    const auto* strings = reinterpret_cast<const char*>(at(Slot::strings));
    std::string texts[3];
    int64_t offset = 0;
    for (std::string& text : texts) {
        if (c.stringsLength - offset < 4) damaged(path, "its strings are cut short");
        uint32_t textLength;
        std::memcpy(&textLength, strings + offset, sizeof textLength);
        offset += 4;
        if (int64_t(textLength) > c.stringsLength - offset) damaged(path, "its strings are cut short");
        text.assign(strings + offset, textLength);
        offset += textLength;
    }
    // The three strings fill the block: S is rounded by the layout too.
    if (offset != c.stringsLength) damaged(path, "its strings do not match its counts");
    result.rootPath = std::move(texts[0]);
    result.rootDisplayPath = std::move(texts[1]);
    result.firmlinksText = Text::repairedUTF8(texts[2]);

    if (!oneTree) damaged(path, "its links do not form one tree");
    if (firstBadName >= 0) damaged(path, "node " + std::to_string(firstBadName) + "'s name is not a file name");
    // Every writer ends the names array with a name. The layout rounds L up
    // to 8 bytes: without this, a change of its low bits would move no array
    // and pass.
    if (namesEnd != uint64_t(c.namesLength)) damaged(path, "its names do not match its counts");
    if (!sound || !keptByWriters) checkWhatWritersKeep(path, result);
    return result;
}

}  // namespace varnel
