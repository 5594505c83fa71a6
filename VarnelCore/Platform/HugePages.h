#pragma once
// An allocator for the large working arrays of index building and reading.
// Blocks of 2 MiB or more come straight from mmap with transparent huge pages
// asked for (madvise), so filling an array of a million nodes costs a few
// page faults instead of tens of thousands; smaller blocks use operator new.

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

namespace varnel {

template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr size_t threshold = 2 << 20;

    HugePageAllocator() noexcept = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < threshold) return static_cast<T*>(::operator new(bytes));
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint: failure changes nothing
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < threshold) ::operator delete(block);
        else ::munmap(block, bytes);
    }
    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

// A vector whose large blocks are backed by huge pages.
template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace varnel
