#pragma once
// An allocator for the large working arrays of index building and reading.
// Blocks of 1 MiB or more come straight from mmap, aligned to and rounded up
// to whole 2 MiB pages with transparent huge pages asked for (madvise), so
// filling an array of a million nodes costs a few page faults instead of tens
// of thousands (on virtual machines a small page fault can cost 10 µs or
// more); smaller blocks use operator new.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace varnel {

template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr size_t threshold = 1 << 20;
    static constexpr size_t hugePage = 2 << 20;

    HugePageAllocator() noexcept = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < threshold) return static_cast<T*>(::operator new(bytes));
        const size_t rounded = roundedUp(bytes);
        if (rounded < bytes) throw std::bad_alloc();
        // Mapped one huge page larger, then the ends trimmed so that the block
        // starts on a huge-page boundary.
        void* mapped = ::mmap(nullptr, rounded + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + hugePage - 1) & ~uintptr_t(hugePage - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        if (const size_t tail = hugePage - (aligned - start); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
        ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
        return reinterpret_cast<T*>(aligned);
    }
    void deallocate(T* block, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < threshold) ::operator delete(block);
        else ::munmap(block, roundedUp(bytes));
    }
    static size_t roundedUp(size_t bytes) { return (bytes + hugePage - 1) & ~(hugePage - 1); }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

// A vector whose large blocks are backed by huge pages.
template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

// The same blocks, always handed out zeroed (a large one is fresh from mmap,
// a small one is cleared), and elements made without a value left as they
// are. So `ZeroedVector<T> v(n)` holds n zeros of a trivial type without
// touching a page: each page is faulted in by whichever thread first writes
// it. Elements that resize() adds after a shrink keep their old values, so
// size such a vector once.
template <typename T>
struct ZeroedHugePageAllocator : HugePageAllocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = ZeroedHugePageAllocator<U>;
    };

    ZeroedHugePageAllocator() noexcept = default;
    template <typename U>
    ZeroedHugePageAllocator(const ZeroedHugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        T* block = HugePageAllocator<T>::allocate(n);
        if (n * sizeof(T) < HugePageAllocator<T>::threshold) std::memset(static_cast<void*>(block), 0, n * sizeof(T));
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
