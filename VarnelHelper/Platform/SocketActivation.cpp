/*
 * Takes the descriptors systemd passed and accepts just one, a listening AF_UNIX stream socket;
 * each refusal fills `why`.
 */
#include "VarnelHelper/Platform/SocketActivation.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstring>

namespace varnel::SocketActivation {

int listeningSocket(std::string& why) {
    // Unsets LISTEN_FDS and LISTEN_PID, so nothing started later inherits them.
    const int count = sd_listen_fds(1);
    if (count < 0) {
        why = std::string("the passed sockets cannot be read: ") + std::strerror(-count);
        return -1;
    }
    if (count != 1) {
        why = "expected one listening socket from systemd, got " + std::to_string(count);
        return -1;
    }
    const int fd = SD_LISTEN_FDS_START;
    // The 1 demands a listening socket; the check gives 0 for a mismatch and a negative errno when
    // it fails, so both are refused.
    if (sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) <= 0) {
        why = "the passed descriptor is no listening AF_UNIX stream socket";
        return -1;
    }
    return fd;
}

}  // namespace varnel::SocketActivation
