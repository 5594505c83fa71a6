#include "VarnelCore/Scan/ScanOptions.h"
#include "VarnelCore/Volume/ConsentFolders.h"
#include "VarnelCore/Walk/Walker.h"

namespace varnel {

ScanOptions ScanOptions::standard(const std::string& root, const std::string& home, FullDiskAccess fullDiskAccess,
                                  const Firmlinks& firmlinks) {
    ScanOptions options;
    options.threads = Walker::processors();
    // Unknown is treated as denied: reading a protected folder without
    // access would fail or prompt for every folder.
    if (fullDiskAccess != FullDiskAccess::granted)
        options.skippedFolders = ConsentFolders::paths(ConsentFolders::homes(home), root, firmlinks);
    return options;
}

}  // namespace varnel
