// scan PATH [--threads N] [--store DIR | --saved] [--summary]: a full scan
// saved into DIR, or into the user's own store with --saved (a fresh
// temporary store, removed afterwards, when neither is given).
// open INDEX: maps and validates a saved index.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "VarnelCore/Walk/Walker.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

namespace {

// Serves ScanError and IndexError, which both have what() and path(). std::system_error has no
// path(), so it is printed separately where it is caught.
template <typename Error>
int report(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s (%s)\n", what, error.what(), error.path().c_str());
    return 1;
}

}  // namespace

int scan(int argc, char** argv) {
    std::string path, storeFolder;
    int threads = Walker::processors();
    bool summary = false, saved = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--store") && i + 1 < argc) storeFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--summary")) summary = true;
        else if (!std::strcmp(argv[i], "--saved")) saved = true;
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "scan: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-bench scan PATH [--threads N] [--store DIR | --saved] [--summary]\n"), 2;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    // Runs after all arguments are read, so --saved wins over --store in whatever order the two
    // were given.
    if (saved) {
        try {
            storeFolder = SavedScanStore::applicationSupport().folder();
        } catch (const std::system_error& error) {
            return std::fprintf(stderr, "scan: no store: %s\n", error.what()), 1;
        }
    }
    // Decided before the folder gets its name: afterwards `storeFolder` is never empty, and the
    // cleanup at the end could not tell a temporary store from the user's own.
    bool temporary = storeFolder.empty();
    if (temporary) {
        const char* tmp = std::getenv("TMPDIR");
        storeFolder = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-store-XXXXXX";
        if (!mkdtemp(storeFolder.data())) return std::perror("scan: mkdtemp"), 1;
    } else if (mkdir(storeFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::perror(storeFolder.c_str()), 1;
    }
    SavedScanStore store(storeFolder);
    const FullDiskAccess access = checkFullDiskAccess();
    const char* home = std::getenv("HOME");
    const Firmlinks firmlinks = Firmlinks::current();
    ScanOptions options = ScanOptions::standard(path, home ? home : "/", access, firmlinks);
    // The number asked for may be out of range (atoi gives 0 for "abc"), so the clamped one is
    // used, and it is also the one printed.
    options.threads = Walker::clampThreads(threads);
    auto target = ScanTarget::identify(path);
    auto earlier = store.saved(target);
    // A target scanned before keeps its id, so the new index goes to the same indexURL as the
    // earlier one; otherwise the scan gets an id of its own.
    std::string id = earlier ? earlier->id : newUUID();

    int status = 0;
    auto start = std::chrono::steady_clock::now();
    try {
        DiskScanner scanner(path, store.indexURL(id), options, firmlinks);
        auto index = scanner.run();
        // The scanner is handed to save() as well as the index, so it has to outlive run(). The
        // time is taken after the save and therefore includes it, but not the stat below.
        SavedScan saved = store.save(*index, path, id, access, false, &scanner);
        double seconds = since(start);
        // Zeroed, so a failed stat prints index_bytes=0 instead of a random number.
        struct stat st {};
        stat(store.indexURL(id).c_str(), &st);
        std::printf("scan items=%lld bytes=%lld seconds=%.4f index_bytes=%lld threads=%d\n",
                    (long long)(index->count() - 1), (long long)index->totalSize()[0], seconds,
                    (long long)st.st_size, options.threads);
        if (summary) std::printf("%s\n", toJSON(saved).c_str());
    } catch (const ScanError& error) {
        // Errors set the status instead of returning, so the temporary store is still removed
        // below.
        status = report("scan", error);
    } catch (const IndexError& error) {
        status = report("scan", error);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "scan: %s\n", error.what());
        status = 1;
    }
    if (temporary) {
        std::error_code ignored;
        std::filesystem::remove_all(storeFolder, ignored);
    }
    return status;
}

int open(int argc, char** argv) {
    if (argc != 1) return std::fprintf(stderr, "usage: varnel-bench open INDEX\n"), 2;
    auto start = std::chrono::steady_clock::now();
    try {
        // The index stays open until the line is printed, so unmapping it is not part of the time.
        auto index = ScanIndex::open(argv[0]);
        std::printf("open nodes=%lld seconds=%.4f\n", (long long)index->count(), since(start));
    } catch (const IndexError& error) {
        return report("open", error);
    }
    return 0;
}

}  // namespace bench
