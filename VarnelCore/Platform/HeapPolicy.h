#pragma once
// How the C library's heap is set and given back in this process: the one
// place that calls mallopt and malloc_trim, at the moments named below.
// Each setting's reason, with the measurement behind it, is beside it in
// HeapPolicy.cpp.
//
// The heap rests as the library sets it up: blocks of 128 KiB and more are
// mapped apart, and once such a block is freed the library raises both the
// size it maps apart from and the free top an arena keeps (up to 32 and
// 64 MiB), so that the open of a saved scan and its first map frame reuse
// their large blocks instead of faulting fresh pages in for each. A scan
// that runs in the process changes that for as long as it runs: its threads
// build and free large parts of it in arenas of their own, and an arena
// other than the main one keeps its free top for the process's life
// (malloc_trim gives back only the main arena's top), so each scan would
// leave its largest freed parts behind, round after round. While a scan
// runs, blocks of 128 KiB and more are mapped apart and every arena gives
// its free top back at once; when the last scan under way ends, the heap
// is given back and rests with thresholds fixed near the library's own.
//
// Any thread. Does nothing under a sanitizer, whose allocator stands in for
// the library's: that heap was never set up there, and two first trims at
// once race in setting it up.

namespace varnel::HeapPolicy {

// Held for as long as a scan's threads build and free its parts in this
// process, from its start until its scanner and what the scan built for it
// are gone. The first held sets the scanning thresholds; the last to go
// gives the heap back, on the thread that lets it go, and sets the resting
// ones. Moved never, copied never.
class ScanUnderWay {
public:
    ScanUnderWay();
    ~ScanUnderWay();
    ScanUnderWay(const ScanUnderWay&) = delete;
    ScanUnderWay& operator=(const ScanUnderWay&) = delete;
};

// A scan's scratch files are gone: the pages its walk freed go back to the
// system now, unless a ScanUnderWay is held, whose end gives them back once
// the whole scan is gone.
void scanEnded();

// The map draws on a software rasteriser (llvmpipe, softpipe): the heap
// keeps a large free top from now on, for the process's life.
void softwareRendererFound();

// The first map renderer of the process was made and drew once on a thread
// of its own, which ends: what its compiler freed there goes back.
void rendererProbed();

// A scan window and its model are gone: what they held goes back.
void windowGone();

// The privileged helper starts, before its first thread.
void helperStarted();

// One of the helper's connections ended and let go of what it kept.
void connectionEnded();

}  // namespace varnel::HeapPolicy
