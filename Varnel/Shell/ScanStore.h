#pragma once
// What a scan window's model needs of the saved scans and of a running scan,
// behind interfaces so that tests can hold each step with latches. The real
// ones (`ScanStore::on`) wrap the core's SavedScanStore and DiskScanner.
//
// Threading: every member may be called from any thread. `progress` and
// `cancel` run on the main thread while `run` works on a worker thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Varnel/Shell/ScanControl.h"
#include "VarnelCore/Index/IndexEdit.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Saved/SavedScanStore.h"

namespace varnel {

// A scan set up and not yet run. `run` blocks its worker thread until the
// index is written, mapped and recorded, and throws what the scan threw.
class ScanJob : public ScanControl {
public:
    virtual PreparedScan::Result run() = 0;
};

class ScanStore {
public:
    virtual ~ScanStore() = default;
    // `live` is filled by the walk; the job keeps it alive while it runs.
    virtual std::shared_ptr<ScanJob> prepare(const std::string& root, FullDiskAccess access, const std::string& home,
                                             std::shared_ptr<LiveTree> live) = 0;
    virtual std::shared_ptr<ScanIndex> open(const SavedScan& saved) = 0;
    virtual PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index,
                                        FullDiskAccess access, const std::string& home) = 0;
    virtual void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) = 0;

    static std::shared_ptr<ScanStore> on(SavedScanStore store);
};

}  // namespace varnel
