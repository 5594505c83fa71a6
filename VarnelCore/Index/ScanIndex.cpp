#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Index/IndexRules.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/IndexValidation.h"
#include "VarnelCore/Index/ThreadPool.h"
#include "VarnelCore/Platform/Text.h"

// Validation proves the stored links form one tree, and the mutators keep it
// one, yet every walk below is bounded by the node count: a chain or climb
// longer than that can only be a cycle, and then the walk stops rather than
// spin. A walk of a subtree counts its chain steps over the whole walk, not
// per folder: a tree holds no more nodes than that, while a count per folder
// would let a cycle cost the node count squared. Such cycles arise after the
// file is cut short under the mapping: the rest of the page the cut falls
// in reads as zeros, and a zero link points at the root.

namespace varnel {

std::shared_ptr<ScanIndex> ScanIndex::open(const std::string& path) { return open(path, MappedFile::open(path)); }

std::shared_ptr<ScanIndex> ScanIndex::open(const std::string& path, std::shared_ptr<MappedFile> file) {
    IndexContents contents = validateIndex(path, *file);
    // Links of lost pages read as "none": the tree is cut there, where zero
    // links would make every lost node a child of the root, in loops. Names
    // and sizes of lost pages read as 0, which every reader takes as it is:
    // empty names, zero sizes.
    const auto count = size_t(contents.count);
    file->readLostBytesAs(contents.parent, count * sizeof(uint32_t), 0xFF);
    file->readLostBytesAs(contents.firstChild, count * sizeof(uint32_t), 0xFF);
    file->readLostBytesAs(contents.nextSibling, count * sizeof(uint32_t), 0xFF);
    std::shared_ptr<ScanIndex> index(new ScanIndex());
    index->url_ = path;
    index->count_ = contents.count;
    index->rootPath_ = std::move(contents.rootPath);
    index->rootDisplayPath_ = std::move(contents.rootDisplayPath);
    index->firmlinks_ = Firmlinks(std::move(contents.firmlinksText));
    index->mappedGroups_ = contents.groups;
    index->unreadable_ = std::move(contents.unreadable);
    index->file_ = std::move(file);
    index->parent_ = contents.parent;
    index->firstChild_ = contents.firstChild;
    index->nextSibling_ = contents.nextSibling;
    index->nameOffset_ = contents.nameOffset;
    index->nameLength_ = contents.nameLength;
    index->names_ = contents.names;
    index->namesLength_ = contents.namesLength;
    index->flags_ = contents.flags;
    index->category_ = contents.category;
    index->dominant_ = contents.dominant;
    index->dominantShare_ = contents.dominantShare;
    index->size_ = contents.size;
    index->allocated_ = contents.allocated;
    index->logical_ = contents.logical;
    index->modified_ = contents.modified;
    index->owner_ = contents.owner;
    index->totalSize_ = contents.totalSize;
    index->totalCount_ = contents.totalCount;
    return index;
}

ScanIndex::~ScanIndex() = default;

uint64_t ScanIndex::namesCheck() const { return checks().names; }
uint64_t ScanIndex::sizesCheck() const { return checks().sizes; }
uint64_t ScanIndex::columnsCheck() const { return checks().columns; }

const ScanIndex::Checks& ScanIndex::checks() const {
    using IndexFormat::ArrayCheck;
    using IndexFormat::Slot;
    // The columns of each check lie back to back in the file, each run
    // padded to 8 bytes: the checked bytes of a run end where the next
    // array begins.
    static_assert(Slot::logical == Slot(int(Slot::allocated) + 1));
    static_assert(Slot::owner == Slot(int(Slot::modified) + 1) && Slot::size == Slot(int(Slot::owner) + 1));
    static_assert(Slot::dominantShare == Slot(int(Slot::flags) + 3) && Slot::names == Slot(int(Slot::flags) + 4));
    std::call_once(checksSummed_, [this] {
        const auto* const modified = reinterpret_cast<const uint8_t*>(modified_);
        struct Run {
            const uint8_t* bytes;
            uint64_t length;
        };
        const std::vector<Run> runs[3] = {
            {{names_, uint64_t(namesLength_)}},
            {{reinterpret_cast<const uint8_t*>(allocated_), uint64_t(count_) * 2 * sizeof(int64_t)}},
            {{modified, uint64_t(reinterpret_cast<const uint8_t*>(size_) - modified)},
             {flags_, uint64_t(names_ - flags_)}},
        };
        // Read through the descriptor, so that the pages of the mapping need
        // not be touched, a block at a time into a buffer each share keeps (a
        // fresh buffer as large as the share would cost a page fault per
        // page); the mapping is read where that fails. The shares of all
        // three are summed in one pass, on several threads when they are
        // many. Runs but the last of a check are whole words, so each share
        // starts at a word of the check's array.
        constexpr uint64_t shareBytes = uint64_t(1) << 20;
        constexpr size_t blockBytes = size_t(1) << 17;
        struct Share {
            size_t check;
            const uint8_t* bytes;
            uint64_t length;
            uint64_t offset;  // in the check's array
        };
        std::vector<Share> shares;
        uint64_t lengths[3] = {};
        for (size_t check = 0; check < 3; ++check) {
            for (const Run& run : runs[check]) {
                for (uint64_t from = 0; from < run.length; from += shareBytes)
                    shares.push_back({check, run.bytes + from, std::min(shareBytes, run.length - from),
                                      lengths[check] + from});
                lengths[check] += run.length;
            }
        }
        std::vector<uint64_t> sums(shares.size(), 0);
        const auto sumShare = [&](size_t p) {
            const Share& share = shares[p];
            const int64_t at = share.bytes - file_->base();
            std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[blockBytes]);
            uint64_t sum = 0;
            for (uint64_t done = 0; done < share.length; done += blockBytes) {
                const size_t count = size_t(std::min<uint64_t>(blockBytes, share.length - done));
                const uint64_t offset = share.offset + done;
                if (buffer && file_->read(at + int64_t(done), buffer.get(), count))
                    sum += ArrayCheck::part(buffer.get(), count, offset);
                else
                    sum += ArrayCheck::part(share.bytes + done, count, offset);
            }
            sums[p] = sum;
        };
        ThreadPool::run(shares.size(), ThreadPool::forNodes((lengths[0] + lengths[1] + lengths[2]) / 16, 16), sumShare);
        uint64_t totals[3] = {};
        for (size_t p = 0; p < shares.size(); ++p) totals[shares[p].check] += sums[p];
        checks_ = {ArrayCheck::word(totals[0], lengths[0]), ArrayCheck::word(totals[1], lengths[1]),
                   ArrayCheck::word(totals[2], lengths[2])};
    });
    return checks_;
}

