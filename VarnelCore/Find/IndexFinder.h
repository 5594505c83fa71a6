#pragma once
// Name search and the largest files over one scan index.
//
// Threading: any number of threads may use one finder at once, as long as
// its index is no longer edited. It only reads the index; the folded-name
// cache is the one thing it writes, under its own lock, built by the first
// search that needs it and kept for the finder's life (it describes the names
// blob, which never changes). The index must outlive the finder.

#include <cstdint>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VarnelCore/Find/Search.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

class IndexFinder {
public:
    explicit IndexFinder(const ScanIndex& index);
    IndexFinder(const IndexFinder&) = delete;
    IndexFinder& operator=(const IndexFinder&) = delete;

    const ScanIndex& index() const { return index_; }

    // Items whose name contains (or ends with) `text`, narrowed by `filters`,
    // topmost only, largest first; at most `limit` (>= 0) of them.
    SearchResults search(std::string_view text, const SearchFilters& filters, int64_t limit,
                         const SearchCancellation* cancellation = nullptr) const;
    // The largest files (packages count as one file), largest first.
    std::vector<uint32_t> largestFiles(int64_t limit, std::optional<Kind> kind = std::nullopt) const;

    // Byte matching of name search over raw name bytes.
    static bool isASCII(std::string_view bytes);
    static bool contains(std::string_view name, std::string_view query, bool suffix);
    static bool matches(std::string_view name, std::string_view query, bool suffix);

    // One name of the names blob with a byte >= 0x80, folded.
    struct FoldedName {
        uint32_t node = 0;
        std::string folded;
    };

private:
    std::vector<uint64_t> nameHits(std::string_view query, bool suffix, const SearchCancellation* cancellation) const;

    const ScanIndex& index_;
    // The index's columns, read in place.
    const int64_t count_;
    const uint32_t* parent_;
    const uint32_t* firstChild_;
    const uint32_t* nextSibling_;
    const uint32_t* nameOffset_;
    const uint16_t* nameLength_;
    const uint8_t* names_;
    const int64_t namesLength_;
    const uint8_t* flags_;
    const uint8_t* category_;
    const uint8_t* dominant_;
    const uint32_t* modified_;
    const int64_t* totalSize_;
    const std::map<uint32_t, std::string>& renamed_;

    mutable std::mutex foldedNamesLock_;
    mutable std::optional<std::vector<FoldedName>> foldedNames_;
};

}  // namespace varnel
