#pragma once
// An input of a fuzz target as a file, for readers that map files. One path
// per fuzzing process, rewritten for every input; callers remove it once it
// is mapped, since libFuzzer ends without running exit handlers.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

inline const std::string& inputPath() {
    static const std::string path = [] {
        const char* root = std::getenv("VARNEL_TEST_TMP");
        std::string folder = root != nullptr && *root != '\0' ? root : "/tmp";
        return folder + "/varnel-fuzz-" + std::to_string(::getpid());
    }();
    return path;
}

inline bool writeInput(const uint8_t* data, size_t size) {
    int fd = ::open(inputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

}  // namespace fuzz
