#pragma once
// Accepts the helper's connections: one HelperService per connection, at
// most `maxConnections` at a time (beyond that a connection is closed at
// once and logged: the socket is open to every local user). Each accepted
// connection counts as open for the idle exit until it ends.
//
// Thread rule: run() blocks the thread that calls it (the helper's main
// thread) until stopAccepting(); serve() and stopAccepting() may be called
// from any thread. The destructor ends every connection and waits for their
// invalidation handlers; the installed helper never runs it.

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

    explicit Listener(const HelperContext& context, size_t maxConnections = defaultMaxConnections);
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
    const HelperContext& context_;
    const size_t maxConnections_;
    int wake_[2] = {-1, -1};  // a pipe that ends run()'s wait

    mutable std::mutex lock_;  // guards the fields below
    std::condition_variable ended_;
    uint64_t nextID_ = 1;
    std::map<uint64_t, std::shared_ptr<Connection>> connections_;
};

}  // namespace varnel
