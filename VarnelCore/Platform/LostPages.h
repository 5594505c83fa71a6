#pragma once
// Mapped files that shrink under the process. A page of a file mapping that
// lies wholly past the file's end cannot be read: the first touch raises
// SIGBUS, which kills the process. For a mapping watched here, a handler
// instead puts private memory in place of the lost pages (zero bytes, or a
// fill byte the mapping's owner chose for a range), marks the mapping lost
// and makes notifier() readable; the touch then reads the new bytes. Pages
// given memory of their own (moved in with mremap, as MappedFile::ownPages
// does) keep their bytes; private copies that writes made of file pages past
// the new end are dropped by the kernel with the file's pages, and read as
// lost.
//
// The handler is installed with the first watch and chains to the handler
// that was there before for every fault it does not own. Everything it
// touches is lock-free and allocated beforehand, so it is safe in a signal
// handler.
//
// Threading: watch, fill, unwatch, lost and notifier from any thread; one
// watch is unwatched by its owner alone, after every reader is done with the
// mapping and before it is unmapped.

#include <cstddef>
#include <cstdint>

namespace varnel::LostPages {

struct Watch;

// Watches the mapping [base, base + length). Null when nothing can be
// watched (the handler or the notifier could not be set up); the mapping
// is then as unguarded as any other.
Watch* watch(void* base, size_t length);

// Bytes of [from, from + length), once lost, read as `byte` instead of 0. At
// most four ranges per watch; further ones are ignored. Before the mapping
// is shared with other threads.
void fill(Watch* watch, const void* from, size_t length, uint8_t byte);

// Whether a page of the mapping was lost since it was watched.
bool lost(const Watch* watch);
// Marks the mapping lost without a fault (its owner found the file shorter)
// and makes the notifier readable, once.
void markLost(Watch* watch);

void unwatch(Watch* watch);

// An eventfd that becomes readable when any watched mapping is first found
// lost; reading its 8 bytes makes it unreadable again. -1 before the first
// watch or when it could not be made. It stays open for the process's life.
int notifier();

}  // namespace varnel::LostPages
