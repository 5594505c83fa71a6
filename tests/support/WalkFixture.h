#pragma once
// Running a walk in a test, and generated trees to walk.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <random>
#include <string>
#include <vector>

#include "VarnelCore/Walk/Walker.h"
#include "support/TempFolder.h"

namespace varnel::test {

inline uint32_t deviceOf(const std::string& path) {
    struct stat st;
    stat(path.c_str(), &st);
    return uint32_t(st.st_dev);
}

inline PendingFolder rootFolder(const std::string& path) {
    PendingFolder root;
    root.path = path;
    root.displayPath = path;
    root.named = true;
    return root;
}

// Walks `root` into part files in `spill`.
inline std::vector<IndexPart> walkTree(const std::string& root, const std::string& spill, WalkState& state,
                                       WalkOptions options = {}) {
    options.spillFolder = spill;
    return Walker::walk(rootFolder(root), deviceOf(root), options, state);
}

// A random tree below `root`: nested folders, empty and sparse and small real
// files, hard links, symbolic links (to files, to ancestors, dangling), a FIFO
// and odd names (spaces, new lines, invalid UTF-8, 255 bytes, non-ASCII).
inline void generateTree(const std::string& root, unsigned seed, int folders) {
    std::mt19937 random(seed);
    std::vector<std::string> all{root};
    std::vector<std::string> files;
    const std::vector<std::string> odd{"with space", "new\nline", std::string("bad\xff\xfe", 5), "résumé.pdf",
                                       std::string(255, 'n'), "IMG_1.HEIC", "lib.a", ".hidden", "ends.", "Build"};
    for (int i = 0; i < folders; ++i) {
        std::string parent = all[random() % all.size()];
        std::string name = (i < int(odd.size()) && i % 2 == 0) ? odd[size_t(i)] : "d" + std::to_string(i);
        std::string path = parent + "/" + name;
        makeFolder(path);
        all.push_back(path);
        int count = int(random() % 6);
        for (int f = 0; f < count; ++f) {
            std::string file = path + "/f" + std::to_string(f) + (f % 2 ? ".txt" : ".jpg");
            switch (random() % 3) {
            case 0: makeFile(file); break;
            case 1: makeFile(file, int64_t(random() % 20000)); break;
            default: makeFile(file, int64_t(random() % (1 << 24)), true); break;
            }
            files.push_back(file);
        }
    }
    for (size_t i = 0; i < odd.size(); ++i) makeFile(all[size_t(random() % all.size())] + "/" + odd[i].substr(0, 254) + "x", 10);
    for (int i = 0; i < 5 && !files.empty(); ++i) {
        std::string target = files[random() % files.size()];
        std::string name = all[random() % all.size()] + "/hl" + std::to_string(i);
        if (link(target.c_str(), name.c_str()) != 0) throw std::runtime_error("link");
    }
    makeLink(files.empty() ? "x" : files.front(), root + "/to-file");
    makeLink("..", all.back() + "/to-ancestor");
    makeLink("/nonexistent/nowhere", root + "/dangling");
    mkfifo((root + "/fifo").c_str(), 0644);
}

}  // namespace varnel::test
