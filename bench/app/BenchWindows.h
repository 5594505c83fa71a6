#pragma once
// The real application in the picture tools: a scan window of a folder,
// scanned to the end.

#include <string>

namespace varnel {
class ScanWindow;
class VarnelApp;
}  // namespace varnel

namespace bench {

// Skips `app`'s welcome, asks it to scan `folder` and waits for that scan's
// window with its scan open and finished; null when it did not come within
// `seconds`.
varnel::ScanWindow* scannedWindow(varnel::VarnelApp& app, const std::string& folder, double seconds);

}  // namespace bench
