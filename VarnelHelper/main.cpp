// VarnelHelper: the privileged helper, started as root by systemd when the
// application connects to its socket. Reads no arguments, environment or
// configuration; the application it serves, and how long it stays without
// a connection or work before it exits, are fixed when it is built.

#include "VarnelHelper/HelperDaemon.h"

#ifndef VARNEL_HELPER_APPLICATION
#error "VARNEL_HELPER_APPLICATION names the executable of the application the helper serves"
#endif

#ifndef VARNEL_HELPER_IDLE_SECONDS
#define VARNEL_HELPER_IDLE_SECONDS 60
#endif

int main() { varnel::HelperDaemon::run(VARNEL_HELPER_APPLICATION, std::chrono::seconds(VARNEL_HELPER_IDLE_SECONDS)); }
