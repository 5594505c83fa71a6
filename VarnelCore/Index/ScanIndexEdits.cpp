// Edits of a ScanIndex in memory: removes, moves and restores replayed from
// the journal, the re-split of shared bytes, dominant kinds of the folders
// they touch, and the read-only questions edits need (freed bytes, paths).
//
// A batch of edits changes totals and flags at once, climbing parent links,
// but leaves every child chain as it was until the end: each folder whose
// chain changed (a child gone or come, a child's total changed) is then
// rebuilt once by sorting its children. Chains were in children order before
// the batch and are sorted by the same order after it, so the result equals
// unlinking and re-linking one node per ancestor per edit, without the
// O(siblings) walk of each re-link: replaying k edits in a folder of n
// entries costs O(n log n), not O(k * n).

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Index/IndexRules.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

using IndexRules::goesBefore;
using IndexRules::isFileName;
using IndexRules::plus;

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

// What one apply() leaves to do at its end. One thread; lives for one call.
struct ScanIndex::Replay {
    ScanIndex& index;
    std::vector<uint8_t> dirty;                          // by node: its child chain must be rebuilt
    std::vector<uint32_t> dirtyFolders;                  // the nodes marked in `dirty`
    std::vector<std::pair<uint32_t, uint32_t>> linked;   // (folder, node) linked into a folder this batch
    std::vector<uint32_t> unlinked;                      // nodes given the removed bit this batch

    explicit Replay(ScanIndex& index) : index(index), dirty(size_t(index.count_), 0) {}

    void markDirty(uint32_t folder) {
        if (folder < index.count_ && !dirty[folder]) {
            dirty[folder] = 1;
            dirtyFolders.push_back(folder);
        }
    }

    void link(uint32_t node, uint32_t folder) {
        markDirty(folder);
        linked.emplace_back(folder, node);
    }

    // What adjust() does to the totals of `from` and its ancestors, with the
    // re-placing left to rebuild(): a node whose total changed dirties its
    // parent's chain.
    void addTotals(uint32_t from, int64_t bytes, int64_t items) {
        int64_t steps = 0;
        for (uint32_t at = from; at < index.count_ && steps <= index.count_; at = index.parent_[at], ++steps) {
            index.totalSize_[at] = plus(index.totalSize_[at], bytes);
            const int64_t current = index.totalCount_[at];
            const int64_t next = items >= 0
                                     ? (items > int64_t(UINT32_MAX) - current ? int64_t(UINT32_MAX) : current + items)
                                     : (items < -current ? 0 : current + items);
            index.totalCount_[at] = uint32_t(next);
            if (bytes != 0) markDirty(index.parent_[at]);
        }
    }

    // Every dirty chain anew: first all of them are gathered from the chains
    // as they stood before the batch plus the nodes linked since, then
    // written, since writing one chain changes links another one reads.
    void rebuild() {
        const int64_t count = index.count_;
        const uint32_t* parent = index.parent_;
        const uint8_t* flags = index.flags_;
        const int64_t* totals = index.totalSize_;
        std::sort(linked.begin(), linked.end());

        std::vector<uint32_t> children;
        std::vector<size_t> starts;
        starts.reserve(dirtyFolders.size() + 1);
        for (uint32_t folder : dirtyFolders) {
            const size_t start = children.size();
            starts.push_back(start);
            const auto keep = [&](uint32_t child) {
                if (child < count && parent[child] == folder && (flags[child] & NodeFlags::removed) == 0)
                    children.push_back(child);
            };
            int64_t steps = 0;
            for (uint32_t at = index.firstChild_[folder]; at < count && steps < count;
                 at = index.nextSibling_[at], ++steps)
                keep(at);
            auto from = std::lower_bound(linked.begin(), linked.end(), std::make_pair(folder, uint32_t(0)));
            for (; from != linked.end() && from->first == folder; ++from) keep(from->second);
            // A node can be both in the old chain and linked anew (moved out
            // and back); equal nodes sort next to each other.
            std::sort(children.begin() + ptrdiff_t(start), children.end(),
                      [totals](uint32_t a, uint32_t b) { return goesBefore(totals, a, b); });
            children.erase(std::unique(children.begin() + ptrdiff_t(start), children.end()), children.end());
        }
        starts.push_back(children.size());

        for (uint32_t node : unlinked) {
            if ((flags[node] & NodeFlags::removed) != 0) index.nextSibling_[node] = none;
        }
        for (size_t i = 0; i < dirtyFolders.size(); ++i) {
            const size_t start = starts[i], end = starts[i + 1];
            index.firstChild_[dirtyFolders[i]] = start < end ? children[start] : none;
            for (size_t c = start; c < end; ++c) index.nextSibling_[children[c]] = c + 1 < end ? children[c + 1] : none;
        }
    }
};

