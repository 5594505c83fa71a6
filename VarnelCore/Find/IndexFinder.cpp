#include "VarnelCore/Find/IndexFinder.h"

// Name search and the largest files read the columns and the renamed table
// only; the folded-name cache is the one thing written, under
// foldedNamesLock_.
//
// Name matching: query bytes are folded text (lower case, no diacritics) and
// are compared as they are; name bytes are compared lowered (A-Z only), or in
// their folded form when they hold any byte >= 0x80.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VarnelCore/Platform/Text.h"
#include "VarnelCore/Kinds/TypeTable.h"

namespace varnel {
namespace {

// The blob scan looks at its cancellation once per this many bytes.
constexpr int64_t cancellationStride = int64_t(1) << 24;
// 2001-01-01 00:00 UTC in Unix seconds: the index's dates count from here.
constexpr int64_t referenceDate = 978307200;

inline uint8_t lowered(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? uint8_t(byte + ('a' - 'A')) : byte; }

// The n bytes at `name`, each lowered, equal `query`.
inline bool equalLowered(const uint8_t* name, const uint8_t* query, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (lowered(name[i]) != query[i]) return false;
    return true;
}

// Bit sets over node ids: count / 64 + 1 words, node i is bit i % 64 of word i / 64.
std::vector<uint64_t> makeBits(int64_t count) { return std::vector<uint64_t>(size_t(count / 64 + 1), 0); }
inline void setBit(std::vector<uint64_t>& bits, uint32_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
inline void clearBit(std::vector<uint64_t>& bits, uint32_t i) { bits[i >> 6] &= ~(uint64_t(1) << (i & 63)); }
inline bool testBit(const std::vector<uint64_t>& bits, uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

// Calls `visit(i)` for every set bit in ascending order.
template <typename Visit>
void forEachBit(const std::vector<uint64_t>& bits, int64_t count, Visit visit) {
    for (size_t word = 0; word < bits.size(); ++word) {
        uint64_t value = bits[word];
        while (value != 0) {
            const uint32_t i = uint32_t(word * 64 + size_t(__builtin_ctzll(value)));
            value &= value - 1;
            if (i < count) visit(i);
        }
    }
}

// Substring matches of `query` in the names blob, each credited to the node
// whose name holds it whole. Names must lie in node order (offsets never
// decrease), so the owner of a position is found by walking forward.
class BlobScan {
public:
    BlobScan(const uint8_t* blob, int64_t length, const uint32_t* offsets, const uint16_t* lengths, int64_t count,
             std::string_view query, std::vector<uint64_t>& bits)
        : blob_(blob), length_(length), offsets_(offsets), lengths_(lengths), count_(count),
          query_(reinterpret_cast<const uint8_t*>(query.data())), n_(int64_t(query.size())), bits_(bits) {}

    void run(const SearchCancellation* cancellation) {
        if (length_ < n_) return;
        const int64_t last = length_ - n_;  // the last start position
        const uint8_t first = query_[0];
        const uint8_t final = query_[n_ - 1];
        // A lower-case letter also matches its upper case: or-ing 0x20 into
        // the blob byte makes both equal to it. Other query bytes match only
        // themselves (an upper-case query byte never matches a lowered name
        // byte, and the full comparison rejects it).
        const uint8_t firstCase = first >= 'a' && first <= 'z' ? 0x20 : 0;
        const uint8_t finalCase = final >= 'a' && final <= 'z' ? 0x20 : 0;

        int64_t i = 0;
        int64_t nextCheck = 0;
        while (i <= last) {
            if (i >= nextCheck) {
                if (cancellation != nullptr && cancellation->isCancelled()) return;
                nextCheck = (i / cancellationStride + 1) * cancellationStride;
            }
            const int64_t stop = std::min(last + 1, nextCheck);
#if defined(__SSE2__)
            const __m128i firstWanted = _mm_set1_epi8(char(first));
            const __m128i finalWanted = _mm_set1_epi8(char(final));
            const __m128i firstFold = _mm_set1_epi8(char(firstCase));
            const __m128i finalFold = _mm_set1_epi8(char(finalCase));
            // Whole blocks of 16 start positions: the candidates are those
            // whose first and last bytes both fit the query.
            while (i + 16 <= stop) {
                const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blob_ + i));
                const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blob_ + i + n_ - 1));
                const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstFold), firstWanted),
                                                   _mm_cmpeq_epi8(_mm_or_si128(tail, finalFold), finalWanted));
                unsigned mask = unsigned(_mm_movemask_epi8(both));
                const int64_t block = i;
                i += 16;
                while (mask != 0) {
                    const int64_t p = block + __builtin_ctz(mask);
                    mask &= mask - 1;
                    if (!equalLowered(blob_ + p, query_, size_t(n_))) continue;
                    const int64_t resume = matched(p);
                    if (resume > p + 1) {  // the rest of this name can add nothing
                        i = std::max(i, resume);
                        if (resume >= block + 16) break;
                        mask &= ~0u << unsigned(resume - block);
                    }
                }
            }
