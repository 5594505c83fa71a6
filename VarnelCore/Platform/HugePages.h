#pragma once
// An allocator for the large working arrays of index building and reading.
// Blocks of 2 MiB or more are whole 2 MiB pages, aligned, with transparent
// huge pages asked for (madvise), so filling an array of a million nodes
// costs a few page faults instead of tens of thousands (on virtual machines
// a small page fault can cost 10 µs or more); they come from the pages that
// earlier blocks gave back when there are any. Smaller blocks use operator
// new: a huge page is resident whole once touched, so a smaller block on one
// would hold up to four times its size (a scan of a small tree makes dozens
// of such blocks).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace varnel {

// Huge pages that large blocks gave back, kept mapped for the next large
// block instead of going back to the kernel. A page the process has filled
// once is cheap to use again, while a fresh one must be found and cleared
// (on a virtual machine often by its host, at several milliseconds a page):
// the walk's columns thus become the index build's arrays. Thread-safe.
namespace HugePagePool {
// A block of `bytes` (a multiple of the huge page), aligned to a huge page,
// or null when no memory can be mapped. Pages that come from the pool are
// cleared when `zeroed` is set, unless unused since stock(); fresh ones are
// zero anyway.
void* take(size_t bytes, bool zeroed);
// Gives a block of take() back; the pool keeps at most `kept` bytes.
void give(void* block, size_t bytes);
// Adds one fresh page, faulted in, when the pool holds fewer than `bytes`
// (at most `kept`); whether it did. A page stocked and not yet used is
// handed out as it is, zero. So the clearing of fresh pages (slow on a
// virtual machine) can be done ahead, by a thread with time to spare.
bool stock(size_t bytes);
// Unmaps a block of take() at once, keeping nothing: for blocks that may
// outlive the scan whose release() would have unmapped them.
void drop(void* block, size_t bytes);
// Unmaps every page the pool holds: a scan calls it when it is done.
void release();
constexpr size_t kept = size_t(128) << 20;
}  // namespace HugePagePool

// A block of memory with one owner, on pages of its own: whole huge pages
// from the pool when it is at least a huge page long, else small pages
// mapped apart from the heap, each resident only once written. Freed on
// destruction to the pool (Release::pool, for blocks a scan's next arrays
// may take over) or straight to the system (Release::system, for blocks that
// may outlive the scan). Throws bad_alloc when nothing can be mapped.
class PageBlock {
public:
    enum class Release { pool, system };

    PageBlock() = default;
    PageBlock(size_t bytes, Release release);
    PageBlock(PageBlock&& other) noexcept { swap(other); }
    PageBlock& operator=(PageBlock&& other) noexcept {
        PageBlock moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~PageBlock();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }  // at least the bytes asked for
    void swap(PageBlock& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(huge_, other.huge_);
        std::swap(release_, other.release_);
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool huge_ = false;
    Release release_ = Release::system;
};

template <typename T, bool Zeroed = false>
struct HugePageAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = HugePageAllocator<U, Zeroed>;
    };
    static constexpr size_t hugePage = 2 << 20;
    static constexpr size_t threshold = hugePage;

    HugePageAllocator() noexcept = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U, Zeroed>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < threshold) return static_cast<T*>(::operator new(bytes));
        const size_t rounded = roundedUp(bytes);
        if (rounded < bytes) throw std::bad_alloc();
        void* block = HugePagePool::take(rounded, Zeroed);
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < threshold) ::operator delete(block);
        else HugePagePool::give(block, roundedUp(bytes));
    }
    static size_t roundedUp(size_t bytes) { return (bytes + hugePage - 1) & ~(hugePage - 1); }

    template <typename U>
    bool operator==(const HugePageAllocator<U, Zeroed>&) const noexcept { return true; }
};

// A vector whose large blocks are backed by huge pages.
template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

// The same blocks, always handed out zeroed (fresh pages are, kept ones and
// small blocks are cleared), and elements made without a value left as they
// are. So `ZeroedVector<T> v(n)` holds n zeros of a trivial type without
// touching a page: each page is faulted in by whichever thread first writes
// it. Elements that resize() adds after a shrink keep their old values, so
// size such a vector once.
template <typename T>
struct ZeroedHugePageAllocator : HugePageAllocator<T, true> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = ZeroedHugePageAllocator<U>;
    };

    ZeroedHugePageAllocator() noexcept = default;
    template <typename U>
    ZeroedHugePageAllocator(const ZeroedHugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        T* block = HugePageAllocator<T, true>::allocate(n);
        if (n * sizeof(T) < HugePageAllocator<T, true>::threshold) std::memset(static_cast<void*>(block), 0, n * sizeof(T));
        return block;
    }
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }

    template <typename U>
    bool operator==(const ZeroedHugePageAllocator<U>&) const noexcept { return true; }
};

template <typename T>
using ZeroedVector = std::vector<T, ZeroedHugePageAllocator<T>>;

}  // namespace varnel
