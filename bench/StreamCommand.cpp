// stream PATH [--threads N]: an administrator scan with both ends in this
// process: a streamed walk whose chunks go straight to a receiver, whose
// result the receiver builds into an index in a temporary store folder
// (removed afterwards). Times the whole road, request to mapped index.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Scan/StreamedWalk.h"
#include "VarnelCore/Walk/Walker.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

// Returns 2 for wrong arguments and 1 when the temporary folder, the scan or the index fails.
int stream(int argc, char** argv) {
    std::string path;
    int threads = Walker::processors();
    for (int i = 0; i < argc; ++i) {
        // The flag counts only when a value follows. A last "--threads" falls through to the next
        // branches, as the path if there is none yet, otherwise as an unexpected argument.
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "stream: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-bench stream PATH [--threads N]\n"), 2;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one. mkdtemp replaces the six X's in place, so the
    // string must be writable, and afterwards it holds the name of the real folder.
    std::string store = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-store-XXXXXX";
    if (!mkdtemp(store.data())) return std::perror("stream: mkdtemp"), 1;

    // The handlers set this instead of returning, so that control still reaches the removal of the
    // store folder at the end.
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        // Receiver and walk are given this same request, so both ends work from one path and one
        // thread count.
        const ScanRequest request =
            StreamedScanReceiver::prepareRequest(path, threads, {}, Firmlinks::current());
        StreamedScanReceiver receiver(request, store + "/" + newUUID() + ".varnelindex");
        StreamedWalk walk;
        // Each chunk goes to the receiver with the number of its thread, as a view of the bytes.
        // The lambda holds the receiver by reference, so the receiver must outlive run(). What
        // run() returns is needed by finish(), which therefore comes last.
        const std::vector<uint8_t> result = walk.run(
            request, [&receiver](int thread, std::span<const uint8_t> chunk) { return receiver.receive(thread, chunk); });
        auto index = receiver.finish(result);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One is taken off the count for the root, so a folder with three files prints items=3.
        // Entry 0 of the total sizes is the root's, hence the whole scan's. The thread count is
        // read back from the request, not from the argument.
        std::printf("stream items=%lld bytes=%lld seconds=%.4f result_bytes=%zu threads=%d\n",
                    (long long)(index->count() - 1), (long long)index->totalSize()[0], seconds, result.size(),
                    request.walkerThreads());
    } catch (const ScanError& error) {
        std::fprintf(stderr, "stream: %s (%s)\n", error.what(), error.path().c_str());
        status = 1;
    } catch (const IndexError& error) {
        std::fprintf(stderr, "stream: %s (%s)\n", error.what(), error.path().c_str());
        status = 1;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "stream: %s\n", error.what());
        status = 1;
    }
    // By now the index and the receiver, local to the try block, are destroyed. The error_code
    // overload reports a failed removal without throwing, so the status stays that of the scan.
    std::error_code ignored;
    std::filesystem::remove_all(store, ignored);
    return status;
}

}  // namespace bench
