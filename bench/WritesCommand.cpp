// writes INDEX [--threads N] [--store DIR]: the device work that saving a
// scan the size of INDEX takes after its walk, with no computing at all.
//
// A scan spills its entries to one part file per walker thread, in chunks of
// 65,536 entries (sized here as the part files size them), which the device
// takes chunk by chunk while the walk runs; when the walk ends, each part's
// last chunk is written and every part is synced; the index goes out and is
// synced, the part files are removed and the metadata is saved. This does
// the same writes, syncs and removals with bytes of the same sizes, so that a
// scan can be set against the walk floor plus what its files cost the device:
// the time printed starts where the walk would end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/Index/PartSpill.h"
#include "VarnelCore/Platform/Processors.h"
#include "bench/Commands.h"

namespace bench {

using varnel::PartSpill;

namespace {

constexpr auto chunkEntries = int64_t(varnel::PartSpill::chunkEntries);
constexpr size_t piece = size_t(1) << 20;

bool writeAll(int fd, const std::vector<char>& bytes, int64_t count) {
    while (count > 0) {
        const auto n = ::write(fd, bytes.data(), size_t(std::min<int64_t>(count, int64_t(bytes.size()))));
        if (n <= 0) return false;
        count -= n;
    }
    return true;
}

int fail(const std::string& what) {
    std::perror(what.c_str());
    return 1;
}

}  // namespace

int writes(int argc, char** argv) {
    std::string indexPath, store;
    int threads = varnel::Processors::active();
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--store" && i + 1 < argc) store = argv[++i];
        else indexPath = arg;
    }
    if (indexPath.empty()) {
        std::fprintf(stderr, "usage: varnel-bench writes INDEX [--threads N] [--store DIR]\n");
        return 2;
    }

    // The index's own counts: nodes and name bytes, and its length.
    int fd = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(indexPath);
    uint64_t header[3] = {};
    struct stat info {};
    const bool read = ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) && ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!read || header[1] < 1) return std::fprintf(stderr, "writes: %s is no index\n", indexPath.c_str()), 1;
    const int64_t entries = int64_t(header[1]) - 1;
    const double namesPerEntry = entries > 0 ? double(header[2]) / double(header[1]) : 0;
    const int64_t indexBytes = info.st_size;

    std::error_code error;
    const bool temporary = store.empty();
    if (temporary) {
        store = (std::filesystem::temp_directory_path() / ("varnel-writes-" + std::to_string(::getpid()))).string();
    }
    std::filesystem::create_directories(store, error);
    const std::string scratch = store + "/.writes.parts";
    std::filesystem::remove_all(scratch, error);
    if (::mkdir(scratch.c_str(), 0700) != 0) return fail(scratch);

    // The walk: every full chunk written and taken by the device; the last
    // chunk of each part written, not yet synced.
    const std::vector<char> bytes(piece, 'v');
    std::vector<int> parts;
    int64_t partBytes = 0;
    for (int t = 0; t < threads; ++t) {
        const int64_t mine = entries / threads + (t < entries % threads ? 1 : 0);
        const int64_t full = mine / chunkEntries;
        const auto chunkBytes = [&](int64_t count) {
            const auto names = uint64_t(double(count) * namesPerEntry);
            return count == 0 ? int64_t(0) : int64_t(PartSpill::chunkLength(uint64_t(count), names));
        };
        const int64_t early = full * chunkBytes(chunkEntries);
        const int64_t last = chunkBytes(mine - full * chunkEntries);
        const std::string path = scratch + "/part-" + std::to_string(t);
        int part = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (part < 0 || !writeAll(part, bytes, early)) return fail(path);
        ::sync_file_range(part, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (!writeAll(part, bytes, last)) return fail(path);
        parts.push_back(part);
        partBytes += early + last;
    }

    const auto start = std::chrono::steady_clock::now();
    int partFailure = 0;
    std::thread syncer([&] {
        for (int part : parts) {
            if (::fsync(part) != 0 && partFailure == 0) partFailure = errno;
        }
    });
    const std::string index = store + "/writes.varnel";
    const std::string partial = store + "/.writes.varnel.partial";
    int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return fail(partial);
    for (int64_t done = 0; done < indexBytes; done += 8 * int64_t(piece)) {
        if (!writeAll(out, bytes, std::min<int64_t>(8 * int64_t(piece), indexBytes - done))) return fail(partial);
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    syncer.join();
    std::thread remover([&] {
        for (int part : parts) ::close(part);
        std::filesystem::remove_all(scratch, error);
    });
    if (partFailure != 0 || ::fsync(out) != 0 || ::close(out) != 0 || ::rename(partial.c_str(), index.c_str()) != 0)
        return fail(index);
    int folder = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    remover.join();
    const std::string record = store + "/writes.json";
    int json = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (json < 0 || !writeAll(json, bytes, 2048) || ::fsync(json) != 0) return fail(record);
    ::close(json);
    ::fsync(folder);
    ::close(folder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("writes part_bytes=%lld index_bytes=%lld seconds=%.4f threads=%d\n", (long long)partBytes,
                (long long)indexBytes, seconds, threads);
    ::unlink(index.c_str());
    ::unlink(record.c_str());
    if (temporary) std::filesystem::remove_all(store, error);
    return 0;
}

}  // namespace bench
