// splice INDEX FOLDER: rescans FOLDER, a folder inside the scan saved at
// INDEX, into a ".rescan-" file beside INDEX, splices it in by writing INDEX
// anew, and reports the new node count and the time of rescan and splice.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Walk/Walker.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

namespace {

// The present node at `path`, name by name from the root.
std::optional<uint32_t> nodeAt(const ScanIndex& index, const std::string& path) {
    // A trailing slash is dropped so that root + "/" below has exactly one. A scan of "/" thus
    // gets the empty string as its root, and the prefix to match becomes "/".
    std::string root = index.rootPath();
    if (!root.empty() && root.back() == '/') root.pop_back();
    if (path == root) return 0;
    // The slash belongs to the prefix, so with root "/data" the path "/data2/x" is not taken to be
    // inside the scan.
    if (path.compare(0, root.size() + 1, root + "/") != 0) return std::nullopt;
    uint32_t node = 0;
    size_t at = root.size() + 1;
    // With root "/home/a" and path "/home/a/b/c", `at` starts at 8, reads "b", moves to 10 and
    // reads "c". The bound includes path.size() itself, where the name comes out empty: path "/"
    // under root "/" starts at 1, skips that empty name and returns node 0.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view name(path.data() + at, end - at);
        at = end + 1;
        // Doubled slashes give empty names, which are stepped over without leaving the current
        // node.
        if (name.empty()) continue;
        std::optional<uint32_t> found;
        for (uint32_t child : index.children(node)) {
            if (index.nameBytes(child) == name) {
                found = child;
                break;
            }
        }
        // One name without a match among the children ends the search, so a partly matching path
        // never yields its deepest known ancestor.
        if (!found) return std::nullopt;
        node = *found;
    }
    return node;
}

}  // namespace

int splice(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: varnel-bench splice INDEX FOLDER\n"), 2;
    const std::string indexPath = argv[0];
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "scans/a.varnel" gives "scans", a bare "a.varnel" gives ".", and "/a.varnel" gives an empty
    // string, which the slash added below turns back into the root folder.
    const size_t slash = indexPath.rfind('/');
    const std::string beside = slash == std::string::npos ? "." : indexPath.substr(0, slash);
    // Named before the try block so that the handler can remove it too. The new UUID keeps runs
    // beside the same index from sharing a file.
    const std::string scanFile = beside + "/.rescan-" + newUUID() + ".varnel";
    try {
        auto index = ScanIndex::open(indexPath);
        auto node = nodeAt(*index, folder);
        if (!node) return std::fprintf(stderr, "splice: %s is not in the scan\n", folder.c_str()), 1;
        ScanOptions options;
        options.threads = Walker::processors();
        // Node 0 is the root and has no parent to take a context from. For other folders the kind
        // of the parent supplies it, since the rescan starts at the folder and does not see what
        // lies above.
        if (*node != 0) options.parentContext = contextOf(index->kind(index->parent()[*node]));

        const auto start = std::chrono::steady_clock::now();
        // The firmlinks come from the saved index, not from the running system, so the rescan uses
        // the same ones as the scan it goes into.
        auto scanned = DiskScanner(folder, scanFile, options, index->firmlinks()).run();
        const auto scannedAt = std::chrono::steady_clock::now();
        auto spliced = index->replacingFolder(*node, *scanned, indexPath);
        const auto end = std::chrono::steady_clock::now();
        // Removed after `end` is taken, so the removal is not in the printed times. Those add up:
        // seconds is the rescan plus the splice.
        unlink(scanFile.c_str());
        std::printf("splice nodes=%lld seconds=%.4f rescan_seconds=%.4f splice_seconds=%.4f rescan_nodes=%lld\n",
                    (long long)spliced->count(), std::chrono::duration<double>(end - start).count(),
                    std::chrono::duration<double>(scannedAt - start).count(),
                    std::chrono::duration<double>(end - scannedAt).count(), (long long)scanned->count());
    } catch (const std::exception& error) {
        // The failure may have come before the rescan file was made. The unlink then fails and its
        // result is ignored.
        unlink(scanFile.c_str());
        std::fprintf(stderr, "splice: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace bench
