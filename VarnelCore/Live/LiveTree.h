#pragma once
// The partial tree of a running scan, grown by the walker threads folder by
// folder, from which the application draws its map (through snapshots) and
// its outline (through rows) while the scan runs.
//
// The tree is coarse: it keeps every folder the walk enters, every regular
// file of at least 1 MiB on its own, and everything else of a folder as six
// per-kind totals. A folder counts its whole subtree only once every folder
// below it has been recorded (it is finished); until then it stands for the
// sum of its finished parts.
//
// Live ids (32 bits, a space apart from index node ids):
//   0x00000000 ... 0x3FFFFFFF  folder rows; the scan root is 0
//   0x40000000 | index         a big file (fileBit set)
//   0x80000000 ... 0xBFFFFFFF  a folder handed to the walker after the folder
//                              rows ran out: not kept, folded into its nearest
//                              kept ancestor when recorded
//   0xFFFFFFFF                 no folder (the root's parent)
// Snapshots also use the map-only ids of MapNode.
//
// Threading: one LiveTree is shared by the application, the walker threads
// and the scan driver. Every public member function takes the tree's mutex
// for its whole run: walker threads call `record` once per folder read (from
// any thread, concurrently), the driver calls `freeze` once after every walker
// thread has ended, and the application calls `rows`, `rootBytes`,
// `isFinished` and `snapshot` from any thread. Snapshots are built while the
// mutex is held and then shared with nothing. No operation calls out of the
// tree or takes another lock while holding the mutex. `rootName`,
// `rootDisplayPath`, `used` and `macOSBytes` never change and are read
// without the mutex. LiveStorage and LiveState are plain values with no
// locking of their own.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VarnelCore/Live/LiveColumn.h"
#include "VarnelCore/Walk/LiveReport.h"
#include "VarnelCore/Live/LiveSnapshot.h"
#include "VarnelCore/Map/MapTree.h"

namespace varnel {

enum class LiveStatus : uint8_t {
    waiting,   // a child folder not read yet
    scanning,  // read, subtree not finished
    done,      // a finished folder or a big file
};

// One line of the outline of a live folder; compared member by member so the
// outline can skip unchanged rows.
struct LiveRow {
    uint32_t node = 0;            // live id
    std::string name;
    std::optional<int64_t> bytes;  // absent for a waiting folder
    bool isFolder = false;
    LiveStatus status = LiveStatus::waiting;
    MapSlot slot = MapSlot::other;
    bool operator==(const LiveRow&) const = default;
};

// Parallel columns that only grow, one folder row per folder id and one file
// row per big file; no object per node. Columns never move what they hold, so
// growing costs no copies.
struct LiveStorage {
    static constexpr uint32_t fileBit = 0x40000000;
    static constexpr uint32_t noFolder = 0xFFFFFFFF;
    static constexpr int64_t blockSize = 4096;  // unit of kindBlocks

    // How far the columns may grow. Past a limit the storage stops adding
    // rows and stays correct: child folders that find no room get folded ids
    // (0x80000000 up) whose reports go into their nearest kept ancestor's own
    // bytes, and big files that find no room count as their folder's own
    // bytes. Only when the folded ids run out too are folders lost: they get
    // ids with fileBit set, which `record` ignores, and their ancestors
    // finish without them. Tests lower the limits to reach them.
    struct Limits {
        uint32_t folders = 0x40000000;   // folder rows, the root included: ids stay below fileBit
        uint32_t files = 0x3FFFFFFF;     // file rows: an index never touches fileBit
        uint64_t names = 0x100000000;    // name bytes: offsets fit in 32 bits
        uint32_t folded = 0x40000000;    // folded ids handed out, from 0x80000000
    };

    // Folder columns (one row per folder id; kindBlocks six per folder).
    LiveColumn<uint32_t> parent;      // noFolder for the root
    LiveColumn<uint32_t> nameStart;   // into `names`
    LiveColumn<uint16_t> nameLength;  // the root has none
    // Unfinished: the folder's own bytes (big files plus kindBytes, plus the
    // reports folded into it). Finished: the bytes of its whole subtree.
    LiveColumn<int64_t> total;
    // Unfinished: bytes of the finished subtrees below it, that is the sum of
    // size() over its child folders. Finished: equal to total.
    LiveColumn<int64_t> shown;
    // 1 until recorded; then the child folders (and folded descendants) not
    // yet finished or recorded. The folder finishes when it reaches 0.
    LiveColumn<int32_t> remaining;
    LiveColumn<uint8_t> finished;  // the folder and its whole subtree are recorded
    LiveColumn<uint8_t> read;      // the folder itself is recorded
    // At id × kindCount + kind, in 4 KiB units, wrapping modulo 2^32 (they only choose
    // colours): the folder's own entries until it finishes, its subtree after.
    LiveColumn<uint32_t> kindBlocks;
    LiveColumn<uint32_t> firstFolder;  // child folder ids are consecutive
    LiveColumn<uint32_t> folderCount;
    LiveColumn<uint32_t> firstFile;    // big file indexes are consecutive
    LiveColumn<uint32_t> fileCount;
    LiveColumn<uint32_t> childStart;   // once finished: its sorted child list in `children`
    LiveColumn<uint32_t> childCount;
    LiveColumn<uint32_t> children;     // sorted child lists of all finished folders