#endif
            while (i < stop) {
                const uint8_t head = blob_[i];
                if ((head | firstCase) == first && (blob_[i + n_ - 1] | finalCase) == final &&
                    equalLowered(blob_ + i, query_, size_t(n_))) {
                    i = std::max(i + 1, matched(i));
                } else {
                    ++i;
                }
            }
        }
    }

private:
    // Credits the match at `p` and returns the first position owned by
    // another node: every later start in the same name either lies in a node
    // already found or runs past the name's end.
    int64_t matched(int64_t p) {
        while (owner_ + 1 < count_ && offsets_[owner_ + 1] <= p) ++owner_;
        const int64_t end = int64_t(offsets_[owner_]) + lengths_[owner_];
        if (owner_ != 0 && end >= p + n_) setBit(bits_, uint32_t(owner_));
        return owner_ + 1 < count_ ? int64_t(offsets_[owner_ + 1]) : length_;
    }

    const uint8_t* blob_;
    int64_t length_;
    const uint32_t* offsets_;
    const uint16_t* lengths_;
    int64_t count_;
    const uint8_t* query_;
    int64_t n_;
    std::vector<uint64_t>& bits_;
    int64_t owner_ = 0;
};

// Whole seconds since the reference date, clamped to the index's 32-bit
// range. Worked in integers: a double of nanoseconds loses the last second
// near 2^32, and a double out of an integer's range must not be converted.
uint32_t cutoffSeconds(std::chrono::system_clock::time_point date) {
    const int64_t seconds =
        std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count() - referenceDate;
    return uint32_t(std::clamp<int64_t>(seconds, 0, 0xFFFFFFFF));
}

// The cache of folded names: every node from 1 on whose name holds a byte >=
// 0x80, in node order. Names must lie in node order, so one forward pass
// over the blob finds the high bytes instead of a test of every name.
std::vector<IndexFinder::FoldedName> foldNonASCIINames(const uint8_t* blob, int64_t length, const uint32_t* offsets,
                                                     const uint16_t* lengths, int64_t count) {
    // The first high byte at or after `from`, or `length`.
    const auto highByteFrom = [blob, length](int64_t from) {
        int64_t at = from;
        for (; at + 8 <= length; at += 8) {
            uint64_t word;
            std::memcpy(&word, blob + at, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
        }
        for (; at < length; ++at)
            if (blob[at] >= 0x80) return at;
        return length;
    };
    std::vector<IndexFinder::FoldedName> folded;
    // The first high byte at or after the offsets seen so far; offsets never
    // decrease, so it is searched for again only once a name starts past it.
    int64_t high = -1;
    for (int64_t i = 1; i < count; ++i) {
        const int64_t start = offsets[i];
        if (high < start) high = highByteFrom(start);
        if (high < start + lengths[i])
            folded.push_back({uint32_t(i), Text::folded(std::string_view(
                                               reinterpret_cast<const char*>(blob) + start, lengths[i]))});
    }
    return folded;
}

}  // namespace

IndexFinder::IndexFinder(const ScanIndex& index)
    : index_(index),
      count_(index.count()),
      parent_(index.parent().data()),
      firstChild_(index.firstChild().data()),
      nextSibling_(index.nextSibling().data()),
      nameOffset_(index.nameOffsets()),
      nameLength_(index.nameLengths()),
      names_(index.names()),
      namesLength_(index.namesLength()),
      flags_(index.flags().data()),
      category_(index.category().data()),
      dominant_(index.dominant().data()),
      modified_(index.modified().data()),
      totalSize_(index.totalSize().data()),
      renamed_(index.renamed()) {}

bool IndexFinder::isASCII(std::string_view bytes) {
    const char* at = bytes.data();
    size_t left = bytes.size();
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; left > 0; ++at, --left)
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    return true;
}

bool IndexFinder::contains(std::string_view name, std::string_view query, bool suffix) {
    const size_t n = query.size();
    if (name.size() < n) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto* wanted = reinterpret_cast<const uint8_t*>(query.data());
    if (suffix) return equalLowered(bytes + (name.size() - n), wanted, n);
    if (n == 0) return true;
    for (size_t p = 0; p + n <= name.size(); ++p)
        if (lowered(bytes[p]) == wanted[0] && equalLowered(bytes + p, wanted, n)) return true;
    return false;
}

bool IndexFinder::matches(std::string_view name, std::string_view query, bool suffix) {
    if (isASCII(name)) return contains(name, query, suffix);
    return contains(Text::folded(name), query, suffix);
}

