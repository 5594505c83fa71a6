#pragma once
// The edit journal kept next to an index file ("<id>.journal"): a 32-byte
// header binding it to one state of its index file (file number, size and
// modification time), then 11-byte records with optional names. Every call
// opens, reads or writes and closes the file by itself; appends to one
// journal must not run at once (the store serializes them).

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

std::string url(const std::string& indexPath);          // "<id>.journal"
std::string setAsideURL(const std::string& indexPath);  // "<id>.journal-damaged"

// The identity of the index file at `indexPath`. Throws IndexError::open.
IndexIdentity identity(const std::string& indexPath);
// The identity of a file with these attributes (modification time as
// seconds and nanoseconds since 1970).
IndexIdentity identity(uint64_t fileNumber, uint64_t size, int64_t seconds, int64_t nanoseconds);

// The recorded edits in order. Only a missing journal means no edits; a
// journal that cannot be read, or is damaged, throws IndexError. A journal of
// another identity is stale: it is deleted and gives no edits. A torn tail is
// cut back to the last whole record.
std::vector<IndexEdit> read(const std::string& indexPath);

// Appends `edits` to the journal of the index whose identity was `mapped`
// when it was opened. Throws IndexError when the index file on disk is no
// longer that one (its edits would bind to another tree), when an existing
// journal cannot be read, or when writing fails.
void append(const std::vector<IndexEdit>& edits, const std::string& indexPath, const IndexIdentity& mapped);

// Removes the journal and the set-aside journal; never fails.
void clear(const std::string& indexPath);
// Moves the journal to the set-aside location; never fails.
void setAside(const std::string& indexPath);

}  // namespace IndexJournal
}  // namespace varnel
