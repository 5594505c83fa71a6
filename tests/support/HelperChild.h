#pragma once
// The helper's service in a forked child process, on one end of a socket
// pair, with a granting TestAuthority in place of polkit: an administrator
// scan or delete crosses a real process boundary without root's polkit
// rules. For tests and the bench only.
//
// Fork before this process starts threads of its own. The child ends (exit
// status 0) once the connection has ended and its work is done.

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelHelper/HelperContext.h"
#include "VarnelHelper/HelperLog.h"
#include "VarnelHelper/IdleExit.h"
#include "VarnelHelper/Jobs.h"
#include "VarnelHelper/Listener.h"
#include "support/TestAuthority.h"

namespace varnel::test {

class SilentLog final : public HelperLog {
protected:
    void emit(const std::string&) override {}
};

struct HelperChild {
    pid_t pid = -1;
    std::shared_ptr<Connection> connection;  // this process's end, started
};

// `handler` answers the helper's calls back (the ScanSink); `invalidation`
// runs when the connection ends.
inline HelperChild startHelperChild(Connection::CallHandler handler, std::function<void()> invalidation = {}) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(fds[0]);
        // Never released: the child ends with _exit.
        auto* context = new HelperContext();
        context->log = new SilentLog();
        context->launchHash = "child";
        auto* idle = new IdleExit(std::chrono::milliseconds(0), [](IdleExit::Why) { ::_exit(0); });
        context->idle = idle;
        context->jobs = new Jobs(idle);
        context->authority = new TestAuthority();
        auto* listener = new Listener(*context);
        if (!listener->serve(fds[1])) ::_exit(1);
        idle->arm();
        for (;;) ::pause();
    }
    ::close(fds[1]);
    HelperChild helper;
    helper.pid = child;
    helper.connection = Connection::make(fds[0], peerCredentials(fds[0]).value_or(PeerCredentials{}));
    helper.connection->setCallHandler(std::move(handler));
    helper.connection->setInvalidationHandler(std::move(invalidation));
    helper.connection->start();
    return helper;
}

// The application's end of an administrator scan across processes: chunks go
// to a streamed receiver, the result is handed to whoever waits on `result`.
class ReceivingSink : public ScanSink {
public:
    ReceivingSink(ScanRequest request, std::string index) : receiver(request, std::move(index)) {}
    void receive(std::span<const uint8_t> chunk, int64_t thread, ReceiveReply reply) override {
        reply(receiver.receive(thread, chunk));
    }
    void finish(std::vector<uint8_t> data, FinishReply reply) override {
        result.set_value(std::move(data));
        reply();
    }
    StreamedScanReceiver receiver;
    std::promise<std::vector<uint8_t>> result;
};

}  // namespace varnel::test
