#pragma once
// A tmpfs or bind mount made for one test and detached when it goes away.
// Mounting needs privileges; tests skip when `mounted()` is false. And a
// way to fill a file system to its last block.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace varnel::test {

class ScratchMount {
public:
    static ScratchMount tmpfs(const std::string& target, const std::string& options = "size=4m") {
        return ScratchMount(target, ::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) == 0);
    }
    // A memory file system without limits or allocation ahead (fallocate).
    static ScratchMount ramfs(const std::string& target) {
        return ScratchMount(target, ::mount("ramfs", target.c_str(), "ramfs", 0, nullptr) == 0);
    }
    static ScratchMount bind(const std::string& source, const std::string& target) {
        return ScratchMount(target, ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0);
    }

    ScratchMount(ScratchMount&& other) noexcept : target_(std::move(other.target_)), mounted_(other.mounted_) {
        other.mounted_ = false;
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ScratchMount& operator=(ScratchMount&&) = delete;
    ~ScratchMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    // Makes the mount read-only, as a disk remounted after errors is.
    bool remountReadOnly() const {
        return mounted_ && ::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    ScratchMount(std::string target, bool mounted) : target_(std::move(target)), mounted_(mounted) {}
    std::string target_;
    bool mounted_;
};

// Fills the file system of `folder` with the file "filler" in it, until a
// write fails for want of room. Returns whether it was made.
inline bool fillWithFiller(const std::string& folder) {
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(1 << 16, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return true;
}

}  // namespace varnel::test