const std::vector<SharedGroup>& ScanIndex::groups() const {
    std::call_once(groupsCopied_, [this] { groups_ = mappedGroups_.copy(); });
    return groups_;
}

// MARK: Queries

std::vector<uint32_t> ScanIndex::children(uint32_t node) const {
    std::vector<uint32_t> result;
    if (node >= count_) return result;
    int64_t steps = 0;
    // The root is nobody's child: a link that a cut of the file turned to
    // zero leads there, and the chain ends.
    for (uint32_t child = firstChild_[node]; child < count_ && child != 0 && steps < count_;
         child = nextSibling_[child], ++steps)
        result.push_back(child);
    return result;
}

std::string_view ScanIndex::nameBytes(uint32_t node) const {
    if (auto found = renamed_.find(node); found != renamed_.end()) return found->second;
    if (namesLength_ == 0 || node >= count_) return {};
    // Checked again although validation proved it: the file may have been
    // changed under the mapping since.
    const uint64_t offset = nameOffset_[node], length = nameLength_[node];
    if (offset + length > uint64_t(namesLength_)) return {};
    return {reinterpret_cast<const char*>(names_) + offset, size_t(length)};
}

std::string ScanIndex::name(uint32_t node) const { return Text::repairedUTF8(nameBytes(node)); }

std::string ScanIndex::path(uint32_t node) const {
    // Names from the node up to (not including) the root; an id out of range
    // ends the climb like `none` does.
    std::vector<std::string_view> names;
    size_t bytes = 0;
    for (uint32_t at = node; at != 0 && at < count_ && int64_t(names.size()) < count_; at = parent_[at]) {
        names.push_back(nameBytes(at));
        bytes += names.back().size() + 1;
    }
    std::string_view root = rootPath_;
    if (!root.empty() && root.back() == '/') root.remove_suffix(1);
    std::string result;
    result.reserve(root.size() + bytes);
    result.append(root);
    for (auto name = names.rbegin(); name != names.rend(); ++name) result.append("/").append(*name);
    return result;
}

