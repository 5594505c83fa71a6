// VarnelHelper: the privileged helper, started as root by systemd when the
// application connects to its socket. Reads no arguments, environment or
// configuration; the application it serves is fixed when it is built.

#include "VarnelHelper/HelperDaemon.h"

#ifndef VARNEL_HELPER_APPLICATION
#error "VARNEL_HELPER_APPLICATION names the executable of the application the helper serves"
#endif

int main() { varnel::HelperDaemon::run(VARNEL_HELPER_APPLICATION); }
