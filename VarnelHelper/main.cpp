// VarnelHelper: the privileged helper, started as root by systemd when the
// application connects to its socket. Reads no arguments, environment or
// configuration; the application it serves, how long it stays without a
// connection or work before it exits, how long a client may stay silent or
// leave a reply unread, and how long a connection may run no scan and no
// delete are fixed when it is built.

#include "VarnelHelper/HelperDaemon.h"

#ifndef VARNEL_HELPER_APPLICATION
#error "VARNEL_HELPER_APPLICATION names the executable of the application the helper serves"
#endif

#ifndef VARNEL_HELPER_IDLE_SECONDS
#define VARNEL_HELPER_IDLE_SECONDS 60
#endif
#ifndef VARNEL_HELPER_QUIET_SECONDS
#define VARNEL_HELPER_QUIET_SECONDS 5
#endif
#ifndef VARNEL_HELPER_SEND_SECONDS
#define VARNEL_HELPER_SEND_SECONDS 10
#endif
#ifndef VARNEL_HELPER_WORK_SECONDS
#define VARNEL_HELPER_WORK_SECONDS 20
#endif

int main() {
    using std::chrono::seconds;
    varnel::HelperDaemon::run(VARNEL_HELPER_APPLICATION,
                              {seconds(VARNEL_HELPER_IDLE_SECONDS), seconds(VARNEL_HELPER_QUIET_SECONDS),
                               seconds(VARNEL_HELPER_SEND_SECONDS), seconds(VARNEL_HELPER_WORK_SECONDS)});
}
