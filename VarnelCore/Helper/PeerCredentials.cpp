/*
 * Ties a socket's peer to one process by pid and start time, then tests that process and the files
 * behind it. application() compares this snapshot with /proc again, so a reused pid does not pass
 * as the old process. The checks answer with a reason, and an empty string is the pass;
 * application() and helper() both finish in rootOnly().
 */
#include "VarnelCore/Helper/PeerCredentials.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VarnelCore/Helper/Rights.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {

std::optional<PeerCredentials> peerCredentials(int fd) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // Linux reports pid 0 for a peer that has no pid in this namespace; there is no /proc entry to
    // look up for it.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials ||
        credentials.pid <= 0)
        return std::nullopt;
    auto start = processStartTime(credentials.pid);
    if (!start) return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid, *start};
}

namespace PeerCheck {
namespace {

std::string describe(const std::string& path, const struct stat& info) {
    if (info.st_uid != 0) return path + " is not owned by root";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " is writable by others than root";
    return {};
}

}  // namespace

std::string rootOnly(const std::string& path) {
    if (path.empty() || path[0] != '/') return "not an absolute path";
    std::string current = path;
    // For /usr/bin/tool this looks at /usr/bin/tool, /usr/bin, /usr and /, and passes only once /
    // itself has passed.
    for (;;) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) return current + ": " + std::strerror(errno);
        if (current != path && !S_ISDIR(info.st_mode)) return current + " is not a folder";
        if (std::string why = describe(current, info); !why.empty()) return why;
        if (current == "/") return {};
        current = Paths::parentFolder(current);
    }
}

std::string application(const PeerCredentials& peer, const std::string& application) {
    auto start = processStartTime(peer.pid);
    if (!start || *start != peer.startTime) return "the process has ended";
    const std::string link = "/proc/" + std::to_string(peer.pid) + "/exe";
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink truncates silently and adds no terminator, so a full buffer counts as a failure and
    // the string is built from the length.
    if (length < 0 || size_t(length) >= sizeof buffer) return "its executable cannot be read";
    const std::string executable(buffer, size_t(length));
    // The kernel appends " (deleted)" to the link once the running file is unlinked, so that
    // process no longer matches.
    if (executable != application) return "its executable is not " + application;
    // Still the same process: the link read above was not a successor's.
    start = processStartTime(peer.pid);
    if (!start || *start != peer.startTime) return "the process has ended";
    return rootOnly(executable);
}

std::string helper(const PeerCredentials& peer, const std::string& socketPath) {
    if (peer.uid != 0) return "the helper does not run as root";
    if (socketPath.empty() || socketPath[0] != '/') return "the socket path is not absolute";
    return rootOnly(Paths::parentFolder(socketPath));
}

}  // namespace PeerCheck
}  // namespace varnel