    // File columns.
    LiveColumn<uint32_t> fileParent;
    LiveColumn<uint32_t> fileNameStart;
    LiveColumn<uint16_t> fileNameLength;
    LiveColumn<int64_t> fileBytes;
    LiveColumn<uint8_t> fileKind;  // Kind raw value

    LiveColumn<uint8_t> names;  // all name bytes, report by report

    LiveStorage() : LiveStorage(Limits{}) {}
    explicit LiveStorage(Limits limits);

    // Adds the report of folder `folder` and returns the id of its first child
    // folder; the others follow consecutively. Called at most once per id
    // handed out (the root's is 0). Ids never handed out, ids with fileBit
    // set and a second record of a kept folder change nothing. May finish the
    // folder and any number of its ancestors.
    uint32_t record(uint32_t folder, const LiveReport& report);

    // A file's bytes; a finished folder's total; an unfinished folder's shown.
    int64_t size(uint32_t id) const;
    // A file's kind; a folder's dominant kind by kindBlocks, ties to the lower.
    MapSlot slot(uint32_t id) const;
    // UTF-8, ill-formed bytes repaired; empty for the root.
    std::string name(uint32_t id) const;
    // The outline rows of a folder that has been read; empty for any other id.
    std::vector<LiveRow> rows(uint32_t folder) const;
    // The children a map may show, largest first: a finished folder's stored
    // list; an unfinished folder's child folders with bytes (its files and own
    // entries wait until it finishes).
    std::vector<uint32_t> visibleChildren(uint32_t id) const;

    uint32_t folderRows() const { return uint32_t(parent.size()); }
    uint32_t fileRows() const { return uint32_t(fileParent.size()); }
    bool isFolderRow(uint32_t id) const { return id < folderRows(); }
    bool isFileRow(uint32_t id) const { return (id & 0xC0000000) == fileBit && (id & ~fileBit) < fileRows(); }

private:
    static constexpr uint32_t foldedBase = 0x80000000;

    Limits limits_;
    // Folded ids are handed out in ascending runs, one run per report that
    // found no room for its child folders: run i starts at foldedFirst_[i]
    // and folds into the kept folder foldedInto_[i].
    std::vector<uint32_t> foldedFirst_;
    std::vector<uint32_t> foldedInto_;
    uint32_t nextFolded_ = foldedBase;
    std::vector<std::pair<int64_t, uint32_t>> sortScratch_;

    void appendFolder(uint32_t parentId, uint32_t start, uint16_t length);
    // Ids for `count` child folders that get no rows, folded into `into`;
    // nullopt when the folded ids have run out.
    std::optional<uint32_t> handOutFolded(size_t count, uint32_t into);
    uint32_t recordFolded(uint32_t id, const LiveReport& report);
    void addBlocks(uint32_t folder, uint8_t kind, int64_t bytes);
    void finish(uint32_t folder);
};

class LiveTree;

// Everything the tree's mutex guards.
struct LiveState {
    struct Request {
        uint32_t folder = 0;
        double smallestShare = 0;
        double nestingShare = 0;
    };

    LiveStorage storage;
    std::optional<LiveSnapshot> frozen;  // set once, by the freeze
    Request last;                        // the latest snapshot asked for

    LiveState() = default;
    explicit LiveState(LiveStorage::Limits limits) : storage(limits) {}

    // An excerpt of `folder` for a map: an item is shown when its bytes reach
    // smallestShare of the folder's bytes, a shown folder is opened when its
    // bytes reach nestingShare of them. Only the root's snapshot carries the
    // extras. An id that is no folder row gives the root's snapshot; shares
    // that are not finite count as 0.
    LiveSnapshot snapshot(uint32_t folder, double smallestShare, double nestingShare, const LiveTree& tree) const;
};

class LiveTree final : public LiveRecorder {
public:
    static constexpr uint32_t fileBit = LiveStorage::fileBit;

    const std::string rootName;         // the title shown for the root
    const std::string rootDisplayPath;  // the root's path as the user sees it
    const int64_t used;                 // used bytes of the volume
    const int64_t macOSBytes;           // system volume and container siblings; 0 when not applicable

    LiveTree(std::string rootName, std::string rootDisplayPath, int64_t used, int64_t macOSBytes,
             LiveStorage::Limits limits = {});

    // Walker threads: see LiveStorage::record. After the freeze, ignored.
    uint32_t record(uint32_t folder, const LiveReport& report) override;
    // The driver, once the walk has ended (also a cancelled or failed one):
    // keeps a snapshot of the last request (the root with shares 0 when none
    // came) and drops the columns. Later calls change nothing.
    void freeze() override;

    // Empty once frozen.
    std::vector<LiveRow> rows(uint32_t folder) const;
    // Bytes found so far under the root; 0 once frozen.
    int64_t rootBytes() const;
    // True once the root is finished or the tree frozen.
    bool isFinished() const;
    // Once frozen, the frozen snapshot whatever the arguments; otherwise
    // remembers the request and builds it. A map of w × h points with minimum
    // tile side s passes 4 / (w × h) and s² / (w × h).
    LiveSnapshot snapshot(uint32_t folder, double smallestShare, double nestingShare);

private:
    mutable std::mutex mutex_;
    LiveState state_;
    LiveStorage::Limits limits_;
};

}  // namespace varnel
