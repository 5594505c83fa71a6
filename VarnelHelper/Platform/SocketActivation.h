#pragma once
// The listening socket systemd hands the helper (socket activation). The
// helper never binds a socket itself: the socket unit owns the path, its
// mode and its folder.

#include <string>

namespace varnel::SocketActivation {

// The one listening AF_UNIX stream socket passed as fd 3; -1 with `why` set
// when there is none, or more than one descriptor was passed.
int listeningSocket(std::string& why);

}  // namespace varnel::SocketActivation
