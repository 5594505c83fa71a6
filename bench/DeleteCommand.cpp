// delete PATH [--copies]: removes PATH with the deleter's immediate delete
// and prints the entries removed and the seconds taken. With --copies, PATH
// is first copied (cp -a) next to itself and the copy is deleted, so the
// tree can be measured again; the copy is not timed.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "VarnelCore/Delete/Deleter.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

int deleteTree(int argc, char** argv) {
    std::string path;
    bool copies = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--copies")) copies = true;
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "delete: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-bench delete PATH [--copies]\n"), 2;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    // The deleter takes only plain full paths: make the folder above real
    // (the item itself is kept as it is, a link stays a link).
    std::error_code error;
    std::filesystem::path given(path);
    auto above = std::filesystem::canonical(std::filesystem::absolute(given).parent_path(), error);
    if (error) return std::fprintf(stderr, "delete: %s: %s\n", path.c_str(), error.message().c_str()), 1;
    std::string target = (above / given.filename()).string();

    if (copies) {
        std::string copy = target + ".varnel-bench-copy";
        pid_t child = fork();
        if (child == 0) {
            execlp("cp", "cp", "-a", "--", target.c_str(), copy.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return std::fprintf(stderr, "delete: cp -a %s failed\n", target.c_str()), 1;
        }
        target = copy;
    }

    DeleteCounter counter;
    auto start = std::chrono::steady_clock::now();
    int result = 0;
    try {
        Deleter::deleteImmediately(target, &counter);
    } catch (const DeleteFailure& failure) {
        std::fprintf(stderr, "delete: %s: %s (%d)\n", failure.path.c_str(), failure.reason.c_str(), failure.code);
        result = 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("delete entries=%lld seconds=%.3f\n", static_cast<long long>(counter.removed()), seconds);
    return result;
}

}  // namespace bench
