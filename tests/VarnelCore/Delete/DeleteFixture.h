#pragma once
// Helpers of the deleter's tests. These tests run as root: every delete goes
// through `guardedDelete`, which refuses any path outside the test's own
// temporary folder before the deleter sees it.

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "VarnelCore/Delete/Deleter.h"
#include "support/TempFolder.h"

namespace varnel::test {

// For the bodies of forked children, which report through their exit status.
#define DELETE_REQUIRE(condition)                                                            \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);     \
            return 1;                                                                        \
        }                                                                                    \
    } while (0)

inline constexpr int skipStatus = 77;

inline void guardedDelete(const TempFolder& temp, const std::string& path, DeleteCounter* counter = nullptr) {
    const std::string prefix = temp.path() + "/";
    if (temp.path().size() < 8 || path.compare(0, prefix.size(), prefix) != 0 ||
        path.find("/..") != std::string::npos) {
        std::fprintf(stderr, "refusing to delete %s outside %s\n", path.c_str(), temp.path().c_str());
        std::abort();
    }
    Deleter::deleteImmediately(path, counter);
}

// Runs `body` in a forked child with a private mount namespace, so that the
// mounts it makes vanish with it. skipStatus when the system does not allow
// it; -1 when the child did not exit normally.
inline int inMountNamespace(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_PRIVATE | MS_REC, nullptr) != 0) {
            _exit(skipStatus);
        }
        int status = 1;
        try {
            status = body();
        } catch (const DeleteFailure& failure) {
            std::fprintf(stderr, "DeleteFailure %s: %d %s\n", failure.path.c_str(), failure.code,
                         failure.reason.c_str());
            status = 101;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "exception: %s\n", error.what());
            status = 102;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline bool mountTmpfs(const std::string& where, const char* options = "size=32m,mode=0755") {
    return ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
}

// Entries below `path`, not counting it and not following links.
inline int64_t countEntries(const std::string& path) {
    int64_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(path); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        ++count;
    }
    return count;
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

inline int openDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A tree of `folders` folders holding files, empty files, links (to files,
// to folders, to `outside`, dangling), hard links, a FIFO and odd names
// (a newline, a byte that is not UTF-8, a leading dash).
inline void makeTree(const std::string& root, int folders, int filesPerFolder, const std::string& outside,
                     unsigned seed = 1) {
    std::mt19937 random(seed);
    std::vector<std::string> made{root};
    makeFolder(root);
    for (int i = 0; i < folders; ++i) {
        const std::string& parent = made[random() % made.size()];
        std::string folder = parent + "/d" + std::to_string(i);
        makeFolder(folder);
        made.push_back(folder);
    }
    int serial = 0;
    for (const auto& folder : made) {
        for (int j = 0; j < filesPerFolder; ++j) {
            std::string file = folder + "/f" + std::to_string(serial++);
            makeFile(file, int64_t(random() % 3) * 100);
        }
        switch (random() % 6) {
        case 0: makeLink(outside, folder + "/to-outside"); break;
        case 1: makeLink("missing", folder + "/dangling"); break;
        case 2: makeFile(folder + "/odd\nname\xff", 1); break;
        case 3: ::mkfifo((folder + "/-fifo").c_str(), 0644); break;
        case 4: makeLink("..", folder + "/up"); break;
        default:
            if (filesPerFolder > 0) ::link((folder + "/f" + std::to_string(serial - 1)).c_str(), (folder + "/hard").c_str());
        }
    }
}

}  // namespace varnel::test
