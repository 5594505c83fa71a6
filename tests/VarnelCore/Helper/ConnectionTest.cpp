// Connections over socket pairs: calls both ways at once, replies that pass a
// busy executor, time-outs, the end of a connection, hostile bytes from the
// peer, and the two peer checks.

#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <thread>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "support/AsNobody.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;

// The threads this process runs now, by id. The thread sanitizer starts a
// thread of its own, which sleeps outside any lock, when the process starts
// its first thread: one started and ended here first keeps that one out of
// the threads a later call finds new.
std::set<pid_t> threadsNow() {
    static const bool sanitizerThreadStarted = (std::thread([] {}).join(), true);
    (void)sanitizerThreadStarted;
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(pid_t(std::stol(entry.path().filename().string())));
    return ids;
}

// Whether each of `threads` waits on a lock or a condition (blocked in the
// futex call) rather than running, reading or polling its socket. A
// connection's reader waits so only while it has no room for what it would
// read; otherwise it waits in poll() or recv().
bool allWaitOnLocks(const std::set<pid_t>& threads) {
    for (pid_t id : threads) {
        std::ifstream call("/proc/self/task/" + std::to_string(id) + "/syscall");
        long number = -1;
        if (!(call >> number) || number != SYS_futex) return false;
    }
    return true;
}

// Polls `condition` for up to a minute: under the thread sanitizer on a
// busy machine a reader can take many seconds to fill its budget.
template <typename Condition>
bool eventually(Condition condition) {
    for (int look = 0; look < 6000; ++look) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Records that the invalidation handler ran, and how many times.
struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;

    std::function<void()> handler() {
        return [this] {
            std::lock_guard guard(lock);
            ++count;
            changed.notify_all();
        };
    }
    bool wait() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return count > 0; });
    }
};

// A pair of started connections with the given call handlers.
struct Pair {
    std::shared_ptr<Connection> app, helper;
    Ended appEnded, helperEnded;

    Pair(Connection::CallHandler appHandler, Connection::CallHandler helperHandler) {
        std::tie(app, helper) = Connection::pair();
        app->setCallHandler(std::move(appHandler));
        helper->setCallHandler(std::move(helperHandler));
        app->setInvalidationHandler(appEnded.handler());
        helper->setInvalidationHandler(helperEnded.handler());
        app->start();
        helper->start();
    }
    ~Pair() {
        app->invalidate();
        helper->invalidate();
        appEnded.wait();  // the handlers use this object
        helperEnded.wait();
    }
};

TEST(Connection, CallsBothWaysPassABusyExecutor) {
    // The helper's scan handler blocks its executor until four threads of its
    // own have each had eight `receive` replies from the application; the
    // application meanwhile asks for progress from other threads. Were
    // replies queued behind the executor, every call here would time out.
    std::atomic<int> received{0};
    Connection* helperEnd = nullptr;
    Pair pair(
        [&](Method method, std::vector<Value> values, Connection::Reply reply) {
            ASSERT_EQ(method, Method::receive);
            // The chunk is lent from the reader's buffer for the call.
            received += int(std::get<BorrowedBytes>(values[0]).bytes.size());
            reply({std::get<int64_t>(values[1])});  // the status echoes the thread number
        },
        [&](Method method, std::vector<Value>, Connection::Reply reply) {
            if (method == Method::identity) return reply({int64_t(0), int64_t(1), std::string("h")});
            ASSERT_EQ(method, Method::scan);
            std::vector<std::thread> walkers;
            std::atomic<int> right{0};
            for (int thread = 0; thread < 4; ++thread) {
                walkers.emplace_back([&, thread] {
                    for (int i = 0; i < 8; ++i) {
                        auto answer = HelperCalls::receive(*helperEnd, std::vector<uint8_t>(1000, 1), thread, 5s);
                        if (answer.ok() && answer.value == thread) ++right;
                    }
                });
            }
            for (auto& walker : walkers) walker.join();
            reply({int64_t(right.load()), std::string()});
        });
    helperEnd = pair.helper.get();

    auto scan = std::async(std::launch::async, [&] {
        return HelperCalls::scan(*pair.app, {1}, std::vector<uint8_t>(32), 10s);
    });
    // Other threads of the application call meanwhile; theirs queue behind
    // the scan on the helper's executor and are answered in turn.
    std::vector<std::thread> pollers;
    std::atomic<int> identities{0};
    for (int i = 0; i < 3; ++i) {
        pollers.emplace_back([&] {
            for (int j = 0; j < 5; ++j) identities += HelperCalls::identity(*pair.app, 10s).ok();
        });
    }
    auto answer = scan.get();
    for (auto& poller : pollers) poller.join();
    ASSERT_EQ(answer.status, 0);
    EXPECT_EQ(answer.value.code, 32);
    EXPECT_EQ(received.load(), 32 * 1000);
    EXPECT_EQ(identities.load(), 15);
}

