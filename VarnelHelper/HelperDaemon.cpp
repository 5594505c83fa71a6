#include "VarnelHelper/HelperDaemon.h"

#include <signal.h>
#include <unistd.h>

#include <optional>

#include "VarnelCore/Helper/CodeIdentity.h"
#include "VarnelCore/Helper/PeerCredentials.h"
#include "VarnelCore/Helper/Rights.h"
#include "VarnelCore/Platform/HeapPolicy.h"
#include "VarnelHelper/HelperContext.h"
#include "VarnelHelper/HelperLog.h"
#include "VarnelHelper/IdleExit.h"
#include "VarnelHelper/Jobs.h"
#include "VarnelHelper/Listener.h"
#include "VarnelHelper/Platform/ActiveSeat.h"
#include "VarnelHelper/Platform/SocketActivation.h"

namespace varnel::HelperDaemon {

void run(const std::string& application, const Waits& waits) {
    // A write to a client that went away is an error of that connection.
    ::signal(SIGPIPE, SIG_IGN);
    // Every connection reads on threads of its own.
    HeapPolicy::helperStarted();

    // Process-wide objects, made in this order and never released.
    auto* log = new StderrLog();
    auto* context = new HelperContext();
    context->log = log;
    context->launchHash = CodeIdentity::runningHash();
    auto* idle = new IdleExit(waits.idle, [log](IdleExit::Why why) {
        if (why == IdleExit::Why::idled) log->line("helper exiting after idling");
        ::_exit(0);
    });
    context->idle = idle;
    context->jobs = new Jobs(idle, [log](const std::string& what) { log->line("a job failed: " + what); });
    context->authority = &Rights::systemAuthority();
    context->clientLimits.quietLimit = waits.quiet;
    context->clientLimits.sendTimeout = waits.send;
    context->clientLimits.workLimit = waits.work;
    context->favoured = [](uid_t uid) {
        if (uid == 0) return true;
        const std::optional<uid_t> active = ActiveSeat::user();
        return active && *active == uid;
    };

    std::string why;
    const int listening = SocketActivation::listeningSocket(why);
    if (listening < 0) {
        log->line("helper cannot start: " + why);
        ::_exit(1);
    }
    context->peerCheck = [application](const PeerCredentials& peer) {
        return PeerCheck::application(peer, application);
    };
    auto* listener = new Listener(*context);
    context->quit = [listener, idle] {
        listener->stopAccepting();
        idle->quit(std::chrono::milliseconds(500));
    };

    log->line("helper started as uid " + std::to_string(::getuid()) + " pid " + std::to_string(::getpid()) +
              " hash " + context->launchHash);
    idle->arm();
    if (!listener->run(listening)) log->line("helper stopped accepting: the listening socket failed");
    // Accepting is over (a quit, or a broken socket): the idle exit ends the
    // process once the connections and their work are done.
    idle->quit(std::chrono::milliseconds(500));
    for (;;) ::pause();
}

}  // namespace varnel::HelperDaemon
