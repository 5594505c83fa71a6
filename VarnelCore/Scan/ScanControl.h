#pragma once
// A running scan as its window's model sees it, whoever performs it (a scan
// in this process or an administrator scan through the helper): progress to
// show and a way to stop it. Both members may be called from any thread
// while the scan runs.

#include "VarnelCore/Platform/HeapPolicy.h"
#include "VarnelCore/Scan/ScanOptions.h"

namespace varnel {

class ScanControl {
public:
    virtual ~ScanControl() = default;
    virtual ScanProgress progress() const = 0;
    // Asks the scan to stop and returns at once; the scan then ends as
    // cancelled (ScanError::cancelled).
    virtual void cancel() = 0;

private:
    // Whatever performs the scan builds and frees its parts in this process
    // for as long as its control lives (its scanner, and the live tree it
    // fills, go with it): the heap is set for a scan meanwhile.
    HeapPolicy::ScanUnderWay underWay_;
};

}  // namespace varnel