TEST(Connection, ChunksOfDifferentThreadsAreStoredSideBySideAndInOrderWithinEach) {
    // The first chunk of walker thread 0 is held until the first chunk of
    // thread 1 has been stored: were chunks stored one at a time, thread 1's
    // would wait behind thread 0's and the hold would time out. Every chunk
    // carries its thread and sequence number in all its bytes, so a lent
    // chunk whose buffer were reused under it would show.
    constexpr int threads = 4, chunks = 12;
    std::mutex lock;
    std::condition_variable changed;
    bool secondStored = false, heldInVain = false;
    std::vector<std::vector<int>> order(threads);
    int damaged = 0;
    Pair pair(
        [&](Method method, std::vector<Value> values, Connection::Reply reply) {
            ASSERT_EQ(method, Method::receive);
            ASSERT_TRUE(std::holds_alternative<BorrowedBytes>(values[0]));  // lent from the reader's buffer
            const auto bytes = std::get<BorrowedBytes>(values[0]).bytes;
            const int64_t thread = std::get<int64_t>(values[1]);
            const int sequence = bytes.empty() ? -1 : bytes[0];
            std::unique_lock guard(lock);
            if (thread == 0 && sequence == 0)
                heldInVain = !changed.wait_for(guard, 10s, [&] { return secondStored; });
            if (std::any_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b != bytes[0]; })) ++damaged;
            order[size_t(thread)].push_back(sequence - 16 * int(thread));
            if (thread == 1) secondStored = true;
            changed.notify_all();
            reply({int64_t(0)});
        },
        nullptr);
    std::vector<std::thread> walkers;
    std::atomic<int> stored{0};
    for (int thread = 0; thread < threads; ++thread) {
        walkers.emplace_back([&, thread] {
            for (int i = 0; i < chunks; ++i) {
                const std::vector<uint8_t> chunk(size_t(50000 + 1000 * i), uint8_t(i + 16 * thread));
                stored += HelperCalls::receive(*pair.helper, chunk, thread, 30s).ok();
            }
        });
    }
    for (auto& walker : walkers) walker.join();
    EXPECT_EQ(stored.load(), threads * chunks);
    std::lock_guard guard(lock);
    EXPECT_FALSE(heldInVain);
    EXPECT_EQ(damaged, 0);
    std::vector<int> inOrder(chunks);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    for (int thread = 0; thread < threads; ++thread) EXPECT_EQ(order[size_t(thread)], inOrder) << thread;
}

TEST(Connection, TimeOutWinsAndALateReplyIsDropped) {
    std::vector<Connection::Reply> held;
    std::mutex heldLock;
    Pair pair(nullptr, [&](Method method, std::vector<Value>, Connection::Reply reply) {
        if (method == Method::deleteProgress) return reply({int64_t(7)});
        std::lock_guard guard(heldLock);
        held.push_back(reply);  // never answered in time
    });
    const auto before = std::chrono::steady_clock::now();
    auto late = HelperCalls::identity(*pair.app, 100ms);
    EXPECT_EQ(late.status, Connection::timedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
    {
        std::lock_guard guard(heldLock);
        ASSERT_EQ(held.size(), 1u);
        held[0]({int64_t(0), int64_t(1), std::string("late")});
        held[0]({int64_t(0), int64_t(1), std::string("twice")});  // only the first use sends
    }
    // The late reply went nowhere; the next call gets its own answer.
    auto next = HelperCalls::deleteProgress(*pair.app, 5s);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.value, 7);
    EXPECT_TRUE(pair.app->valid());
}

