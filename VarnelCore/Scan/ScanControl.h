#pragma once
// A running scan as its window's model sees it, whoever performs it (a scan
// in this process or an administrator scan through the helper): progress to
// show and a way to stop it. Both members may be called from any thread
// while the scan runs.

#include "VarnelCore/Scan/ScanOptions.h"

namespace varnel {

class ScanControl {
public:
    virtual ~ScanControl() = default;
    virtual ScanProgress progress() const = 0;
    // Asks the scan to stop and returns at once; the scan then ends as
    // cancelled (ScanError::cancelled).
    virtual void cancel() = 0;
};

}  // namespace varnel
