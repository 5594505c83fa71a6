// The hand-over of a scan's chunks over a socket pair: a walker thread goes
// on while the application stores its chunk, and a chunk refused, unanswered
// or cut off still fails the walk with its code, no later than the thread's
// next chunk or the settling after the walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelHelper/ChunkDelivery.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;

// The application's end: stores each chunk's first byte by thread and
// answers with the status set for that byte, 0 unless told; a held byte is
// answered only once released.
struct Application {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int64_t, std::vector<int>> stored;
    std::map<int, int32_t> statuses;
    int held = -1;
    std::vector<Connection::Reply> silent;  // never answered

    Connection::CallHandler handler() {
        return [this](Method method, std::vector<Value> values, Connection::Reply reply) {
            ASSERT_EQ(method, Method::receive);
            const auto bytes = std::get<BorrowedBytes>(values[0]).bytes;
            const int first = bytes[0];
            const bool whole = std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == first; });
            std::unique_lock guard(lock);
            stored[std::get<int64_t>(values[1])].push_back(whole ? first : -1);
            changed.notify_all();
            if (statuses.count(first) && statuses[first] < 0) return silent.push_back(reply);
            changed.wait(guard, [&] { return held != first; });
            reply({int64_t(statuses.count(first) ? statuses[first] : 0)});
        };
    }
    void release() {
        std::lock_guard guard(lock);
        held = -1;
        changed.notify_all();
    }
    std::vector<int> of(int64_t thread) {
        std::lock_guard guard(lock);
        return stored[thread];
    }
};

struct Link {
    Application application;
    std::shared_ptr<Connection> app, helper;
    Link() {
        std::tie(app, helper) = Connection::pair();
        app->setCallHandler(application.handler());
        app->start();
        helper->start();
    }
    ~Link() {
        application.release();
        app->invalidate();
        helper->invalidate();
    }
};

TEST(ChunkDelivery, AWalkerGoesOnWhileItsChunkIsStored) {
    Link link;
    ChunkDelivery delivery(*link.helper, 2, 10s);
    std::vector<uint8_t> chunk(100000, 1);
    link.application.held = 1;  // the application takes its time over chunk 1
    EXPECT_EQ(delivery.send(0, chunk), 0);
    // The chunk was written whole before send returned: the walker may fill
    // its buffer with the next one at once.
    std::fill(chunk.begin(), chunk.end(), uint8_t(2));
    {
        std::unique_lock guard(link.application.lock);
        ASSERT_TRUE(link.application.changed.wait_for(guard, 10s, [&] { return !link.application.stored[0].empty(); }));
    }
    std::thread other([&] { EXPECT_EQ(delivery.send(1, std::vector<uint8_t>(10, 9)), 0); });
    other.join();
    link.application.release();
    EXPECT_EQ(delivery.send(0, chunk), 0);  // takes chunk 1's answer first
    EXPECT_EQ(delivery.settle(), 0);
    EXPECT_EQ(link.application.of(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(link.application.of(1), (std::vector<int>{9}));
}

TEST(ChunkDelivery, AFailedChunkFailsTheThreadByItsNextChunkOrTheSettling) {
    struct Case {
        const char* what;
        int32_t status;     // of the thread's first chunk: < 0 never answered
        int chunks;         // the thread sends, stopping at the first failure
        int32_t sent;       // what the failing send returned, 0 when none failed
        int32_t settled;
        size_t delivered;   // chunks the application saw
    };
    const Case cases[] = {
        {"refused, then another chunk", 28, 3, 28, 0, 1},
        {"refused as the thread's last", 28, 1, 0, 28, 1},
        {"never answered, then another chunk", -1, 2, Connection::timedOut, 0, 1},
        {"never answered as the thread's last", -1, 1, 0, Connection::timedOut, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Link link;
        link.application.statuses[10] = test.status;
        ChunkDelivery delivery(*link.helper, 1, 200ms);
        int32_t sent = 0;
        for (int i = 0; i < test.chunks && sent == 0; ++i) sent = delivery.send(0, std::vector<uint8_t>(64, uint8_t(10 + i)));
        EXPECT_EQ(sent, test.sent);
        EXPECT_EQ(delivery.settle(), test.settled);
        EXPECT_EQ(link.application.of(0).size(), test.delivered);
    }

    // The application gone while a chunk waits for its answer.
    Link link;
    link.application.statuses[10] = -1;
    ChunkDelivery delivery(*link.helper, 1, 10s);
    EXPECT_EQ(delivery.send(0, std::vector<uint8_t>(64, 10)), 0);
    link.app->invalidate();
    EXPECT_EQ(delivery.settle(), Connection::connectionGone);
    EXPECT_EQ(delivery.send(0, std::vector<uint8_t>(64, 11)), 0);  // goes nowhere; its answer tells
    EXPECT_EQ(delivery.settle(), Connection::connectionGone);
}

}  // namespace
}  // namespace varnel
