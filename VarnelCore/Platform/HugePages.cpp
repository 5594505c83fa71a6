#include "VarnelCore/Platform/HugePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace varnel::HugePagePool {

namespace {

constexpr size_t page = HugePageAllocator<uint8_t>::hugePage;

struct Pool {
    std::mutex lock;
    // Pieces of one huge page each, mapped where their block was, and
    // whether each is still as the kernel cleared it (stocked, never used).
    void* pieces[kept / page];
    bool clean[kept / page];
    size_t count = 0;
};

Pool& pool() {
    static Pool shared;
    return shared;
}

// A fresh range of `bytes` aligned to a huge page, with huge pages asked
// for (a hint: failure changes nothing), or null.
void* fresh(size_t bytes) {
    // Mapped one huge page larger, then the ends trimmed.
    void* mapped = ::mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + page - 1) & ~uintptr_t(page - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const size_t tail = page - (aligned - start); tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* take(size_t bytes, bool zeroed) {
    uint8_t* block = static_cast<uint8_t*>(fresh(bytes));
    if (block == nullptr) return nullptr;
    // Kept pages move into the front of the block, replacing fresh pages
    // that were never touched: only page tables change.
    Pool& shared = pool();
    std::lock_guard hold(shared.lock);
    for (size_t at = 0; at < bytes && shared.count > 0; at += page) {
        void* piece = shared.pieces[--shared.count];
        const bool clean = shared.clean[shared.count];
        void* moved = ::mremap(piece, page, page, MREMAP_MAYMOVE | MREMAP_FIXED, block + at);
        if (moved == MAP_FAILED) {
            ::munmap(piece, page);
            // The range may have lost its page: map a fresh one in its place.
            if (::mmap(block + at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
                MAP_FAILED) {
                ::munmap(block, bytes);
                return nullptr;
            }
            ::madvise(block + at, page, MADV_HUGEPAGE);
            continue;
        }
        if (zeroed && !clean) std::memset(block + at, 0, page);
    }
    return block;
}

// Whether the piece at `at` holds memory: a page never written is worth
// nothing to keep (clearing it would fault it in), a huge page is resident
// as a whole.
bool resident(uint8_t* at) {
    unsigned char state = 0;
    return ::mincore(at, 1, &state) == 0 && (state & 1) != 0;
}

void give(void* block, size_t bytes) {
    auto* start = static_cast<uint8_t*>(block);
    Pool& shared = pool();
    std::lock_guard hold(shared.lock);
    for (size_t at = 0; at < bytes; at += page) {
        if (shared.count < kept / page && resident(start + at)) {
            shared.pieces[shared.count] = start + at;
            shared.clean[shared.count++] = false;
        } else {
            ::munmap(start + at, page);
        }
    }
}

bool stock(size_t bytes) {
    Pool& shared = pool();
    {
        std::lock_guard hold(shared.lock);
        if (shared.count * page >= std::min(bytes, kept)) return false;
    }
    // Faulted in outside the lock: that is the slow part.
    auto* piece = static_cast<uint8_t*>(fresh(page));
    if (piece == nullptr) return false;
    *static_cast<volatile uint8_t*>(piece) = 0;
    std::lock_guard hold(shared.lock);
    if (shared.count == kept / page) {
        ::munmap(piece, page);
        return false;
    }
    shared.pieces[shared.count] = piece;
    shared.clean[shared.count++] = true;
    return true;
}

void drop(void* block, size_t bytes) { ::munmap(block, bytes); }

void release() {
    Pool& shared = pool();
    std::lock_guard hold(shared.lock);
    for (size_t i = 0; i < shared.count; ++i) ::munmap(shared.pieces[i], page);
    shared.count = 0;
}

}  // namespace varnel::HugePagePool

namespace varnel {

PageBlock::PageBlock(size_t bytes, Release release) : release_(release) {
    constexpr size_t hugePage = HugePageAllocator<uint8_t>::hugePage;
    if (bytes >= hugePage) {
        size_ = HugePageAllocator<uint8_t>::roundedUp(bytes);
        if (size_ < bytes) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(HugePagePool::take(size_, false));
        huge_ = true;
    } else {
        constexpr size_t smallPage = 4096;
        size_ = (std::max<size_t>(bytes, 1) + smallPage - 1) & ~(smallPage - 1);
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    }
    if (data_ == nullptr) {
        size_ = 0;
        throw std::bad_alloc();
    }
}

PageBlock::~PageBlock() {
    if (data_ == nullptr) return;
    if (huge_ && release_ == Release::pool) HugePagePool::give(data_, size_);
    else ::munmap(data_, size_);
}

}  // namespace varnel
