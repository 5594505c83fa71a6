#pragma once
// Who is at the other end of a helper connection, and whether that is the
// program it must be. The kernel's credentials are taken once, when the
// connection is made; the start time tells the process from a later one that
// reuses its pid.
//
// Neither check is a security boundary on its own: a user can make a process
// of the right executable do anything. The helper's real gate is polkit's
// administrator authorization on every scan and delete; these checks keep
// everything else (a stray client, a quit from anybody) away.
//
// Stateless: every function may run on any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

struct PeerCredentials {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint64_t startTime = 0;  // clock ticks after boot, field 22 of /proc/<pid>/stat

    bool operator==(const PeerCredentials&) const = default;
};

// SO_PEERCRED of a connected AF_UNIX socket and the start time of that pid;
// absent when the kernel gives none or the process is already gone.
std::optional<PeerCredentials> peerCredentials(int fd);

namespace PeerCheck {

// Why a file or folder is not fit to trust as root's: empty when `path` is
// owned by root and writable by nobody else, and every folder above it up to
// "/" is too (symbolic links of the path are not followed).
std::string rootOnly(const std::string& path);

// The helper's check of its client, made again for every call it guards:
// the process still has its recorded start time, its executable
// (/proc/<pid>/exe) is `application`, and rootOnly holds for that file.
// Empty when the peer passes, else why not, as a lower-case fragment.
std::string application(const PeerCredentials& peer, const std::string& application);

// The application's check of the helper: the peer runs as uid 0 and the
// folder holding the socket is rootOnly. Empty when it passes.
std::string helper(const PeerCredentials& peer, const std::string& socketPath);

}  // namespace PeerCheck
}  // namespace varnel