TEST(Connection, EndOfFileFailsEveryPendingCallThenRunsTheHandlerOnce) {
    std::atomic<int> arrived{0};
    std::vector<Connection::Reply> held;  // executor only
    Pair pair(nullptr, [&](Method, std::vector<Value>, Connection::Reply reply) {
        held.push_back(reply);
        ++arrived;
    });
    // Three calls wait at once; the helper's executor takes them one by one
    // and answers none.
    std::vector<std::future<int32_t>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return HelperCalls::quit(*pair.app, 30s).status; }));
    while (arrived < 3) std::this_thread::sleep_for(1ms);

    pair.helper->invalidate();  // the application reads end of file
    for (auto& call : calls) EXPECT_EQ(call.get(), Connection::connectionGone);
    ASSERT_TRUE(pair.appEnded.wait());
    EXPECT_FALSE(pair.app->valid());
    EXPECT_EQ(HelperCalls::quit(*pair.app, 30s).status, Connection::connectionGone);  // at once
    pair.app->invalidate();
    // The connection's threads hold it until they end, the reader after its
    // handler: once this test holds it alone, no handler can run any more.
    ASSERT_TRUE(eventually([&] { return pair.app.use_count() == 1; }));
    std::lock_guard guard(pair.appEnded.lock);
    EXPECT_EQ(pair.appEnded.count, 1);
}

// One connection with a raw socket at the other end, to send it anything.
// Without a handler of its own every call is answered at once with no values.
struct RawPeer {
    int raw = -1;
    std::shared_ptr<Connection> connection;
    Ended ended;
    std::atomic<int> calls{0};

    explicit RawPeer(Connection::Limits limits = {}, Connection::CallHandler handler = {}) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        raw = fds[0];
        connection = Connection::make(fds[1], {});
        if (!handler) {
            handler = [this](Method, std::vector<Value>, Connection::Reply reply) {
                ++calls;
                reply({});
            };
        }
        connection->setCallHandler(std::move(handler));
        connection->setLimits(limits);
        connection->setInvalidationHandler(ended.handler());
        connection->start();
    }
    ~RawPeer() {
        connection->invalidate();
        ended.wait();
        ::close(raw);
    }
    void send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::send(raw, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
};

TEST(Connection, HostileBytesEndTheConnectionWithoutACrash) {
    const std::vector<uint8_t> quit = FrameFormat::encode({Frame::Kind::call, 1, Method::quit, {}});
    const uint32_t over = FrameFormat::maxBody + 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool closeAfter;
    };
    std::vector<uint8_t> wrongType = FrameFormat::encode({Frame::Kind::call, 1, Method::finish, {std::vector<uint8_t>{}}});
    wrongType[4 + 14] = uint8_t(ValueType::integer);
    const Case cases[] = {
        {"oversized header", {uint8_t(over), uint8_t(over >> 8), uint8_t(over >> 16), uint8_t(over >> 24)}, false},
        {"garbage", {5, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 0}, false},
        {"wrong type", wrongType, false},
        {"half a frame, then the end", std::vector<uint8_t>(quit.begin(), quit.end() - 3), true},
        {"a reply nobody asked for, then garbage",
         [] {
             auto bytes = FrameFormat::encode({Frame::Kind::reply, 99, Method::quit, {}});
             bytes.insert(bytes.end(), {1, 0, 0, 0, 7});
             return bytes;
         }(),
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        RawPeer peer;
        // A call of its own is pending when the bytes come.
        auto pending = std::async(std::launch::async, [&] { return HelperCalls::stopScan(*peer.connection, 30s).status; });
        peer.send(test.bytes);
        if (test.closeAfter) ::shutdown(peer.raw, SHUT_WR);
        EXPECT_EQ(pending.get(), Connection::connectionGone);
        EXPECT_TRUE(peer.ended.wait());
        EXPECT_EQ(peer.calls.load(), 0);
    }

    // A well-formed call after all that on a new connection is served.
    RawPeer peer;
    peer.send(quit);
    uint8_t reply[64];
    EXPECT_GT(::recv(peer.raw, reply, sizeof reply, 0), 0);
    EXPECT_EQ(peer.calls.load(), 1);
}

