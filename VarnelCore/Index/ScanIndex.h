#pragma once
// The read model of one finished scan: the index file mapped private and
// writable, its node columns read in place.
//
// Threading: once published, any number of threads read an index at once
// without locks. The mutators (remove, rename, insertInOrder, adjust, detach)
// run only before the index is handed out, on one thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VarnelCore/Index/IndexEdit.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Index/IndexRecords.h"
#include "VarnelCore/Index/MappedFile.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Paths/Firmlinks.h"

namespace varnel {

// A read-only view of one column of a mapped index. Holds the mapping, so a
// column handed out stays valid after its index is gone. Indexes are
// 0 ..< count(); others are the caller's fault.
template <typename T>
class IndexColumn {
public:
    IndexColumn() = default;
    IndexColumn(std::shared_ptr<MappedFile> file, const T* base, int64_t count)
        : file_(std::move(file)), base_(base), count_(count) {}
    T operator[](int64_t i) const { return base_[i]; }
    int64_t count() const { return count_; }
    const T* data() const { return base_; }

private:
    std::shared_ptr<MappedFile> file_;
    const T* base_ = nullptr;
    int64_t count_ = 0;
};

class ScanIndex {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    // Maps and validates the file at `path`. Throws IndexError: open (cannot
    // map), damaged (with the reason), outdated (an older format version).
    static std::shared_ptr<ScanIndex> open(const std::string& path);
    // Validates an already mapped file; `path` names it in errors.
    static std::shared_ptr<ScanIndex> open(const std::string& path, std::shared_ptr<MappedFile> file);

    ~ScanIndex();
    ScanIndex(const ScanIndex&) = delete;
    ScanIndex& operator=(const ScanIndex&) = delete;

    const std::string& url() const { return url_; }
    int64_t count() const { return count_; }
    const std::string& rootPath() const { return rootPath_; }
    const std::string& rootDisplayPath() const { return rootDisplayPath_; }
    const Firmlinks& firmlinks() const { return firmlinks_; }
    // Copied out of the file on first use; any thread.
    const std::vector<SharedGroup>& groups() const;
    const std::vector<Unreadable>& unreadable() const { return unreadable_; }
    const std::shared_ptr<MappedFile>& file() const { return file_; }

    // Whether the index file was cut short since it was mapped (by another
    // program: this one never writes an open index in place). The index
    // stays safe to read, but what it shows is no longer the scan: the
    // file's lost pages read as nodes without links, names or sizes. Any
    // thread; one fstat when not yet known.
    bool changedOnDisk() const { return file_->changedOnDisk(); }
    // Readable once any open index (any mapped file) was found changed on
    // disk; see MappedFile::changeNotifier.
    static int changeNotifier() { return MappedFile::changeNotifier(); }

    IndexColumn<uint32_t> parent() const { return {file_, parent_, count_}; }
    IndexColumn<uint32_t> firstChild() const { return {file_, firstChild_, count_}; }
    IndexColumn<uint32_t> nextSibling() const { return {file_, nextSibling_, count_}; }
    IndexColumn<uint32_t> totalCount() const { return {file_, totalCount_, count_}; }
    IndexColumn<uint32_t> modified() const { return {file_, modified_, count_}; }
    IndexColumn<uint32_t> owner() const { return {file_, owner_, count_}; }
    IndexColumn<int64_t> size() const { return {file_, size_, count_}; }
    IndexColumn<int64_t> allocated() const { return {file_, allocated_, count_}; }
    IndexColumn<int64_t> logical() const { return {file_, logical_, count_}; }
    IndexColumn<int64_t> totalSize() const { return {file_, totalSize_, count_}; }
    IndexColumn<uint8_t> flags() const { return {file_, flags_, count_}; }
    IndexColumn<uint8_t> category() const { return {file_, category_, count_}; }
    IndexColumn<uint8_t> dominant() const { return {file_, dominant_, count_}; }
    IndexColumn<uint8_t> dominantShare() const { return {file_, dominantShare_, count_}; }

    // Queries; node ids must be below count().
    std::vector<uint32_t> children(uint32_t node) const;
    std::string_view nameBytes(uint32_t node) const;
    std::string name(uint32_t node) const;  // UTF-8, ill-formed bytes repaired
    std::string path(uint32_t node) const;  // raw bytes joined with "/"
    std::string displayPath(uint32_t node) const;
    bool isPresent(uint32_t node) const;
    Kind kind(uint32_t node) const;
    Kind dominantKind(uint32_t node) const;
    double dominantShareOf(uint32_t node) const;
    int64_t logicalTotal(uint32_t node) const;
    // The same sum, given up (none) once `stop` is seen set; the flag is
    // read every 4,096 nodes, so a long sum ends soon after it is asked to.
    std::optional<int64_t> logicalTotal(uint32_t node, const std::atomic<bool>& stop) const;
    // For each node of `along` (a path from its first node down), the bytes
    // of its present subtree by kind, as kindTotals counts them.
    std::vector<std::array<int64_t, kindCount>> kindBytes(const std::vector<uint32_t>& along) const;
    // The bytes of the present subtree of `node` by kind: every node's `size`
    // under its own kind (category mod kindCount), the node itself, its folders and
    // links included, as the tree order buckets them for dominant kinds. So
    // the six add up to totalSize(node) and no part exceeds its whole: the
    // one rule for the kinds of any folder and of the whole scan (node 0),
    // whose summary stores files only. Zeros for an id out of range. Node 0
    // with nothing removed is counted on several threads from the columns.
    std::array<int64_t, kindCount> kindTotals(uint32_t node) const;

