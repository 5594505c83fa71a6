#pragma once
// The hand-over of an administrator scan's chunks to the application, as the
// walk's send and settle functions (StreamedWalk). A walker thread's chunk
// goes out and the thread walks on; the application's answer to it is taken
// before the thread's next chunk goes out, or by settle() after the walk for
// each thread's last one. So a walker never waits while the application
// stores its chunk, only while the chunk is written to the socket, and each
// thread has at most one chunk unanswered. A chunk refused, or left
// unanswered for `wait` after it went out, still fails the walk with its
// code (the application's status, 54 for a connection gone, 60 for the
// time-out), no later than the thread's next chunk, which then is not sent.
//
// Threading: send(n, ...) is called by walker thread n only, one chunk at a
// time; settle() after every walker thread has ended.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VarnelCore/Helper/Connection.h"

namespace varnel {

class ChunkDelivery {
public:
    // For walker threads 0 ..< threads.
    ChunkDelivery(Connection& connection, int threads, std::chrono::milliseconds wait)
        : connection_(connection), wait_(wait), unanswered_(size_t(threads)) {}

    // 0 when the chunk went out and the thread's earlier one was stored;
    // else the earlier one's failure, and this chunk is not sent.
    int32_t send(int thread, std::span<const uint8_t> chunk);
    // Waits for every chunk still unanswered: 0, or the first failure.
    int32_t settle();

private:
    struct Unanswered {
        std::optional<Connection::Sent> sent;
        std::chrono::steady_clock::time_point deadline;
    };
    int32_t answer(Unanswered& slot);

    Connection& connection_;
    const std::chrono::milliseconds wait_;
    std::vector<Unanswered> unanswered_;  // slot n: walker thread n's
};

}  // namespace varnel