std::string ScanIndex::displayPath(uint32_t node) const { return firmlinks_.displayPath(path(node)); }

bool ScanIndex::isPresent(uint32_t node) const {
    int64_t steps = 0;
    for (uint32_t at = node; at < count_ && steps <= count_; at = parent_[at], ++steps) {
        if ((flags_[at] & NodeFlags::removed) != 0) return false;
    }
    return true;
}

Kind ScanIndex::kind(uint32_t node) const {
    return node < count_ ? kindFromRaw(category_[node]).value_or(Kind::other) : Kind::other;
}

Kind ScanIndex::dominantKind(uint32_t node) const {
    return node < count_ ? kindFromRaw(dominant_[node]).value_or(Kind::other) : Kind::other;
}

double ScanIndex::dominantShareOf(uint32_t node) const { return node < count_ ? dominantShare_[node] / 255.0 : 0; }

int64_t ScanIndex::logicalTotal(uint32_t node) const {
    static const std::atomic<bool> never{false};
    return *logicalTotal(node, never);
}

std::optional<int64_t> ScanIndex::logicalTotal(uint32_t node, const std::atomic<bool>& stop) const {
    if (node >= count_) return 0;
    // Signed 64-bit sums that wrap like the stored values would; a damaged
    // size cannot make the sum undefined.
    uint64_t total = 0;
    std::vector<uint32_t> stack{node};
    int64_t chain = 0;
    for (int64_t popped = 0; !stack.empty() && popped < count_; ++popped) {
        if ((popped & 4095) == 0 && stop.load(std::memory_order_relaxed)) return std::nullopt;
        const uint32_t at = stack.back();
        stack.pop_back();
        total += uint64_t(logical_[at]);
        for (uint32_t child = firstChild_[at]; child < count_ && chain < count_; child = nextSibling_[child], ++chain)
            stack.push_back(child);
    }
    return int64_t(total);
}

