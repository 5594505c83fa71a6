#pragma once
// What this process has mapped, from /proc/self/maps: memory that the C
// library's heap figures never count (mapped files such as a scan's index,
// blocks mapped apart from the heap).

#include <cstddef>
#include <fstream>
#include <string>

namespace varnel::test {

// How many mappings the process holds; with `path`, only those of that file
// (also after it was removed or replaced, when the kernel adds
// " (deleted)").
inline size_t mappingCount(const std::string& path = {}) {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (path.empty()) {
            ++count;
            continue;
        }
        const size_t at = line.find(path);
        if (at != std::string::npos && (at + path.size() == line.size() || line[at + path.size()] == ' ')) ++count;
    }
    return count;
}

}  // namespace varnel::test