    // In-memory mutators for replaying edits before the index is shared.
    void remove(uint32_t node);
    void rename(uint32_t node, std::string_view name);
    void insertInOrder(uint32_t node, uint32_t parent);
    void adjust(uint32_t from, int64_t bytes, int64_t items);
    void detach(uint32_t node, uint32_t parent);

    // Raw name columns, for name search.
    const uint32_t* nameOffsets() const { return nameOffset_; }
    const uint16_t* nameLengths() const { return nameLength_; }
    const uint8_t* names() const { return names_; }
    int64_t namesLength() const { return namesLength_; }
    const std::map<uint32_t, std::string>& renamed() const { return renamed_; }
    // The check (IndexFormat::ArrayCheck) of the names array as the file
    // holds it, renames left aside. The array is read through the file's
    // descriptor, a large one in shares on several threads, once: an index
    // file is only ever replaced whole, never written where it lies.
    uint64_t namesCheck() const;
    // The same check of the allocated and logical columns, taken as one
    // array (they lie back to back in the file), which no edit changes.
    uint64_t sizesCheck() const;
    // The same check of the other columns no check of the file proves (any
    // value is a value), as the file holds them: modification times and
    // owners, then flags, kinds, dominant kinds and their shares, each run
    // with the zero bytes that pad it to the next array, taken as one array.
    // Edits in memory (removed flags, new dominant kinds) are left aside.
    uint64_t columnsCheck() const;

    // Rewriting: each writes a whole new index file through IndexComposer
    // (atomically, so `to` may be the file this index is mapped from) and
    // leaves this index unchanged. Names are written as nameBytes gives them,
    // renamed names included.
    //
    // The scan with `folder`'s subtree replaced by `scanned`, a fresh scan
    // whose root is that folder; the ancestors' totals, dominant kinds and
    // sibling order are recomputed. Opens and returns the written file.
    // Throws IndexError, or std::invalid_argument when `folder` is not a
    // present folder of this index.
    std::shared_ptr<ScanIndex> replacingFolder(uint32_t folder, const ScanIndex& scanned,
                                               const std::string& writingTo) const;
    // The present tree, renumbered in pre-order of the child chains; removed
    // nodes are left out. Throws IndexError.
    void save(const std::string& to) const;

private:
    ScanIndex() = default;
    // The three checks, summed together in one pass on the first call.
    struct Checks {
        uint64_t names = 0;
        uint64_t sizes = 0;
        uint64_t columns = 0;
    };
    const Checks& checks() const;

    std::string url_;
    int64_t count_ = 0;
    std::string rootPath_;
    std::string rootDisplayPath_;
    Firmlinks firmlinks_;
    MappedGroups mappedGroups_;
    mutable std::once_flag groupsCopied_;
    mutable std::vector<SharedGroup> groups_;
    mutable std::once_flag checksSummed_;
    mutable Checks checks_;
    std::vector<Unreadable> unreadable_;
    std::shared_ptr<MappedFile> file_;
    std::map<uint32_t, std::string> renamed_;

    uint32_t* parent_ = nullptr;
    uint32_t* firstChild_ = nullptr;
    uint32_t* nextSibling_ = nullptr;
    uint32_t* nameOffset_ = nullptr;
    uint16_t* nameLength_ = nullptr;
    uint8_t* names_ = nullptr;
    int64_t namesLength_ = 0;
    uint8_t* flags_ = nullptr;
    uint8_t* category_ = nullptr;
    uint8_t* dominant_ = nullptr;
    uint8_t* dominantShare_ = nullptr;
    int64_t* size_ = nullptr;
    int64_t* allocated_ = nullptr;
    int64_t* logical_ = nullptr;
    uint32_t* modified_ = nullptr;
    uint32_t* owner_ = nullptr;
    int64_t* totalSize_ = nullptr;
    uint32_t* totalCount_ = nullptr;

    // Edits
public:
    // Replays edits in order and returns how many took effect; edits that do
    // not fit the tree as it stands are skipped. Only before the index is
    // shared. Near-linear however many edits: child chains are re-sorted once
    // per touched folder at the end, the present tree is walked once.
    int64_t apply(const std::vector<IndexEdit>& edits);
    // Bytes that deleting these nodes (and what is below them) would free: a
    // hard-link or clone group frees its bytes only when all its present
    // members go. Ids out of range or not present are ignored.
    int64_t freedBytes(const std::vector<uint32_t>& deleting) const;
    // The present node whose full path is `path`, by exact name bytes.
    std::optional<uint32_t> nodeAtPath(std::string_view path) const;
    // Also tries the path's data-volume and display forms.
    std::optional<uint32_t> nodeAtEitherPath(std::string_view path) const;
    // The index file as it was mapped: journal appends made from this
    // index's node ids are refused once the file at url() is another.
    IndexIdentity identity() const;

private:
    struct Replay;
    std::vector<uint32_t> resplitGroups(Replay& replay);
    void refreshLargestKinds(const std::vector<uint32_t>& above);

public:
    // The given nodes and all their ancestors; ids not below count() are dropped.
    std::unordered_set<uint32_t> lit(const std::vector<uint32_t>& nodes) const;
};

}  // namespace varnel
