// walk PATH [--threads N]: walks PATH into part files in a fresh temporary
// folder (removed afterwards) and prints the rows recorded and their bytes.
// The walk is the one a scan runs: its part files go to the device after it,
// while the scan builds the index, so `seconds` is the walk and `then_sync`
// the time their sync took after it (a scan's time holds both).

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "VarnelCore/Kinds/KindRules.h"
#include "VarnelCore/Walk/Walker.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

int walk(int argc, char** argv) {
    std::string path;
    int threads = Walker::processors();
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "walk: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-bench walk PATH [--threads N]\n"), 2;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    struct statx root;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &root) != 0 || !S_ISDIR(root.stx_mode))
        return std::fprintf(stderr, "walk: %s is not a folder\n", path.c_str()), 1;

    const char* tmp = std::getenv("TMPDIR");
    std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-bench-XXXXXX";
    if (!mkdtemp(scratch.data())) return std::perror("walk: mkdtemp"), 1;

    WalkOptions options;
    options.threads = Walker::clampThreads(threads);
    options.firmlinks = Firmlinks::current();
    options.spillFolder = scratch;
    options.syncLater = true;
    PendingFolder start;
    start.path = path;
    start.displayPath = options.firmlinks.displayPath(path);
    start.named = true;
    std::string name = std::filesystem::path(path).filename();
    start.context = KindRules::context(name, start.displayPath, KindContext::none);

    WalkState state;
    auto began = std::chrono::steady_clock::now();
    auto parts = Walker::walk(start, uint32_t(makedev(root.stx_dev_major, root.stx_dev_minor)), options, state);
    const auto walked = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(walked - began).count();
    if (int32_t code = PartSyncs(parts).wait(); code != 0 && state.failure == 0) state.failure = code;
    double syncing = std::chrono::duration<double>(std::chrono::steady_clock::now() - walked).count();

    int64_t entries = 0;
    for (const auto& part : parts) entries += part.spill.count();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (state.failure) return std::fprintf(stderr, "walk: part files not written (errno %d)\n", int(state.failure)), 1;
    std::printf("walk entries=%lld bytes=%lld seconds=%.4f threads=%d then_sync=%.4f\n", (long long)entries,
                (long long)state.bytes.load(), seconds, options.threads, syncing);
    return 0;
}

}  // namespace bench
