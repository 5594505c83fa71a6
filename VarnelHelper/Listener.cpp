/*
 * Accepts local clients and ties each one's socket, service and place in the counts together until
 * it ends. run() waits for a client or a wake byte and hands each accepted socket to serve(),
 * which admits or refuses it, wires its handlers and starts it. The invalidation handler undoes
 * what serve() counted, and the destructor waits for those handlers by watching the connection map
 * empty. The map and the counts share one lock, so that checking a limit and taking a place are
 * one step.
 */
#include "VarnelHelper/Listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelHelper/HelperLog.h"
#include "VarnelHelper/HelperService.h"
#include "VarnelHelper/IdleExit.h"

namespace varnel {
namespace {

// "5 s", or "300 ms" for a wait of no whole seconds.
std::string spoken(std::chrono::milliseconds wait) {
    // A wait of 1500 ms stays "1500 ms" rather than being cut to "1 s".
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

// A call counted as running work for the idle exit while it lives.
class Working {
public:
    explicit Working(IdleExit& idle) : idle_(idle) { idle_.workStarted(); }
    ~Working() { idle_.workEnded(); }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

private:
    IdleExit& idle_;
};

}  // namespace

Listener::Listener(const HelperContext& context, size_t maxConnections, size_t maxPerUser)
    : context_(context), maxConnections_(maxConnections), maxPerUser_(maxPerUser) {
    // Non-blocking, so that stopAccepting() cannot hang on a full pipe; a full pipe is already
    // readable, so run() wakes all the same.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
}

Listener::~Listener() {
    std::unique_lock guard(lock_);
    for (auto& [id, connection] : connections_) connection->invalidate();
    // The wait releases the lock, which each invalidation handler needs to take its entry out of
    // the map.
    ended_.wait(guard, [&] { return connections_.empty(); });
    guard.unlock();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool Listener::othersWorking(uint64_t id) const {
    std::lock_guard guard(lock_);
    for (const auto& [other, connection] : connections_) {
        if (other != id && connection->working()) return true;
    }
    return false;
}

size_t Listener::open() const {
    std::lock_guard guard(lock_);
    return connections_.size();
}

void Listener::stopAccepting() {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &byte, 1);
}

bool Listener::run(int listening) {
    for (;;) {
        pollfd fds[2] = {{listening, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Looked at before the socket, so that a client arriving together with the stop stays in
        // the backlog. The byte is never read, so the pipe stays readable and a later run() also
        // stops.
        if (fds[1].revents != 0) return true;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return false;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A client that gave up before it was accepted, or a transient
            // shortage: the listener carries on.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EMFILE || errno == ENFILE ||
                errno == ENOBUFS || errno == ENOMEM || errno == EPROTO)
                continue;
            return false;
        }
        serve(fd);
    }
}

bool Listener::serve(int fd) {
    auto peer = peerCredentials(fd);
    if (!peer) {
        ::close(fd);
        return false;
    }
    uint64_t id = 0;
    std::shared_ptr<Connection> connection;
    std::string refused;
    const bool favoured = context_.favoured && context_.favoured(peer->uid);
    {
        std::lock_guard guard(lock_);
        // Each favoured connection is in the map too, so the difference cannot go below zero. With
        // a limit of 16 and 18 open, 3 of them favoured, 15 count and one more ordinary client
        // gets in; at 19 open the next is refused.
        if (!favoured && connections_.size() - favouredOpen_ >= maxConnections_) {
            refused = "too many connections";
        } else if (perUser_[peer->uid] >= maxPerUser_) {
            refused = "too many connections of uid " + std::to_string(peer->uid);
        } else {
            id = nextID_++;
            connection = Connection::make(fd, *peer);
            connections_[id] = connection;
            ++perUser_[peer->uid];
            if (favoured) ++favouredOpen_;
        }
    }
    if (!connection) {
        // Logged before the close, so that whoever sees the connection end
        // can already read why.
        context_.log->peerLine(peer->uid, favoured,
                               "refused a connection from pid " + std::to_string(peer->pid) + ": " + refused);
        ::close(fd);
        return false;
    }
    // The connection's call handler keeps the service alive, while the service holds the
    // connection weakly, so the two form no cycle.
    auto service = std::make_shared<HelperService>(context_, connection, *peer, favoured,
                                                   [this, id] { return othersWorking(id); });
    connection->setCallHandler([this, serve = HelperCalls::serve(service)](Method method, std::vector<Value> values,
                                                                           Connection::Reply reply) {
        // A call that runs is work: the helper does not end under it.
        const Working working(*context_.idle);
        try {
            serve(method, std::move(values), reply);
        } catch (const std::exception& error) {
            // A fault of this call ends its connection, not the helper.
            context_.log->line("a " + std::string(FrameFormat::selector(method)) + " call failed: " + error.what());
            reply.refuse();
        }
    });
    Connection::Limits connectionLimits = context_.clientLimits;
    // Changed in this connection's own copy, and only where a shared budget is set; without one, a
    // favoured user has none either.
    if (favoured && connectionLimits.shared) connectionLimits.shared = context_.favouredFrames;
    connection->setLimits(connectionLimits);
    context_.idle->opened();
    // Holds the connection weakly, since a strong pointer inside its own handler could keep it
    // alive for good.
    connection->setInvalidationHandler([this, service, id, favoured, uid = peer->uid, pid = peer->pid,
                                        weak = std::weak_ptr<Connection>(connection)] {
        const auto ended = weak.lock();
        const Connection::Ending why = ended ? ended->ending() : Connection::Ending::closed;
        const std::string closed = "closed a connection from pid " + std::to_string(pid) + ": ";
        auto note = [&](const std::string& text) { context_.log->peerLine(uid, favoured, closed + text); };
        const Connection::Limits& limits = context_.clientLimits;
        if (why == Connection::Ending::quiet)
            note("no call came for " + spoken(limits.quietLimit));
        else if (why == Connection::Ending::stalled)
            note("it read nothing for " + spoken(limits.sendTimeout));
        else if (why == Connection::Ending::workless)
            note("no scan or delete for " + spoken(limits.workLimit));
        // Comes before the wait below: it releases a call that is held up by a pending
        // authorization check, which waitForCalls() would otherwise sit through.
        service->invalidated();
        // Its last call runs to its end before the connection counts as
        // closed: nothing of a call outlives the listener, and the idle exit
        // does not end the helper under it.
        if (ended) ended->waitForCalls();
        context_.idle->closed();
        std::lock_guard guard(lock_);
        connections_.erase(id);
        if (--perUser_[uid] == 0) perUser_.erase(uid);
        if (favoured) --favouredOpen_;
        // Notified while the lock is held, so that the destructor cannot go on and destroy the
        // condition variable under this call.
        ended_.notify_all();
    });
    context_.log->peerLine(peer->uid, favoured, "accepted a connection from pid " + std::to_string(peer->pid));
    // Started last, once the handlers, the limits and the open count are in place, so that an
    // early end finds something to undo.
    connection->start();
    return true;
}

}  // namespace varnel