IndexIdentity ScanIndex::identity() const {
    return IndexJournal::identity(file_->fileNumber(), uint64_t(file_->length()), file_->modifiedSeconds(),
                                  file_->modifiedNanoseconds());
}

int64_t ScanIndex::apply(const std::vector<IndexEdit>& edits) {
    if (edits.empty() || count_ < 1) return 0;
    if (edits.size() * 512 >= size_t(count_)) {
        // Many edits write to most pages of these columns: copying them
        // whole into large pages beats a copy-on-write fault per page.
        const auto own = [this](const void* column, size_t bytes) {
            file_->ownPages(column, static_cast<const uint8_t*>(column) + bytes);
        };
        const auto n = size_t(count_);
        own(flags_, n);
        own(dominant_, n);
        own(dominantShare_, n);
        own(totalSize_, n * sizeof(int64_t));
        own(totalCount_, n * sizeof(uint32_t));
        own(firstChild_, n * sizeof(uint32_t));
        own(nextSibling_, n * sizeof(uint32_t));
    }
    Replay replay(*this);
    std::vector<uint32_t> touched;
    bool regroup = false;
    int64_t applied = 0;
    const auto removed = [this](uint32_t node) { return (flags_[node] & NodeFlags::removed) != 0; };

    for (const IndexEdit& edit : edits) {
        const uint32_t node = edit.node;
        // The root is never removed or moved; its date may change.
        if (node >= count_ || (node == 0 && edit.operation != IndexEdit::Operation::modified)) continue;
        switch (edit.operation) {
        case IndexEdit::Operation::remove: {
            if (!isPresent(node)) continue;
            const uint32_t parent = parent_[node];
            flags_[node] |= NodeFlags::removed;
            replay.markDirty(parent);
            replay.unlinked.push_back(node);
            replay.addTotals(parent, -totalSize_[node], -int64_t(totalCount_[node]));
            touched.push_back(parent);
            regroup = true;
            break;
        }
        case IndexEdit::Operation::move: {
            const uint32_t folder = edit.folder;
            if (folder >= count_ || folder == node || !isPresent(node) || !isPresent(folder) ||
                (flags_[folder] & NodeFlags::typeMask) != NodeFlags::folder)
                continue;
            if (edit.name && !edit.name->empty() && !isFileName(*edit.name)) continue;
            bool below = false;
            int64_t steps = 0;
            for (uint32_t at = parent_[folder]; at < count_ && steps <= count_; at = parent_[at], ++steps) {
                if (at == node) {
                    below = true;
                    break;
                }
            }
            if (below) continue;
            const uint32_t old = parent_[node];
            replay.markDirty(old);
            replay.addTotals(old, -totalSize_[node], -int64_t(totalCount_[node]));
            parent_[node] = folder;
            replay.link(node, folder);
            replay.addTotals(folder, totalSize_[node], int64_t(totalCount_[node]));
            if (edit.name && !edit.name->empty()) rename(node, *edit.name);
            touched.push_back(old);
            touched.push_back(folder);
            break;
        }
        case IndexEdit::Operation::modified: {
            if (!isPresent(node)) continue;
            modified_[node] = edit.time;
            break;
        }
        case IndexEdit::Operation::restore: {
            const uint32_t parent = parent_[node];
            if (!removed(node) || parent >= count_ || !isPresent(parent)) continue;
            flags_[node] &= uint8_t(~NodeFlags::removed);
            replay.link(node, parent);
            replay.addTotals(parent, totalSize_[node], int64_t(totalCount_[node]));
            touched.push_back(parent);
            regroup = true;
            break;
        }
        default: continue;
        }
        ++applied;
    }

    if (regroup) {
        const std::vector<uint32_t> regrouped = resplitGroups(replay);
        touched.insert(touched.end(), regrouped.begin(), regrouped.end());
    }
    replay.rebuild();
    refreshLargestKinds(touched);
    return applied;
}

