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
// and the scan driver. Walker threads call `record` once per folder read
// (from any thread, concurrently), the driver calls `freeze` once after every
// walker thread has ended, and the application calls `rows`, `rootBytes`,
// `isFinished` and `snapshot` from any thread.
//
// Recording is split so that walkers never wait on the storage. Under
// `recordMutex_` a walker only decides the ids (LiveLedger) and copies its
// report into the incoming backlog (LiveBacklog): a few dozen instructions
// and bytes, no allocation per folder. Every reading operation and the
// freeze take `mutex_` for their whole run; readers first take the incoming
// backlog (briefly under `recordMutex_`) and store it, in recording order,
// into the storage, whose own ledger makes the same decisions the walkers
// were given. So a reader sees every folder recorded before it asked,
// exactly as if each had been stored at once; it pays for storing what came
// since the last read (a snapshot every 0.75 s stores 0.75 s of the walk).
// Lock order: `mutex_`, then `recordMutex_`; walkers take only the latter.
// Snapshots are built while `mutex_` is held and then shared with nothing.
// No operation calls out of the tree while holding a lock. `rootName`,
// `rootDisplayPath`, `used` and `macOSBytes` never change and are read
// without a lock. LiveStorage and LiveState are plain values with no locking
// of their own.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Live/LiveBacklog.h"
#include "VarnelCore/Live/LiveColumn.h"
#include "VarnelCore/Live/LiveLedger.h"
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

    // How far the columns may grow (LiveLedger.h).
    using Limits = LiveLimits;

    // Folder columns (one row per folder id; kindBlocks six per folder).
    LiveColumn<uint32_t> parent;      // noFolder for the root
    LiveColumn<uint32_t> nameStart;   // into `names`
    LiveColumn<uint16_t> nameLength;  // the root has none
    // Unfinished: the folder's own bytes (big files plus kindBytes, plus the
    // reports folded into it). Finished: the bytes of its whole subtree. A
    // file with several names counts once over all of them (see Shared).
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
    // set and a second record of a folder change nothing. May finish the
    // folder and any number of its ancestors.
    uint32_t record(uint32_t folder, const LiveReportView& report);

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
    static constexpr uint32_t noFile = LiveReport::Link::noFile;

    // A file with several names, by file id: its bytes are shared out as the
    // index builder shares them, bytes / links to each name and the remainder
    // to the name with the lowest walk id seen (the lowest node id to come).
    struct Shared {
        int64_t bytes = 0;
        uint32_t links = 0;
        uint32_t seen = 0;
        uint64_t lowest = 0;      // walk id of the name holding the remainder
        uint32_t restFolder = 0;  // the folder whose own bytes hold it
        uint32_t restFile = 0;    // that name's file row, or noFile
    };

    LiveLedger ledger_;  // decides the ids, in recording order
    std::vector<std::pair<int64_t, uint32_t>> sortScratch_;
    std::vector<int64_t> fileScratch_;  // bytes of the big files of the report being stored
    std::unordered_map<uint64_t, Shared> shared_;

    void appendFolder(uint32_t parentId, uint32_t start, uint16_t length);
    void addBlocks(uint32_t folder, uint8_t kind, int64_t bytes);
    void finish(uint32_t folder);
    // The bytes of one name of a file with several names, stored into `folder`
    // (as file row `fileRow`, or noFile).
    int64_t share(const LiveReport::Link& link, uint32_t folder, uint32_t fileRow);
    // Changes the own bytes of `folder` (and of its file row `fileRow`, or
    // noFile) by `delta`, and every size that includes them.
    void adjustOwn(uint32_t folder, uint32_t fileRow, int64_t delta);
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
    std::optional<LiveSnapshot> frozen;  // set once, at the first request after the freeze
    Request last;                        // the latest snapshot asked for
    bool closed = false;                 // frozen: the walk has ended, records are refused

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

    // Walker threads: see LiveStorage::record. Stores nothing yet (see the
    // threading rule above); the id returned is final. After the freeze,
    // ignored.
    uint32_t record(uint32_t folder, const LiveReport& report) override;
    // The driver, once the walk has ended (also a cancelled or failed one):
    // refuses further records and keeps the picture of the last request (the
    // root with shares 0 when none came). That picture is built, and the
    // columns dropped, at the first snapshot asked for after the freeze, not
    // here: building it at the end of the walk would hold up every scan, and
    // the storage cannot change any more. Later calls change nothing.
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
    mutable std::mutex mutex_;  // guards state_
    mutable LiveState state_;   // readers store the backlog they take, so even const ones change it
    LiveStorage::Limits limits_;

    mutable std::mutex recordMutex_;  // guards ledger_, incoming_ and refused_
    LiveLedger ledger_;               // the ids handed to walker threads
    mutable LiveBacklog incoming_;    // recorded reports, not yet stored
    bool refused_ = false;            // frozen: records change nothing

    // With mutex_ held: stores every report recorded so far, in order.
    void catchUp() const;
};

}  // namespace varnel
