#include "VarnelCore/Platform/HeapPolicy.h"

#include <malloc.h>

#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VARNEL_SANITIZER_HEAP 1
#endif
#endif

namespace varnel::HeapPolicy {
namespace {

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

// While a scan runs. A window that scanned a tree of 3,000 folders 20 times
// in one process grew its arenas by 1.2 MB a round with the library's own
// thresholds (each arena of the scan's threads kept the top it freed) and by
// 57 KB with these: the scan's large blocks are mapped apart and unmapped
// whole, and every arena gives back a free top past 128 KiB as it forms.
constexpr size_t scanningMappedFrom = 128 * KiB;
constexpr size_t scanningTrimmedFrom = 128 * KiB;

// At rest after a scan. Once set, the thresholds no longer move on their
// own, so they stay near the library's: of the anonymous mappings of
// 128 KiB and more that the open of a saved scan of /usr and its first map
// frame made with blocks of 128 KiB mapped apart, 145 of 171 were under
// 512 KiB (counted with strace), each faulted in page by page and unmapped
// again: 17 % more time to the frame. Blocks of 512 KiB and more, as a
// scan's buffers are, stay mapped apart, and the arenas' tops still go back
// past 128 KiB, so the rounds of scans stay flat.
constexpr size_t restingMappedFrom = 512 * KiB;
constexpr size_t restingTrimmedFrom = 128 * KiB;

// On a software rasteriser, whatever else holds. Mesa's llvmpipe allocates
// and frees its vertex buffers for every instance of an instanced draw;
// with the heap's top given back at each free the next allocation faults it
// in again: on a 50,000-tile map at 1280 x 800, a frame took 270-400 ms that
// way and 40-50 ms with up to 64 MiB of the top kept.
constexpr size_t softwareTrimmedFrom = 64 * MiB;

// The helper's connections each read on threads of their own, and the
// library gives threads heaps of their own: the paths of a large call freed
// on one stayed in its heap while the next large call filled another, and
// under load the helper's peak grew with the number of threads, not with
// the frames it holds at once. Two heaps are plenty for its few calls.
constexpr int helperArenas = 2;

struct State {
    std::mutex lock;
    int scans = 0;          // ScanUnderWay held
    bool software = false;  // softwareRendererFound
    bool fixed = false;     // a threshold was set: the library moves neither any more
};

State& state() {
    static State shared;
    return shared;
}

void trim() {
#ifndef VARNEL_SANITIZER_HEAP
    ::malloc_trim(0);
#endif
}

void set(int option, size_t value) {
#ifndef VARNEL_SANITIZER_HEAP
    ::mallopt(option, int(value));
#else
    (void)option;
    (void)value;
#endif
}

// Sets the thresholds that `now` calls for. Holding its lock.
void apply(State& now) {
    if (now.scans == 0 && !now.fixed) {
        // Never scanned: the library keeps moving the size it maps apart
        // from; only the kept top is fixed.
        if (now.software) {
            set(M_TRIM_THRESHOLD, softwareTrimmedFrom);
            now.fixed = true;
        }
        return;
    }
    const bool scanning = now.scans > 0;
    set(M_MMAP_THRESHOLD, scanning ? scanningMappedFrom : restingMappedFrom);
    set(M_TRIM_THRESHOLD, now.software ? softwareTrimmedFrom : scanning ? scanningTrimmedFrom : restingTrimmedFrom);
    now.fixed = true;
}

}  // namespace

ScanUnderWay::ScanUnderWay() {
    State& now = state();
    std::lock_guard hold(now.lock);
    if (++now.scans == 1) apply(now);
}

ScanUnderWay::~ScanUnderWay() {
    State& now = state();
    {
        std::lock_guard hold(now.lock);
        if (--now.scans != 0) return;
        apply(now);
    }
    trim();
}

void scanEnded() {
    State& now = state();
    {
        std::lock_guard hold(now.lock);
        if (now.scans != 0) return;
    }
    trim();
}

void softwareRendererFound() {
    State& now = state();
    std::lock_guard hold(now.lock);
    if (now.software) return;
    now.software = true;
    apply(now);
}

void rendererProbed() { trim(); }

void windowGone() { trim(); }

void helperStarted() { set(M_ARENA_MAX, size_t(helperArenas)); }

void connectionEnded() { trim(); }

}  // namespace varnel::HeapPolicy
