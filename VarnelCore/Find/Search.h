#pragma once
// The values of name search (IndexFinder::search): what
// narrows a search, what it returns, and how another thread stops it.
//
// Threading: SearchFilters and SearchResults are plain values. One
// SearchCancellation is shared by a running search and whoever may cancel
// it; cancel() and isCancelled() may be called from any thread at any time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

struct SearchFilters {
    // The order of the cases is the order the application offers them in.
    enum class ItemType : uint8_t { any, files, folders };

    // Folders by their dominant kind, every other item by its own category.
    std::optional<Kind> kind;
    // Bytes; compared with the subtree total.
    std::optional<int64_t> minimumSize;
    // Only items with a known modification time strictly before this. The
    // index keeps whole seconds since 2001-01-01 00:00 UTC in 32 bits, so
    // dates before the reference date match nothing and dates from 2^32
    // seconds after it on act as that last second.
    std::optional<std::chrono::system_clock::time_point> modifiedBefore;
    // `files` keeps type file only, `folders` type folder only; `any` keeps
    // symbolic links and other types too.
    ItemType type = ItemType::any;

    bool isEmpty() const { return !kind && !minimumSize && !modifiedBefore && type == ItemType::any; }
    bool operator==(const SearchFilters&) const = default;
};

struct SearchResults {
    // At most `limit` hits, largest subtree total first, equal totals by
    // lower node id first.
    std::vector<uint32_t> nodes;
    // Bytes: the subtree totals of every hit, also those beyond the limit.
    int64_t total = 0;
    // More hits than the limit, or the search was cancelled.
    bool truncated = false;

    bool operator==(const SearchResults&) const = default;
};

// Made for one search; once cancelled it stays cancelled. The search polls it
// only in its blob scan (once per 16 MiB of names) and at the end.
class SearchCancellation {
public:
    SearchCancellation() = default;
    SearchCancellation(const SearchCancellation&) = delete;
    SearchCancellation& operator=(const SearchCancellation&) = delete;

    void cancel() { flag_.store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace varnel