std::vector<uint32_t> ScanIndex::resplitGroups(Replay& replay) {
    std::vector<uint32_t> parents;
    std::vector<uint32_t> present;
    for (const SharedGroup& group : groups()) {
        present.clear();
        for (uint32_t member : group.members) {
            if (member < count_ && isPresent(member)) present.push_back(member);
        }
        if (present.empty()) continue;
        const auto n = int64_t(present.size());
        const int64_t share = group.bytes / n;
        const int64_t remainder = group.bytes % n;
        for (size_t i = 0; i < present.size(); ++i) {
            const uint32_t member = present[i];
            const int64_t target = i == 0 ? share + remainder : share;
            if (size_[member] == target) continue;
            const int64_t difference = int64_t(uint64_t(target) - uint64_t(size_[member]));
            size_[member] = target;
            totalSize_[member] = plus(totalSize_[member], difference);
            replay.markDirty(parent_[member]);
            replay.addTotals(parent_[member], difference, 0);
            parents.push_back(parent_[member]);
        }
    }
    return parents;
}

void ScanIndex::refreshLargestKinds(const std::vector<uint32_t>& above) {
    // Affected folders: each touched id and its ancestors, by row. A touched
    // folder that is no longer present is refreshed too, within its removed
    // subtree: once restored it must not show kinds of items removed from it
    // before it was removed itself. Such a chain stops at the removed node,
    // whose bytes its parent no longer counts.
    const auto removed = [this](uint32_t node) { return (flags_[node] & NodeFlags::removed) != 0; };
    std::vector<uint32_t> rowOf;
    std::vector<uint32_t> affected;
    std::vector<uint32_t> walkRoots;
    for (uint32_t id : above) {
        if (id >= count_) continue;
        if (rowOf.empty()) rowOf.assign(size_t(count_), none);
        int64_t steps = 0;
        for (uint32_t at = id; at < count_ && rowOf[at] == none && steps <= count_; at = parent_[at], ++steps) {
            rowOf[at] = uint32_t(affected.size());
            affected.push_back(at);
            if (at == 0 || removed(at)) {
                walkRoots.push_back(at);
                break;
            }
        }
    }
    if (affected.empty()) return;

    // Own sizes summed into the row of the nearest affected folder at or
    // above each node; wrapping sums, like the stored totals. Removed nodes
    // are in no chain, so each walk stays within its own subtree.
    std::vector<std::array<uint64_t, kindCount>> sums(affected.size(), std::array<uint64_t, kindCount>{});
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    int64_t popped = 0, chain = 0;
    for (uint32_t root : walkRoots) {
        stack.emplace_back(root, rowOf[root]);
        for (; !stack.empty() && popped < count_; ++popped) {
            const auto [at, row] = stack.back();
            stack.pop_back();
            sums[row][category_[at] % kindCount] += uint64_t(size_[at]);
            for (uint32_t child = firstChild_[at]; child < count_ && chain < count_;
                 child = nextSibling_[child], ++chain) {
                const bool ownRow = (flags_[child] & NodeFlags::typeMask) == NodeFlags::folder && rowOf[child] != none;
                stack.emplace_back(child, ownRow ? rowOf[child] : row);
            }
        }
        stack.clear();
    }

    // Deepest first, so each folder's row is complete when it is read.
    std::vector<std::pair<int64_t, uint32_t>> byDepth;
    byDepth.reserve(affected.size());
    for (uint32_t folder : affected) {
        int64_t depth = 0;
        for (uint32_t at = parent_[folder]; at < count_ && depth <= count_; at = parent_[at]) ++depth;
        byDepth.emplace_back(depth, folder);
    }
    std::sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [depth, folder] : byDepth) {
        const auto& row = sums[rowOf[folder]];
        int choice = -1;
        int64_t top = 0, largest = int64_t(row[0]), total = 0;
        for (int kind = 0; kind < int(kindCount); ++kind) {
            const auto bytes = int64_t(row[size_t(kind)]);
            total = plus(total, bytes);
            largest = std::max(largest, bytes);
            if (bytes > top) {
                top = bytes;
                choice = kind;
            }
        }
        dominant_[folder] = choice >= 0 ? uint8_t(choice) : category_[folder];
        if (total < 1) {
            dominantShare_[folder] = 255;
        } else {
            const double share = double(largest) * 255.0 / double(total);
            dominantShare_[folder] = uint8_t(std::clamp(share, 0.0, 255.0));
        }
        const uint32_t up = parent_[folder];
        if (!removed(folder) && up < count_ && rowOf[up] != none) {
            auto& into = sums[rowOf[up]];
            for (size_t kind = 0; kind < kindCount; ++kind) into[kind] += row[kind];
        }
    }
}