std::vector<uint64_t> IndexFinder::nameHits(std::string_view query, bool suffix,
                                          const SearchCancellation* cancellation) const {
    std::vector<uint64_t> bits = makeBits(count_);
    const auto blobName = [this](int64_t i) {
        if (names_ == nullptr) return std::string_view();
        return std::string_view(reinterpret_cast<const char*>(names_) + nameOffset_[i], nameLength_[i]);
    };

    bool inOrder = true;
    for (int64_t i = 1; i < count_ && inOrder; ++i) inOrder = nameOffset_[i - 1] <= nameOffset_[i];

    if (!suffix && inOrder) {
        if (names_ != nullptr)
            BlobScan(names_, namesLength_, nameOffset_, nameLength_, count_, query, bits).run(cancellation);
        // The raw scan matched non-ASCII names only byte for byte; their
        // folded forms are tested here, from the cache.
        const std::vector<FoldedName>* cache;
        {
            std::lock_guard<std::mutex> lock(foldedNamesLock_);
            if (!foldedNames_) foldedNames_ = foldNonASCIINames(names_, namesLength_, nameOffset_, nameLength_, count_);
            // Once built the cache never changes, so it is read unlocked.
            cache = &*foldedNames_;
        }
        for (const FoldedName& entry : *cache)
            if (entry.folded.size() >= query.size() && contains(entry.folded, query, false)) setBit(bits, entry.node);
    } else {
        // Folding keeps a final run of ASCII bytes as it is, lowered: ASCII
        // characters are starters that no character composes with and
        // nothing follows them. So when a suffix query is ASCII and the
        // name's last bytes are too, the raw bytes decide without folding.
        const bool asciiSuffix = suffix && isASCII(query);
        for (int64_t i = 1; i < count_; ++i) {
            const std::string_view name = blobName(i);
            bool hit;
            if (asciiSuffix && name.size() >= query.size() && isASCII(name.substr(name.size() - query.size())))
                hit = contains(name, query, true);
            else if (isASCII(name))
                hit = contains(name, query, suffix);
            else
                hit = contains(Text::folded(name), query, suffix);
            if (hit) setBit(bits, uint32_t(i));
        }
    }

    // Both scans read the names as the file holds them; renamed nodes are
    // judged by their new names alone.
    for (const auto& [node, name] : renamed_) {
        if (node >= count_) continue;
        clearBit(bits, node);
        if (matches(name, query, suffix)) setBit(bits, node);
    }
    return bits;
}

SearchResults IndexFinder::search(std::string_view text, const SearchFilters& filters, int64_t limit,
                                const SearchCancellation* cancellation) const {
    const std::string trimmedText = Text::trimmed(text);
    std::string_view pattern = trimmedText;
    if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.') pattern.remove_prefix(1);
    // ".mov" is a suffix query; ".tar.gz" and a lone "." are substrings.
    const bool suffix =
        pattern.size() > 1 && pattern[0] == '.' && pattern.substr(1).find('.') == std::string_view::npos;
    const std::string query = Text::folded(pattern);
    if (query.empty() && filters.isEmpty()) return {};

    const std::optional<uint32_t> cutoff =
        filters.modifiedBefore ? std::optional<uint32_t>(cutoffSeconds(*filters.modifiedBefore)) : std::nullopt;
    const std::optional<uint8_t> kindRaw =
        filters.kind ? std::optional<uint8_t>(uint8_t(*filters.kind)) : std::nullopt;

    const auto passes = [&](uint32_t i) {
        const uint8_t type = flags_[i] & NodeFlags::typeMask;
        if (filters.type == SearchFilters::ItemType::files && type != NodeFlags::file) return false;
        if (filters.type == SearchFilters::ItemType::folders && type != NodeFlags::folder) return false;
        if (filters.minimumSize && totalSize_[i] < *filters.minimumSize) return false;
        if (cutoff && !(modified_[i] > 0 && modified_[i] < *cutoff)) return false;
        if (kindRaw) {
            const uint8_t kind = type == NodeFlags::folder ? dominant_[i] : category_[i];
            if (kind >= kindCount || kind != *kindRaw) return false;
        }
        return true;
    };

    std::vector<uint64_t> kept = makeBits(count_);
    std::vector<uint32_t> keptNodes;
    if (!query.empty()) {
        const std::vector<uint64_t> hits = nameHits(query, suffix, cancellation);
        forEachBit(hits, count_, [&](uint32_t i) {
            if (i != 0 && passes(i)) keptNodes.push_back(i);
        });
    } else {
        for (int64_t i = 1; i < count_; ++i)
            if (passes(uint32_t(i))) keptNodes.push_back(uint32_t(i));
    }
    for (uint32_t i : keptNodes) setBit(kept, i);

    // Topmost reduction: a kept node is dropped when it or an ancestor is
    // removed, or an ancestor is kept itself. Verdicts on ancestors ("this
    // node and everything above it is neither kept nor removed") are
    // remembered, so each node is climbed through at most once.
    std::vector<uint64_t> known = makeBits(count_);
    std::vector<uint64_t> clear = makeBits(count_);
    std::vector<uint32_t> climbed;
    std::vector<uint32_t> survivors;
    for (uint32_t i : keptNodes) {
        if ((flags_[i] & NodeFlags::removed) != 0) continue;
        climbed.clear();
        bool open = true;
        int64_t steps = 0;
        for (uint32_t at = parent_[i]; at < count_; at = parent_[at]) {
            if (testBit(known, at)) {
                open = testBit(clear, at);
                break;
            }
            if ((flags_[at] & NodeFlags::removed) != 0 || testBit(kept, at) || ++steps > count_) {
                open = false;
                setBit(known, at);
                break;
            }
            climbed.push_back(at);
        }
        for (uint32_t at : climbed) {
            setBit(known, at);
            if (open) setBit(clear, at);
        }
        if (open) survivors.push_back(i);
    }

    SearchResults results;
    for (uint32_t i : survivors) results.total += totalSize_[i];
    // Largest total first, equal totals by lower id: a total order, so only
    // the first `limit` need sorting.
    const auto larger = [this](uint32_t a, uint32_t b) {
        return totalSize_[a] > totalSize_[b] || (totalSize_[a] == totalSize_[b] && a < b);
    };
    const size_t shown = size_t(std::min<int64_t>(std::max<int64_t>(limit, 0), int64_t(survivors.size())));
    if (shown < survivors.size()) {
        if (shown > 0) {
            std::nth_element(survivors.begin(), survivors.begin() + ptrdiff_t(shown - 1), survivors.end(), larger);
            std::sort(survivors.begin(), survivors.begin() + ptrdiff_t(shown), larger);
        }
        survivors.resize(shown);
        results.truncated = true;
    } else {
        std::sort(survivors.begin(), survivors.end(), larger);
        results.truncated = cancellation != nullptr && cancellation->isCancelled();
    }
    results.nodes = std::move(survivors);
    return results;
}

