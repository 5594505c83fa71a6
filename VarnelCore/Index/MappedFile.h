#pragma once
// A whole file mapped private and writable: stores land in copy-on-write pages
// of this process and never reach the file. Immutable after creation, so any
// number of threads read it at once; unmapped with its last holder.
//
// Another program may cut the file short while it is mapped. Reading a page
// that the file no longer reaches then reads zero bytes (or the bytes
// readLostBytesAs chose) instead of ending the process, the mapping counts
// as changed on disk, and changeNotifier() becomes readable (LostPages).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/Platform/LostPages.h"

namespace varnel {

class MappedFile {
public:
    // Throws IndexError::open(path, errno), or damaged(path, "the file is empty").
    // With `populate`, every page is mapped at once: for files that will be
    // read whole.
    static std::shared_ptr<MappedFile> open(const std::string& path, bool populate = false);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    uint8_t* base() const { return base_; }
    int64_t length() const { return length_; }

    // Whether the file was found shorter than mapped: a read reached a page
    // it had lost, or, asked now, its size is below length() (one fstat).
    // Once true, stays true. Any thread.
    bool changedOnDisk() const;
    // Lost bytes of [from, from + count), inside the mapping, read as `byte`
    // instead of 0: for columns where 0 means something and another value
    // is harmless. At most four ranges; before the file is shared.
    void readLostBytesAs(const void* from, size_t count, uint8_t byte);
    // An eventfd of the process, readable once any mapped file was found
    // changed on disk since it was last read (8 bytes, which make it
    // unreadable again); then ask each file (or index) which one. -1 when
    // the process cannot watch its mappings. Never closed.
    static int changeNotifier();

    // Copies `count` bytes at `offset` of the mapped file into `into`
    // through its descriptor: a pass that reads a large part of the file once
    // gets it from the page cache without mapping every page it reads (on a
    // virtual machine the first touch of each mapped page costs microseconds).
    // False when the bytes could not all be read, for example from a file cut
    // short since it was mapped; `into` then holds nothing useful.
    bool read(int64_t offset, void* into, size_t count) const;
    // The read-only descriptor the file was mapped from, open as long as the
    // mapping: for copies inside the system that never touch the mapping.
    int descriptor() const { return descriptor_; }

    // The mapped file as it was when mapped, from the same descriptor: its
    // file number and modification time (the size is length()). Tells
    // whether the file now at the path is still the one mapped.
    uint64_t fileNumber() const { return fileNumber_; }
    int64_t modifiedSeconds() const { return modifiedSeconds_; }
    int64_t modifiedNanoseconds() const { return modifiedNanoseconds_; }

    // Gives the pages holding [from, to) anonymous memory of their own with
    // the same bytes, in large pages where the system has them, so a pass
    // that writes most of them pays a few faults rather than one
    // copy-on-write fault per 4 KiB page. Addresses stay the same; the file
    // is untouched. Pages this already gave memory of their own are not
    // copied again. Only while no other thread reads the mapping. Returns
    // false, with nothing changed, when the system refuses.
    bool ownPages(const void* from, const void* to);

private:
    MappedFile(uint8_t* base, int64_t length, int descriptor)
        : base_(base), length_(length), descriptor_(descriptor) {}
    uint8_t* base_;
    int64_t length_;
    int descriptor_;  // read only, kept open as long as the mapping
    LostPages::Watch* watch_ = nullptr;  // null when the mapping cannot be watched
    uint64_t fileNumber_ = 0;
    int64_t modifiedSeconds_ = 0;
    int64_t modifiedNanoseconds_ = 0;
    std::vector<std::pair<uintptr_t, uintptr_t>> owned_;  // page ranges ownPages moved to memory of their own
};

}  // namespace varnel
