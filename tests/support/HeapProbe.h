#pragma once
// What the C library's heap does with a block of a given size, seen from
// its own figures (mallinfo2). Any thread; meaningless under a sanitizer,
// whose allocator stands in for the library's (support/SanitizerHeap.h).

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace varnel::test {

// Whether the heap maps a block of `bytes` apart from its arenas, which it
// does only for a block its arenas' free memory cannot serve: blocks of
// that size are taken, and held, until one is mapped apart or more than all
// the free memory of the arenas is taken; then all of them are freed. So
// the answer depends on the size the heap maps apart from, not on the
// free chunks that earlier work left behind. Through a volatile pointer,
// whose blocks the compiler cannot drop with their frees.
inline bool mapsApart(size_t bytes) {
    static void* (*volatile allocate)(size_t) = std::malloc;
    const size_t most = ::mallinfo2().fordblks / bytes + 2;
    std::vector<void*> held;
    held.reserve(most + 1);
    bool mapped = false;
    for (size_t taken = 0; taken <= most && !mapped; ++taken) {
        const size_t before = ::mallinfo2().hblkhd;
        void* block = allocate(bytes);
        if (block == nullptr) break;
        held.push_back(block);
        mapped = ::mallinfo2().hblkhd >= before + bytes;
    }
    for (void* block : held) std::free(block);
    return mapped;
}

}  // namespace varnel::test
