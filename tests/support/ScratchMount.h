#pragma once
// A tmpfs or bind mount made for one test and detached when it goes away.
// Mounting needs privileges; tests skip when `mounted()` is false.

#include <sys/mount.h>

#include <string>

namespace varnel::test {

class ScratchMount {
public:
    static ScratchMount tmpfs(const std::string& target, const std::string& options = "size=4m") {
        return ScratchMount(target, ::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) == 0);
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

private:
    ScratchMount(std::string target, bool mounted) : target_(std::move(target)), mounted_(mounted) {}
    std::string target_;
    bool mounted_;
};

}  // namespace varnel::test
