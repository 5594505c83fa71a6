#pragma once
// Accepts the helper's connections: one HelperService per connection, at
// most `maxConnections` at a time and at most `maxPerUser` of one uid, so
// that one local user cannot take every place from another (beyond either
// a connection is closed at once and logged: the socket is open to every
// local user). The connections of a favoured user (the context's; root and
// the user at the active seat) do not count against `maxConnections`, so
// that however many accounts hold every place, they still get theirs; they
// have `maxPerUser` each all the same. A connection that runs no scan and
// no delete for the client limits' work limit is closed, however many calls
// it makes. Each connection gets the context's client limits (a favoured
// user's with the context's favoured frames as its shared budget), and one
// closed for its silence or for leaving its replies unread is logged. Each
// accepted connection counts as open for the idle exit until it has ended
// and its last call has run, and each call that runs counts as work, so
// that neither the idle exit nor a quit ends the helper under a call.
//
// Thread rule: run() blocks the thread that calls it (the helper's main
// thread) until stopAccepting(); serve() and stopAccepting() may be called
// from any thread. The destructor ends every connection and waits for their
// invalidation handlers, each of which waits for its connection's calls to
// end: no call of the listener's runs after it. Jobs the calls started are
// the context's Jobs' to wait for. The installed helper never runs it.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelHelper/HelperContext.h"

namespace varnel {

class Listener {
public:
    static constexpr size_t defaultMaxConnections = 16;
    static constexpr size_t defaultMaxPerUser = 4;

    explicit Listener(const HelperContext& context, size_t maxConnections = defaultMaxConnections,
                      size_t maxPerUser = defaultMaxPerUser);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Accepts on `listening` (a listening AF_UNIX stream socket, not owned)
    // until stopAccepting(). False when the socket fails.
    bool run(int listening);
    // After a quit: later clients wait in the socket's backlog for the next
    // helper process.
    void stopAccepting();

    // Serves one connected socket, taking ownership of `fd`; false when it was
    // refused (and closed).
    bool serve(int fd);

    size_t open() const;

private:
    // Whether a connection other than `id` has work (Connection::working).
    bool othersWorking(uint64_t id) const;

    const HelperContext& context_;
    const size_t maxConnections_;
    const size_t maxPerUser_;
    int wake_[2] = {-1, -1};  // a pipe that ends run()'s wait

    mutable std::mutex lock_;  // guards the fields below
    std::condition_variable ended_;
    uint64_t nextID_ = 1;
    std::map<uint64_t, std::shared_ptr<Connection>> connections_;
    std::map<uint32_t, size_t> perUser_;  // open connections by uid
    size_t favouredOpen_ = 0;             // open connections of favoured users
};

}  // namespace varnel
