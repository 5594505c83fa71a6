#include "VarnelCore/Platform/LostPages.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace varnel::LostPages {

struct Fill {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<uint8_t> byte{0};
};

// One watched mapping. Watches are never freed: an unwatched one is free to
// be claimed again, so the handler can walk the list without a lock against
// removal.
struct Watch {
    static constexpr int maxFills = 4;

    std::atomic<bool> claimed{false};
    // [begin, end), end rounded up to a page; both 0 while unwatched.
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> lost{false};
    std::atomic<int> fills{0};
    Fill fill[maxFills];
    Watch* next = nullptr;  // set before the watch is published, then never changed
};

namespace {

std::atomic<Watch*> watches{nullptr};
// Held by the handler while it replaces pages and by unwatch while it frees
// a watch, so that no handler replaces pages of a mapping being unmapped,
// and two threads that fault on one page replace it one after the other.
std::atomic_flag replacing = ATOMIC_FLAG_INIT;
struct sigaction previous {};
int events = -1;
uintptr_t pageSize = 4096;
std::once_flag installed;

void hold() {
    while (replacing.test_and_set(std::memory_order_acquire)) {
    }
}
void release() { replacing.clear(std::memory_order_release); }

void notify() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(events, &one, sizeof one);
}

// Puts private pages holding the watch's fill bytes in place of [from, to),
// in one step: a reader on another thread sees the old pages or the new ones,
// never a page that is being filled.
bool replace(const Watch& watch, uintptr_t from, uintptr_t to) {
    const size_t length = to - from;
    void* fresh = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return false;
    const int fills = std::min(watch.fills.load(std::memory_order_acquire), Watch::maxFills);
    for (int i = 0; i < fills; ++i) {
        const uintptr_t begin = std::max(watch.fill[i].begin.load(std::memory_order_relaxed), from);
        const uintptr_t end = std::min(watch.fill[i].end.load(std::memory_order_relaxed), to);
        if (begin < end)
            std::memset(static_cast<uint8_t*>(fresh) + (begin - from), watch.fill[i].byte.load(), end - begin);
    }
    if (::mremap(fresh, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(from)) ==
        MAP_FAILED) {
        ::munmap(fresh, length);
        return false;
    }
    return true;
}

// The end of the lost run that starts at the faulting page `page`: the pages
// after it up to `end` that are not in memory. A page past the file's end
// has left the page cache (and the mapping, even as a private copy); one in
// memory there is memory of its own moved into the mapping, whose bytes
// stay good.
uintptr_t lostRunEnd(uintptr_t page, uintptr_t end) {
    unsigned char resident[256];
    uintptr_t at = page + pageSize;
    while (at < end) {
        const size_t pages = std::min<size_t>(sizeof resident, (end - at) / pageSize);
        if (::mincore(reinterpret_cast<void*>(at), pages * pageSize, resident) != 0) return at;
        for (size_t i = 0; i < pages; ++i) {
            if ((resident[i] & 1) != 0) return at + i * pageSize;
        }
        at += pages * pageSize;
    }
    return end;
}

// What would have happened without this handler.
void passOn(int signal, siginfo_t* info, void* context) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // A fault cannot be ignored: the default action, as the signal
        // would have had. It is blocked here, so it arrives on return.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    bool handled = false;
    // BUS_ADRERR: a page past the end of the mapped file (or one that could
    // not be read from it). Hardware memory errors and sent signals pass on.
    if (info != nullptr && info->si_code == BUS_ADRERR) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        hold();
        for (Watch* watch = watches.load(std::memory_order_acquire); watch != nullptr; watch = watch->next) {
            const uintptr_t begin = watch->begin.load(std::memory_order_acquire);
            const uintptr_t end = watch->end.load(std::memory_order_acquire);
            if (address < begin || address >= end) continue;
            const uintptr_t page = address & ~(pageSize - 1);
            handled = replace(*watch, page, lostRunEnd(page, end));
            if (handled && !watch->lost.exchange(true)) notify();
            break;
        }
        release();
    }
    errno = savedErrno;
    if (!handled) passOn(signal, info, context);
}

void install() {
    pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) return;
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous) != 0) {
        ::close(descriptor);
        return;
    }
    events = descriptor;
}

}  // namespace

Watch* watch(void* base, size_t length) {
    std::call_once(installed, install);
    if (events < 0 || base == nullptr || length == 0) return nullptr;
    Watch* watch = nullptr;
    for (Watch* at = watches.load(std::memory_order_acquire); at != nullptr; at = at->next) {
        bool free = false;
        if (at->claimed.compare_exchange_strong(free, true)) {
            watch = at;
            break;
        }
    }
    if (watch == nullptr) {
        watch = new (std::nothrow) Watch;
        if (watch == nullptr) return nullptr;
        watch->claimed.store(true);
        Watch* head = watches.load(std::memory_order_relaxed);
        do {
            watch->next = head;
        } while (!watches.compare_exchange_weak(head, watch, std::memory_order_release, std::memory_order_relaxed));
    }
    const auto begin = reinterpret_cast<uintptr_t>(base);
    watch->lost.store(false);
    watch->fills.store(0);
    watch->end.store((begin + length + pageSize - 1) & ~(pageSize - 1), std::memory_order_release);
    watch->begin.store(begin, std::memory_order_release);
    return watch;
}

void fill(Watch* watch, const void* from, size_t length, uint8_t byte) {
    if (watch == nullptr || length == 0) return;
    const int i = watch->fills.load();
    if (i >= Watch::maxFills) return;
    const auto begin = reinterpret_cast<uintptr_t>(from);
    watch->fill[i].begin.store(begin, std::memory_order_relaxed);
    watch->fill[i].end.store(begin + length, std::memory_order_relaxed);
    watch->fill[i].byte.store(byte, std::memory_order_relaxed);
    watch->fills.store(i + 1, std::memory_order_release);
}

bool lost(const Watch* watch) { return watch != nullptr && watch->lost.load(std::memory_order_acquire); }

void markLost(Watch* watch) {
    if (watch != nullptr && !watch->lost.exchange(true)) notify();
}

void unwatch(Watch* watch) {
    if (watch == nullptr) return;
    hold();
    watch->begin.store(0, std::memory_order_release);
    watch->end.store(0, std::memory_order_release);
    watch->fills.store(0);
    release();
    watch->claimed.store(false, std::memory_order_release);
}

int notifier() {
    std::call_once(installed, install);
    return events;
}

}  // namespace varnel::LostPages
