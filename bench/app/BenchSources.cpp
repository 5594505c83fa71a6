#include "bench/app/BenchSources.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Scan/DiskScanner.h"

namespace bench {

std::shared_ptr<varnel::ScanIndex> indexOf(const std::string& source, int threads) {
    if (std::filesystem::is_regular_file(source)) return varnel::ScanIndex::open(source);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-app-bench-XXXXXX";
    if (!mkdtemp(folder.data())) return nullptr;
    varnel::ScanOptions options;
    options.threads = threads > 0 ? threads : int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    varnel::DiskScanner scanner(source, folder + "/scan.varnel", options, varnel::Firmlinks());
    auto index = scanner.run();
    std::filesystem::remove_all(folder);
    return index;
}

std::shared_ptr<varnel::ScanIndex> readSource(const char* command, const std::string& source) {
    std::shared_ptr<varnel::ScanIndex> index;
    try {
        index = indexOf(source);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s: %s\n", command, source.c_str(), error.what());
        return nullptr;
    }
    if (!index) std::fprintf(stderr, "%s: cannot read %s\n", command, source.c_str());
    return index;
}

}  // namespace bench
