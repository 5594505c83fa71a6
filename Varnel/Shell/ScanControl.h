#pragma once
// A running scan as its window sees it: progress to show and a way to stop
// it. Met by the administrator scan; both members may be called from any
// thread while the scan runs.

#include "VarnelCore/Scan/ScanOptions.h"

namespace varnel {

class ScanControl {
public:
    virtual ~ScanControl() = default;
    virtual ScanProgress progress() const = 0;
    // Asks the scan to stop and returns at once; the scan ends as cancelled.
    virtual void cancel() = 0;
};

}  // namespace varnel