std::vector<std::array<int64_t, kindCount>> ScanIndex::kindBytes(const std::vector<uint32_t>& along) const {
    std::vector<std::array<int64_t, kindCount>> result(along.size(), std::array<int64_t, kindCount>{});
    if (along.empty() || along.front() >= count_) return result;

    // Listed node -> its last position, searched by binary search: a path is
    // short and the subtree walked may hold millions of nodes.
    std::vector<std::pair<uint32_t, uint32_t>> positions;
    positions.reserve(along.size());
    for (size_t i = 0; i < along.size(); ++i) positions.emplace_back(along[i], uint32_t(i));
    std::stable_sort(positions.begin(), positions.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto positionOf = [&](uint32_t node, uint32_t inherited) {
        auto last = std::upper_bound(positions.begin(), positions.end(), node,
                                     [](uint32_t value, const auto& entry) { return value < entry.first; });
        if (last == positions.begin() || std::prev(last)->first != node) return inherited;
        return std::prev(last)->second;
    };

    std::vector<std::array<uint64_t, kindCount>> sums(along.size(), std::array<uint64_t, kindCount>{});
    std::vector<std::pair<uint32_t, uint32_t>> stack{{along.front(), 0}};  // node, slot
    int64_t chain = 0;
    for (int64_t popped = 0; !stack.empty() && popped < count_; ++popped) {
        const auto [at, slot] = stack.back();
        stack.pop_back();
        sums[slot][category_[at] % kindCount] += uint64_t(size_[at]);
        for (uint32_t child = firstChild_[at]; child < count_ && chain < count_; child = nextSibling_[child], ++chain)
            stack.emplace_back(child, positionOf(child, slot));
    }
    for (size_t i = sums.size() - 1; i > 0; --i) {
        for (size_t k = 0; k < kindCount; ++k) sums[i - 1][k] += sums[i][k];
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        for (size_t k = 0; k < kindCount; ++k) result[i][k] = int64_t(sums[i][k]);
    }
    return result;
}

std::array<int64_t, kindCount> ScanIndex::kindTotals(uint32_t node) const {
    if (node >= count_) return {};
    if (node == 0) {
        // Every node is the root's unless one was removed: the columns in
        // order, in ranges side by side, instead of a walk of the chains.
        struct Sums {
            std::array<uint64_t, kindCount> kinds{};  // wrapping, as the stored sums would
            bool removed = false;
        };
        const auto nodes = uint32_t(count_);
        const size_t ranges = ThreadPool::forNodes(nodes, 8);
        std::vector<Sums> parts(ranges);
        ThreadPool::run(ranges, ranges, [&](size_t r) {
            Sums& part = parts[r];
            const auto from = uint32_t(uint64_t(nodes) * r / ranges), to = uint32_t(uint64_t(nodes) * (r + 1) / ranges);
            for (uint32_t at = from; at < to; ++at) {
                if (flags_[at] & NodeFlags::removed) {
                    part.removed = true;
                    return;
                }
                part.kinds[category_[at] % kindCount] += uint64_t(size_[at]);
            }
        });
        if (std::none_of(parts.begin(), parts.end(), [](const Sums& part) { return part.removed; })) {
            std::array<int64_t, kindCount> total{};
            for (size_t k = 0; k < kindCount; ++k) {
                uint64_t sum = 0;
                for (const Sums& part : parts) sum += part.kinds[k];
                total[k] = int64_t(sum);
            }
            return total;
        }
    }
    return kindBytes({node}).front();
}

// MARK: Mutators

void ScanIndex::remove(uint32_t node) {
    if (node == 0 || node >= count_ || !isPresent(node)) return;
    const uint32_t parent = parent_[node];
    detach(node, parent);
    flags_[node] |= NodeFlags::removed;
    adjust(parent, -totalSize_[node], -int64_t(totalCount_[node]));
}

void ScanIndex::rename(uint32_t node, std::string_view name) {
    if (node >= count_) return;
    renamed_[node] = std::string(name);
}

using IndexRules::goesBefore;

void ScanIndex::insertInOrder(uint32_t node, uint32_t parent) {
    if (node >= count_ || parent >= count_) return;
    // At the head when the node belongs before the first child, else after
    // the last sibling that belongs before it. A chain that already holds the node is left alone: linking it
    // twice would make a loop.
    const uint32_t first = firstChild_[parent];
    uint32_t after = none;
    int64_t steps = 0;
    for (uint32_t at = first; at < count_ && steps < count_; at = nextSibling_[at], ++steps) {
        if (at == node) return;
        if (goesBefore(totalSize_, at, node)) after = at;
    }
    if (first >= count_ || goesBefore(totalSize_, node, first) || after == none) {
        nextSibling_[node] = first < count_ ? first : none;
        firstChild_[parent] = node;
    } else {
        nextSibling_[node] = nextSibling_[after];
        nextSibling_[after] = node;
    }
}

void ScanIndex::adjust(uint32_t from, int64_t bytes, int64_t items) {
    int64_t steps = 0;
    for (uint32_t at = from; at < count_ && steps <= count_; at = parent_[at], ++steps) {
        totalSize_[at] = int64_t(uint64_t(totalSize_[at]) + uint64_t(bytes));
        // Kept within 0 ... 2^32 - 1; `items` itself may be any value.
        const int64_t current = totalCount_[at];
        const int64_t next = items >= 0
                                 ? (items > int64_t(UINT32_MAX) - current ? int64_t(UINT32_MAX) : current + items)
                                 : (items < -current ? 0 : current + items);
        totalCount_[at] = uint32_t(next);
        const uint32_t parent = parent_[at];
        if (parent < count_) {
            detach(at, parent);
            insertInOrder(at, parent);
        }
    }
}

void ScanIndex::detach(uint32_t node, uint32_t parent) {
    if (node >= count_) return;
    if (parent < count_) {
        if (firstChild_[parent] == node) {
            firstChild_[parent] = nextSibling_[node];
        } else {
            int64_t steps = 0;
            for (uint32_t at = firstChild_[parent]; at < count_ && steps < count_; at = nextSibling_[at], ++steps) {
                if (nextSibling_[at] == node) {
                    nextSibling_[at] = nextSibling_[node];
                    break;
                }
            }
        }
    }
    nextSibling_[node] = none;
}

std::unordered_set<uint32_t> ScanIndex::lit(const std::vector<uint32_t>& nodes) const {
    std::unordered_set<uint32_t> result;
    for (uint32_t node : nodes) {
        if (node >= count_) continue;  // also ScanIndex::none
        // Stop at the first node already lit: its ancestors are lit too.
        while (node != none && result.insert(node).second) node = parent_[node];
    }
    return result;
}

}  // namespace varnel