TEST(Connection, AReplyOfAnotherMethodEndsTheConnection) {
    // Its call is failed with the others at the end, while other threads
    // may be making calls of their own.
    RawPeer peer;
    auto pending = std::async(std::launch::async, [&] { return HelperCalls::stopScan(*peer.connection, 30s).status; });
    std::vector<uint8_t> call(64);
    ASSERT_GE(::recv(peer.raw, call.data(), call.size(), 0), ssize_t(FrameFormat::headerSize + 14));
    uint64_t serial = 0;
    for (int i = 7; i >= 0; --i) serial = serial << 8 | call[FrameFormat::headerSize + 1 + size_t(i)];
    auto others = std::async(std::launch::async, [&] {
        int gone = 0;
        for (int i = 0; i < 50; ++i) gone += HelperCalls::identity(*peer.connection, 30s).status == Connection::connectionGone;
        return gone;
    });
    peer.send(FrameFormat::encode({Frame::Kind::reply, serial, Method::quit, {}}));
    EXPECT_EQ(pending.get(), Connection::connectionGone);
    EXPECT_TRUE(peer.ended.wait());
    EXPECT_EQ(others.get(), 50);  // none of them was answered
}

TEST(Connection, APeerThatWentAwayIsNoSignal) {
    // SIGPIPE keeps its default action here: a write without MSG_NOSIGNAL
    // would end the test program.
    struct sigaction previous {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, &previous);
    {
        RawPeer peer;
        ::close(peer.raw);
        peer.raw = -1;
        auto answer = HelperCalls::finish(*peer.connection, std::vector<uint8_t>(1 << 20, 1), 5s);
        EXPECT_EQ(answer.status, Connection::connectionGone);
        Connection::Reply none;
        none({});  // a reply without a connection does nothing
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(Connection, AnUnansweredMethodEndsTheConnection) {
    // The helper does not answer ScanSink calls.
    class Silent : public HelperProtocol {
        void identity(IdentityReply reply) override { reply(0, 1, "h"); }
        void deleteItems(std::vector<std::string>, std::vector<uint8_t>, DeleteReply reply) override { reply({}, 0, ""); }
        void deleteProgress(DeleteProgressReply reply) override { reply(0); }
        void deleteResults(DeleteResultsReply reply) override { reply({}, 0); }
        void scan(std::vector<uint8_t>, std::vector<uint8_t>, ScanReply reply) override { reply(0, ""); }
        void scanProgress(ScanProgressReply reply) override { reply(0, 0, ""); }
        void stopScan(DoneReply reply) override { reply(); }
        void quit(DoneReply reply) override { reply(); }
    };
    Pair pair(nullptr, HelperCalls::serve(std::make_shared<Silent>()));
    auto identity = HelperCalls::identity(*pair.app, 5s);
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity.value.launchHash, "h");
    EXPECT_EQ(HelperCalls::receive(*pair.app, {}, 0, 5s).status, Connection::connectionGone);
    EXPECT_TRUE(pair.helperEnded.wait());
}

// Frames of `count` calls of `method`, serials from 1, back to back.
std::vector<uint8_t> callsOf(Method method, int count) {
    std::vector<uint8_t> bytes;
    for (int serial = 1; serial <= count; ++serial) {
        const auto frame = FrameFormat::encode({Frame::Kind::call, uint64_t(serial), method, {}});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// Writes all of `bytes`, blocking as the socket fills; false when it fails.
bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) << 10;
    }
    return 0;
}

TEST(ConnectionLimits, APeerThatSendsFasterThanItsCallsRunIsReadNoFurther) {
    // The executor holds every call until released, while the peer sends
    // 50,000 calls. With room for 8 queued calls the reader stops reading, so
    // the peer's sends wait in full socket buffers instead of this process
    // queueing them all; once released, every call is answered.
    Connection::Limits limits;
    limits.queuedCalls = 8;
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> handled{0};
    const std::set<pid_t> before = threadsNow();
    RawPeer peer(limits, [&](Method, std::vector<Value>, Connection::Reply reply) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return open; });
        ++handled;
        reply({});
    });
    std::set<pid_t> peerThreads;  // its reader and its executor
    std::ranges::set_difference(threadsNow(), before, std::inserter(peerThreads, peerThreads.end()));
    constexpr int count = 50'000;
    std::atomic<bool> allSent{false};
    std::thread sender([&] { allSent = sendAll(peer.raw, callsOf(Method::stopScan, count)); });
    std::atomic<int64_t> replyBytes{0};
    std::thread drain([&] {
        uint8_t buffer[65536];
        ssize_t got = 0;
        while ((got = ::recv(peer.raw, buffer, sizeof buffer, 0)) > 0) replyBytes += got;
    });
    // The executor waits in the first call, and the reader for room: it
    // reads nothing more until the calls run.
    ASSERT_TRUE(eventually([&] { return allWaitOnLocks(peerThreads); }));
    EXPECT_FALSE(allSent.load()) << "the reader took every call in while none could run";
    {
        std::lock_guard guard(lock);
        open = true;
    }
    changed.notify_all();
    sender.join();
    EXPECT_TRUE(allSent.load());
    const int64_t replySize = int64_t(FrameFormat::encode({Frame::Kind::reply, 1, Method::stopScan, {}}).size());
    for (int i = 0; i < 2000 && replyBytes.load() < count * replySize; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(handled.load(), count);
    EXPECT_EQ(replyBytes.load(), count * replySize);
    EXPECT_TRUE(peer.connection->valid());
    ::shutdown(peer.raw, SHUT_RDWR);
    drain.join();
}

