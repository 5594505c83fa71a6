#pragma once
// The edit journal kept next to an index file ("<id>.journal"): a header
// binding it to one state of its index file (file number, size and
// modification time), then records of edits and of deletes. Every call
// opens, reads or writes and closes the file by itself; appends to one
// journal must not run at once (the store serializes them).
//
// Version 2, the one written (integers little-endian):
// - header, 40 bytes: "VRNJ" and the version 2 as a u32 each, the identity's
//   three u64 words, then a u64 holding the CRC-32C of the 32 bytes before it;
// - records back to back, no padding: a 15-byte head (operation u8, name
//   length u16, a u32, b u32, then the CRC-32C of these 11 bytes as a u32)
//   and, when the name length is not 0, the name bytes followed by their
//   CRC-32C as a u32.
//   Operations: 1 remove(a), 2 move(a, to folder b, new name), 3 restore(a),
//   6 a new modification time b of a (in scan time)
//   (the edits); 4 one path of a delete about to start, the name holding the
//   full path, a its place among the delete's paths and b how many it has
//   (all its records are written, and synced, in one append before the
//   delete touches anything); 5 the latest delete not yet finished is
//   finished (a and b 0xFFFFFFFF); 7 what the delete whose paths it follows
//   at once was asked to do, a the action (DeleteAsked::Action) and b how
//   many items were asked for, without a name (written in the same append
//   as the paths; a delete recorded without one still reads, its action
//   unknown).
// Version 1, still read: a 32-byte header without its check, and 11-byte
// heads without checks; only operations 1-3. A journal is never of two
// versions: the first append to a version 1 journal writes it anew as
// version 2 (its records and the new ones, in a new file renamed over it).
//
// A torn tail (fewer bytes than a head, a head whose check holds and whose
// name runs past the end, or nothing but zeros from a record on) is cut back
// to the last whole record; the paths of a delete whose records were torn
// off are dropped, for that delete never started. A record that cannot be
// read (a check that fails, an unknown operation, a name that is not one, a
// delete's paths broken off) ends what is read: the records before it are
// kept, the whole journal is set aside ("<id>.journal-damaged", the latest
// such copy kept for as long as the scan) and the journal keeps only those
// records. A journal of another state of its index is set aside whole. A
// header that cannot be read makes the journal damaged as a whole: read
// throws IndexError::damaged.
//
// Room past a journal's end is kept allocated (`keepRoom`) while its disk has
// some, the file's size and bytes unchanged: an append on a full disk then
// lands in blocks the journal already holds. Appends keep no room of their
// own: whoever owns the journal calls `keepRoom` after them where room is
// wanted. An append that fails leaves the journal as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexEdit.h"

namespace varnel {

// Identity of an index file: file number, size in bytes and the bit pattern
// of its modification time as a double of seconds since 1970.
struct IndexIdentity {
    uint64_t fileNumber = 0;
    uint64_t size = 0;
    uint64_t modified = 0;
    bool operator==(const IndexIdentity&) const = default;
};

namespace IndexJournal {

inline constexpr uint32_t version = 2;

std::string url(const std::string& indexPath);          // "<id>.journal"
std::string setAsideURL(const std::string& indexPath);  // "<id>.journal-damaged"
// "<id>.journal-lost": there (empty) once a journal was set aside, until
// the journal is cleared: the index's edits lost records since it was last
// written.
std::string lostURL(const std::string& indexPath);

// The identity of the index file at `indexPath`. Throws IndexError::open.
IndexIdentity identity(const std::string& indexPath);
// The identity of a file with these attributes (modification time as
// seconds and nanoseconds since 1970).
IndexIdentity identity(uint64_t fileNumber, uint64_t size, int64_t seconds, int64_t nanoseconds);

// What a delete was asked to do, as the note of one cut short names it.
struct DeleteAsked {
    enum class Action : uint32_t { unknown = 0, moveToTrash = 1, deleteImmediately = 2, emptyTrash = 3 };
    Action action = Action::unknown;  // unknown: recorded without it
    uint32_t items = 0;               // the items asked for (what goes along with them not counted)
    bool operator==(const DeleteAsked&) const = default;
};

// What a journal holds: its edits in order, and the full paths of each
// delete begun and not finished, in the order they were begun, with what
// each was asked to do.
struct Contents {
    std::vector<IndexEdit> edits;
    std::vector<std::vector<std::string>> unfinishedDeletes;
    std::vector<DeleteAsked> unfinishedAsked;  // one for each of unfinishedDeletes
    // The journal's length in bytes once its torn tail (if any) was cut.
    uint64_t length = 0;
    // Why records were set aside ("record 3 is damaged"); empty when none
    // were. The edits above are then those of the records before them.
    std::string lost;
};

// The journal's contents. Only a missing journal means nothing; a journal
// that cannot be read, or whose header is damaged, throws IndexError. A
// journal of another identity is stale: it is set aside and holds nothing
// (`lost` says so). A torn tail is cut back to the last whole record; records
// after one that cannot be read are set aside.
Contents readContents(const std::string& indexPath);
// The recorded edits in order (readContents(indexPath).edits).
std::vector<IndexEdit> read(const std::string& indexPath);

// Appends `edits` to the journal of the index whose identity was `mapped`
// when it was opened. A journal of another identity or format is set aside
// and a new one begun. Throws IndexError when the index file on disk is no
// longer that one (its edits would bind to another tree), when an existing
// journal cannot be read, or when writing fails.
void append(const std::vector<IndexEdit>& edits, const std::string& indexPath, const IndexIdentity& mapped);
// Appends a delete about to start on these full paths, synced before it
// returns. No paths, nothing. Throws as append, and IndexError::write(EINVAL)
// for a path that is not absolute or too long for a record.
void appendDeleteIntent(const std::vector<std::string>& paths, const std::string& indexPath,
                        const IndexIdentity& mapped, const DeleteAsked& asked = {});
// Marks the latest delete not yet finished as finished; nothing when there is
// none. Throws as append.
void appendDeleteFinished(const std::string& indexPath, const IndexIdentity& mapped);
// The journal of an index just written anew (rescan, compaction): it starts
// with the deletes left unfinished in the journal of the old one, bound to
// the new file, each with what it was asked (`asked`, by position; none
// past its end). Replaces any journal. Nothing is written when there are none.
void startWithUnfinished(const std::vector<std::vector<std::string>>& unfinished, const std::string& indexPath,
                         const std::vector<DeleteAsked>& asked = {});

// The room `keepRoom` keeps past a journal's end: a delete of some 8,000
// items about to start, or the edits of one.
inline constexpr uint64_t roomKept = 1 << 20;
// Keeps about `roomKept` bytes allocated past the end of the journal of the
// index at `indexPath` (tops it up once less than half of it is left),
// beginning a journal that holds only its header, bound to the index file
// as it is now, when there is none. Returns 0, or the errno of why no room
// is kept: EOPNOTSUPP where the file system cannot allocate ahead, ENOSPC,
// EROFS..., EINVAL for a journal that is not a file. Never throws; not to
// run at once with an append.
int keepRoom(const std::string& indexPath);

// Removes the journal and the mark of records lost (the index was written
// anew: its journal begins again); the set-aside copy stays. Never fails.
void clear(const std::string& indexPath);
// Moves the journal to the set-aside location, over an older copy, and marks
// records lost. The copy stays for as long as the scan does (whoever removes
// the scan's files removes it). Nothing without a journal; never fails.
void setAside(const std::string& indexPath);

}  // namespace IndexJournal
}  // namespace varnel