int64_t ScanIndex::freedBytes(const std::vector<uint32_t>& deleting) const {
    std::unordered_set<uint32_t> given;
    for (uint32_t node : deleting) {
        if (node < count_ && isPresent(node)) given.insert(node);
    }
    // Only the topmost: a node below another given one is freed with it.
    std::vector<uint32_t> tops;
    for (uint32_t node : given) {
        bool below = false;
        int64_t steps = 0;
        for (uint32_t at = parent_[node]; at < count_ && steps <= count_; at = parent_[at], ++steps) {
            if (given.count(at) != 0) {
                below = true;
                break;
            }
        }
        if (!below) tops.push_back(node);
    }

    const std::vector<SharedGroup>& groups = this->groups();
    std::unordered_map<uint32_t, size_t> groupOf;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (uint32_t member : groups[g].members) groupOf.emplace(member, g);
    }
    std::vector<int64_t> hits(groups.size(), 0);
    uint64_t freed = 0;
    std::vector<uint32_t> stack(tops.begin(), tops.end());
    int64_t chain = 0;
    for (int64_t popped = 0; !stack.empty() && popped < count_; ++popped) {
        const uint32_t at = stack.back();
        stack.pop_back();
        const auto group = (flags_[at] & (NodeFlags::hardLinked | NodeFlags::sharesBlocks)) != 0
                               ? groupOf.find(at)
                               : groupOf.end();
        if (group != groupOf.end()) {
            ++hits[group->second];
        } else {
            freed += uint64_t(size_[at]);
        }
        for (uint32_t child = firstChild_[at]; child < count_ && chain < count_; child = nextSibling_[child], ++chain)
            stack.push_back(child);
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        if (hits[g] == 0) continue;
        int64_t present = 0;
        for (uint32_t member : groups[g].members) {
            if (member < count_ && isPresent(member)) ++present;
        }
        if (hits[g] == present) freed += uint64_t(groups[g].bytes);
    }
    return int64_t(freed);
}

std::optional<uint32_t> ScanIndex::nodeAtPath(std::string_view path) const {
    if (count_ < 1) return std::nullopt;
    std::string_view root = rootPath_;
    if (!root.empty() && root.back() == '/') root.remove_suffix(1);
    if (path == root) return 0;
    if (path.size() <= root.size() || path.substr(0, root.size()) != root || path[root.size()] != '/')
        return std::nullopt;
    std::string_view rest = path.substr(root.size());
    uint32_t node = 0;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty()) continue;
        // Names are compared as bytes; a component holding U+FFFD may stand
        // for a stored name whose ill-formed bytes were repaired.
        const bool repaired = component.find(replacement) != std::string_view::npos;
        uint32_t match = none;
        int64_t chain = 0;
        for (uint32_t child = firstChild_[node]; child < count_ && chain < count_;
             child = nextSibling_[child], ++chain) {
            if (nameBytes(child) == component || (repaired && name(child) == component)) {
                match = child;
                break;
            }
        }
        if (match == none) return std::nullopt;
        node = match;
    }
    return node;
}

std::optional<uint32_t> ScanIndex::nodeAtEitherPath(std::string_view path) const {
    if (auto found = nodeAtPath(path)) return found;
    if (auto found = nodeAtPath(firmlinks_.dataPath(path))) return found;
    return nodeAtPath(firmlinks_.displayPath(path));
}

}  // namespace varnel