TEST(ConnectionLimits, AFrameTakesMemoryOnlyAsItsBytesArrive) {
    // Eight peers each promise the largest frame and send 4 KiB of it: the
    // readers hold a few pages each, not the 20 MiB the headers promise.
    const int64_t before = residentBytes();
    std::vector<std::unique_ptr<RawPeer>> promising;
    std::vector<uint8_t> promise(FrameFormat::headerSize + 4096, 0);
    for (size_t i = 0; i < FrameFormat::headerSize; ++i) promise[i] = uint8_t(FrameFormat::maxBody >> (8 * i));
    for (int i = 0; i < 8; ++i) {
        promising.push_back(std::make_unique<RawPeer>());
        promising.back()->send(promise);
    }
    // Each reader has taken its 4 KiB in: nothing is left queued on its
    // socket (a Unix socket counts a sent byte until the other end reads it).
    auto unread = [](int fd) {
        int queued = -1;
        return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
    };
    for (auto& peer : promising) {
        for (int i = 0; i < 1000 && unread(peer->raw) != 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(unread(peer->raw), 0) << "a reader left its bytes unread";
    }
    const int64_t grown = residentBytes() - before;
    EXPECT_LT(grown, int64_t(32) << 20) << (grown >> 20) << " MiB for eight promises";

    // A large frame that comes in small pieces still arrives whole.
    std::vector<uint8_t> payload(3u << 20);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + (i >> 16));
    std::promise<std::vector<uint8_t>> got;
    RawPeer peer({}, [&](Method method, std::vector<Value> values, Connection::Reply reply) {
        if (method == Method::finish) got.set_value(std::get<std::vector<uint8_t>>(values[0]));
        reply({});
    });
    const auto frame = FrameFormat::encode({Frame::Kind::call, 1, Method::finish, {payload}});
    for (size_t at = 0; at < frame.size(); at += 7000)
        peer.send({frame.begin() + long(at), frame.begin() + long(std::min(frame.size(), at + 7000))});
    auto arrived = got.get_future();
    ASSERT_EQ(arrived.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(arrived.get() == payload);
}

TEST(ConnectionLimits, AFrameHoldsTheRoomOfItsDecodedValuesInTheSharedBudget) {
    // A delete of a million empty paths: 4 MiB on the wire, some 36 MB once
    // each path is a string object of its own. Two peers share a 40 MiB budget.
    // The first frame's call holds its decoded room until it has run, so
    // the second frame waits, though both their bytes would fit.
    const auto budget = std::make_shared<FrameBudget>(size_t(40) << 20);
    Connection::Limits limits;
    limits.shared = budget;
    const std::vector<uint8_t> frame = FrameFormat::encode(
        {Frame::Kind::call, 1, Method::deleteItems, {std::vector<std::string>(1'000'000), std::vector<uint8_t>{}}});
    const size_t decoded = FrameFormat::decodedSize(std::span(frame).subspan(FrameFormat::headerSize));
    EXPECT_GE(decoded, 1'000'000 * sizeof(std::string));
    EXPECT_LE(decoded, frame.size() + 1'000'000 * sizeof(std::string) + 256);

    std::promise<size_t> firstHeld;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RawPeer first(limits, [&](Method, std::vector<Value> values, Connection::Reply reply) {
        firstHeld.set_value(budget->held());
        released.wait();
        values.clear();
        reply({std::vector<uint8_t>{}, int64_t(0), std::string()});
    });
    std::promise<void> secondRan;
    const std::set<pid_t> before = threadsNow();
    RawPeer second(limits, [&](Method, std::vector<Value>, Connection::Reply reply) {
        secondRan.set_value();
        reply({std::vector<uint8_t>{}, int64_t(0), std::string()});
    });
    std::set<pid_t> secondThreads;  // its reader and its executor
    std::ranges::set_difference(threadsNow(), before, std::inserter(secondThreads, secondThreads.end()));
    first.send(frame);
    auto held = firstHeld.get_future();
    ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
    EXPECT_GE(held.get(), decoded);
    std::thread sender([&] { second.send(frame); });
    auto ran = secondRan.get_future();
    // Its reader waits for room in the budget, its executor for a call.
    ASSERT_TRUE(eventually([&] { return allWaitOnLocks(secondThreads); }));
    EXPECT_NE(ran.wait_for(0s), std::future_status::ready) << "the second frame was decoded meanwhile";
    release.set_value();
    EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
    sender.join();
    EXPECT_TRUE(first.connection->valid());
    EXPECT_TRUE(second.connection->valid());

    // Three million empty paths, 12 MiB on the wire, would take over 96 MB:
    // more than the whole budget. The frame is never decoded, and the peer
    // that sent it is not talked to any more.
    std::atomic<int> calls{0};
    RawPeer third(limits, [&](Method, std::vector<Value>, Connection::Reply reply) {
        ++calls;
        reply({std::vector<uint8_t>{}, int64_t(0), std::string()});
    });
    std::thread bulk([&, huge = FrameFormat::encode({Frame::Kind::call, 1, Method::deleteItems,
                                                     {std::vector<std::string>(3'000'000), std::vector<uint8_t>{}}})] {
        ::send(third.raw, huge.data(), huge.size(), MSG_NOSIGNAL);
    });
    EXPECT_TRUE(third.ended.wait());
    bulk.join();
    EXPECT_EQ(third.connection->ending(), Connection::Ending::broken);
    EXPECT_EQ(calls.load(), 0);
}

TEST(ConnectionLimits, APeerThatReadsNothingIsDroppedAfterTheSendTimeOut) {
    // Each reply is a megabyte: a few fill the socket. The time-out counts
    // from the last byte that went out, so a peer that reads slowly stays.
    Connection::Limits limits;
    limits.sendTimeout = 300ms;
    auto bigIdentity = [](Method, std::vector<Value>, Connection::Reply reply) {
        reply({int64_t(0), int64_t(1), std::string(1u << 20, 'x')});
    };
    {
        RawPeer slow(limits, bigIdentity);
        slow.send(callsOf(Method::identity, 8));
        int64_t read = 0;
        std::vector<uint8_t> buffer(64u << 10);
        // About 6 MB a second: a socket buffer of a few megabytes takes
        // longer than the time-out to drain, though bytes leave all along.
        while (read < 8 * int64_t(1u << 20)) {
            // fixed wait: the slow reader's pace
            std::this_thread::sleep_for(10ms);
            const ssize_t got = ::recv(slow.raw, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            read += got;
        }
        EXPECT_GE(read, 8 * int64_t(1u << 20));
        EXPECT_TRUE(slow.connection->valid());
    }
    RawPeer deaf(limits, bigIdentity);
    const auto sent = std::chrono::steady_clock::now();
    deaf.send(callsOf(Method::identity, 64));
    ASSERT_TRUE(deaf.ended.wait());
    EXPECT_EQ(deaf.connection->ending(), Connection::Ending::stalled);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
}

TEST(ConnectionLimits, AQuietPeerIsClosedUnlessAReplyIsOwedOrWorkRuns) {
    using Clock = std::chrono::steady_clock;
    Connection::Limits limits;
    limits.quietLimit = 300ms;
    {
        SCOPED_TRACE("nothing sent, and half a frame");
        const std::vector<uint8_t> call = callsOf(Method::quit, 1);
        for (size_t half : {size_t(0), size_t(10)}) {
            const auto opened = Clock::now();
            RawPeer peer(limits);
            if (half > 0) peer.send({call.begin(), call.begin() + long(half)});
            ASSERT_TRUE(peer.ended.wait());
            EXPECT_GE(Clock::now() - opened, 300ms);
            EXPECT_EQ(peer.connection->ending(), Connection::Ending::quiet);
            EXPECT_EQ(peer.calls.load(), 0);
        }
    }
    {
        SCOPED_TRACE("a call every 100 ms");
        RawPeer peer(limits);
        for (int i = 0; i < 10; ++i) {
            peer.send(callsOf(Method::stopScan, 1));
            // fixed wait: calls spaced within the quiet limit
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(peer.connection->valid());
        EXPECT_EQ(peer.calls.load(), 10);
    }
    // Returns once two peers opened one after the other, quiet, were closed
    // for it: the quiet limit has passed twice since the call.
    const auto quietTwice = [&] {
        for (int twice = 0; twice < 2; ++twice) {
            RawPeer quiet(limits);
            ASSERT_TRUE(quiet.ended.wait());
            ASSERT_EQ(quiet.connection->ending(), Connection::Ending::quiet);
        }
    };
    {
        SCOPED_TRACE("a reply held beyond the limit, then a Busy");
        std::promise<Connection::Reply> held;
        RawPeer peer(limits, [&](Method, std::vector<Value>, Connection::Reply reply) { held.set_value(reply); });
        peer.send(callsOf(Method::stopScan, 1));
        Connection::Reply reply = held.get_future().get();
        quietTwice();
        EXPECT_TRUE(peer.connection->valid());
        std::optional<Connection::Busy> busy(std::in_place, peer.connection);
        reply({});
        quietTwice();
        EXPECT_TRUE(peer.connection->valid());
        const auto released = Clock::now();
        busy.reset();
        ASSERT_TRUE(peer.ended.wait());
        EXPECT_GE(Clock::now() - released, 300ms);
        EXPECT_EQ(peer.connection->ending(), Connection::Ending::quiet);
    }
}

std::string ownExecutable() {
    char buffer[4096];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

TEST(PeerCheck, TheHelperServesOnlyTheInstalledApplication) {
    auto [a, b] = Connection::pair();
    const PeerCredentials self = a->peer();
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_EQ(self.uid, ::geteuid());
    const std::string executable = ownExecutable();
    struct stat info {};
    ASSERT_EQ(::stat(executable.c_str(), &info), 0);
    if (PeerCheck::rootOnly(executable).empty()) {
        EXPECT_EQ(PeerCheck::application(self, executable), "");
    }
    EXPECT_NE(PeerCheck::application(self, "/usr/bin/true"), "");  // an executable elsewhere
    PeerCredentials later = self;
    later.startTime += 1;  // a process that reused the pid
    EXPECT_EQ(PeerCheck::application(later, executable), "the process has ended");
}

TEST(PeerCheck, RootOnlyPaths) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the files it makes";
    test::TempFolder folder;  // root's, 0755, inside a sticky /tmp
    test::makeFile(folder / "good");
    ::chmod((folder / "good").c_str(), 0755);
    test::makeFile(folder / "writable");
    ::chmod((folder / "writable").c_str(), 0666);
    test::makeFolder(folder / "theirs");
    ::chown((folder / "theirs").c_str(), 65534, 65534);
    test::makeFile(folder / "theirs/tool");
    struct Case {
        std::string path;
        bool trusted;
    };
    const bool tmpTrusted = PeerCheck::rootOnly("/tmp").empty();  // 1777 everywhere we know
    const Case cases[] = {
        {"/", true},
        {"/usr/bin", true},
        {"relative/path", false},
        {folder / "good", tmpTrusted},
        {folder / "writable", false},
        {folder / "theirs/tool", false},
        {folder / "missing", false},
    };
    for (const Case& test : cases) EXPECT_EQ(PeerCheck::rootOnly(test.path).empty(), test.trusted) << test.path;
}

TEST(PeerCheck, TheApplicationTrustsOnlyARootHelper) {
    // A real socket whose server runs as nobody: the credentials come from
    // the kernel, and the application's check refuses them.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as nobody";
    test::TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);  // nobody binds the socket here
    const std::string path = folder / "helper.socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t server = ::fork();
    if (server == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        char byte = 1;
        [[maybe_unused]] auto ignored = ::write(ready[1], &byte, 1);
        int client = ::accept(fd, nullptr, nullptr);
        char buffer[1];
        [[maybe_unused]] auto ignored2 = ::read(client, buffer, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto peer = peerCredentials(fd);
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->uid, 65534u);
    EXPECT_EQ(PeerCheck::helper(*peer, path), "the helper does not run as root");
    PeerCredentials root = *peer;
    root.uid = 0;
    EXPECT_EQ(PeerCheck::helper(root, "/run/varnel.socket").empty(), PeerCheck::rootOnly("/run").empty());
    ::close(fd);
    ::waitpid(server, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace varnel
