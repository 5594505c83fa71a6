#pragma once
// Which live ids a recorded folder report gets, decided apart from storing
// the report. The live tree hands ids to its walker threads at once, through
// its own ledger, and stores the reports later, in the same order, through
// the storage's ledger: two ledgers fed the same sequence from the same start
// make the same decisions, so the ids the walkers were given are exactly the
// rows the storage makes.
//
// Not thread-safe; its owner's lock guards it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnel {

// How far a live tree may grow. Past a limit it stops adding rows and stays
// correct: child folders that find no room get folded ids (0x80000000 up)
// whose reports go into their nearest kept ancestor's own bytes, and big
// files that find no room count as their folder's own bytes. Only when the
// folded ids run out too are folders lost: they get ids with the file bit
// set, which recording ignores, and their ancestors finish without them.
// Tests lower the limits to reach them.
struct LiveLimits {
    uint32_t folders = 0x40000000;  // folder rows, the root included: ids stay below the file bit
    uint32_t files = 0x3FFFFFFF;    // file rows: an index never touches the file bit
    uint64_t names = 0x100000000;   // name bytes: offsets fit in 32 bits
    uint32_t folded = 0x40000000;   // folded ids handed out, from 0x80000000
};

class LiveLedger {
public:
    static constexpr uint32_t fileBit = 0x40000000;
    static constexpr uint32_t foldedBase = 0x80000000;
    // The first id given to child folders that are not kept at all. Every id
    // from it on carries the file bit, which recording ignores, so the
    // walker's `first + i` never reaches a kept or folded id.
    static constexpr uint32_t lostFolders = fileBit;

    // Where one report goes and what it makes.
    struct Decision {
        enum class Target : uint8_t {
            none,    // dropped: a lost id, an id never handed out, a second record
            row,     // the folder's own row
            folded,  // a folder without a row: into its nearest kept ancestor
        };
        Target target = Target::none;
        uint32_t folder = 0;     // the row that takes the report's bytes
        uint32_t first = lostFolders;  // id of the report's first child folder
        uint32_t waitFor = 0;    // child folders the row now waits for
        bool rows = false;       // row: the child folders get rows first, first + 1, ...
        bool names = false;      // row: the report's names are stored
        uint32_t files = 0;      // row: how many of the big files get rows (the first ones)
    };

    explicit LiveLedger(LiveLimits limits = {});

    // Decides for the report of `folder` that has `folders` child folders,
    // `nameBytes` name bytes and `files` big files, and counts what it makes.
    Decision decide(uint32_t folder, size_t folders, size_t nameBytes, size_t files);

    const LiveLimits& limits() const { return limits_; }

private:
    LiveLimits limits_;
    uint32_t rows_ = 1;         // folder rows made; the root's exists from the start
    uint64_t names_ = 0;        // name bytes stored
    uint32_t fileRows_ = 0;     // file rows made
    std::vector<uint8_t> recordedRows_;    // per folder row: its report came
    std::vector<uint8_t> recordedFolded_;  // per folded id handed out: its report came
    // Folded ids are handed out in ascending runs, one run per report that
    // found no room for its child folders: run i starts at foldedFirst_[i]
    // and folds into the kept folder foldedInto_[i].
    std::vector<uint32_t> foldedFirst_;
    std::vector<uint32_t> foldedInto_;
    uint32_t nextFolded_ = foldedBase;

    // Ids for `count` child folders that get no rows, folded into `into`;
    // nullopt when the folded ids have run out.
    std::optional<uint32_t> handOutFolded(size_t count, uint32_t into);
};

}  // namespace varnel