std::vector<uint32_t> IndexFinder::largestFiles(int64_t limit, std::optional<Kind> kind) const {
    if (limit <= 0) return {};

    // Packages by the raw bytes of their extension, for this call.
    std::unordered_map<std::string_view, bool> packageByExtension;
    const auto isPackage = [&](uint32_t folder) {
        const std::string_view name = index_.nameBytes(folder);
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
        const std::string_view extension = name.substr(dot + 1);
        auto found = packageByExtension.find(extension);
        if (found == packageByExtension.end()) {
            const bool package = (TypeTable::classes(Text::lowercased(extension)) & TypeTable::package) != 0;
            found = packageByExtension.emplace(extension, package).first;
        }
        return found->second;
    };

    // The best `limit` candidates by size, equal sizes in visiting order: a
    // heap whose top is the pair to drop first (smallest, then latest).
    struct Candidate {
        int64_t size;
        uint64_t order;
        uint32_t node;
    };
    const auto better = [](const Candidate& a, const Candidate& b) {
        return a.size > b.size || (a.size == b.size && a.order < b.order);
    };
    std::priority_queue<Candidate, std::vector<Candidate>, decltype(better)> top(better);
    uint64_t visited = 0;
    const auto offer = [&](uint32_t node) {
        if (kind && (dominant_[node] >= kindCount || dominant_[node] != uint8_t(*kind))) return;
        const int64_t size = totalSize_[node];
        if (int64_t(top.size()) >= limit && top.top().size >= size) return;
        top.push({size, visited++, node});
        if (int64_t(top.size()) > limit) top.pop();
    };

    // Removed nodes are off the child chains, so neither they nor anything
    // below them is reached. Steps are bounded in case of a damaged chain.
    std::vector<uint32_t> folders{0};
    int64_t steps = 0;
    while (!folders.empty()) {
        const uint32_t folder = folders.back();
        folders.pop_back();
        for (uint32_t child = firstChild_[folder]; child < count_ && steps <= count_;
             child = nextSibling_[child], ++steps) {
            const uint8_t type = flags_[child] & NodeFlags::typeMask;
            if (type == NodeFlags::file) {
                offer(child);
            } else if (type == NodeFlags::folder) {
                if (isPackage(child))
                    offer(child);
                else
                    folders.push_back(child);
            }
        }
    }

    std::vector<uint32_t> result(top.size());
    for (size_t i = result.size(); i-- > 0;) {
        result[i] = top.top().node;
        top.pop();
    }
    return result;
}

}  // namespace varnel
