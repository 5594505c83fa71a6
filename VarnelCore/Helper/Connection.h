#pragma once
// One connection between the application and its helper: an AF_UNIX stream
// socket carrying frames (Frame.h) both ways. Either side may call the other
// and reply to the other's calls on the same socket.
//
// Threads: each connection runs two of its own, and a lane thread for each
// lane of `receive` calls it gets.
//   - The reader takes every frame off the socket. A reply goes straight to
//     the thread waiting for it in call() or wait(), never through the
//     executor, so a side whose executor is busy (for example blocked in a
//     walk that waits for `receive` replies) still gets its replies.
//   - The executor runs the incoming calls one at a time, in arrival order,
//     through the call handler. A handler may reply at once or keep the
//     Reply and call it later from any thread.
//   - Except `receive`: a streamed chunk runs on a lane of its own picked by
//     its walker thread number (laneOf), beside the executor and the other
//     lanes, in arrival order within its lane. Each walker thread waits for
//     the reply to its chunk before it sends the next, so the chunks of one
//     thread never overtake each other, while those of different threads are
//     stored side by side as an in-process scan writes its parts; a handler
//     of `receive` must accept calls from several threads at once. Lane
//     threads start on a lane's first call. The chunk reaches the handler
//     lent (BorrowedBytes) from the reader's buffer, valid until the handler
//     returns; every other bytes value is the handler's own.
// call() may be made from any thread, several at once; frames are written
// whole under one lock.
//
// Limits (setLimits): a side that serves an untrusted peer bounds what the
// peer can make it hold. The reader stops reading while the calls queued
// for the executor and the lanes reach their count or byte limit, so a peer
// that sends faster than its calls run fills only the socket's buffers; a
// frame's buffer grows only as its bytes arrive, whatever its header
// promises; a frame that cannot be written on for the send time-out, and a
// peer that sends no complete frame for the quiet limit while it is owed no
// reply and holds no Busy, end the connection. Without limits (the
// application's side) none of these applies but the growing buffer.
//
// End: end of file, a read or write error, a frame that breaks the format, a
// limit, or invalidate() ends the connection once: the socket is shut down,
// every pending call returns connectionGone, the invalidation handler runs
// on the reader thread, and calls still queued for the executor or a lane
// are dropped unanswered. Later calls return connectionGone at once.
// ending() tells which of them it was.
//
// Life: the connection's threads keep it alive until it has ended; dropping
// the last outside reference does not end it, so whoever holds one must
// invalidate it when its work is over.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "VarnelCore/Helper/Frame.h"
#include "VarnelCore/Helper/PeerCredentials.h"
#include "VarnelCore/Platform/HugePages.h"

namespace varnel {

// Bytes of frames that several connections together may hold: read, or being
// read, and not yet done with (a call until it has run, a reply until its
// caller has it). A side that serves many untrusted peers shares one among
// them, so that together they hold no more than it, whatever each may.
//
// Thread rule: every member may be used from any thread.
class FrameBudget {
public:
    explicit FrameBudget(size_t total) : total_(total) {}
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

    // Bytes taken, given back when it goes.
    class Held {
    public:
        Held() = default;
        explicit Held(std::shared_ptr<FrameBudget> budget) : budget_(std::move(budget)) {}
        Held(Held&& other) noexcept : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() {
            if (budget_ && bytes_ > 0) budget_->give(bytes_);
        }
        // Holds `bytes` in all, taking more while others hold too much;
        // false when `giveUp` says so first (asked every `look`).
        bool growTo(size_t bytes, const std::function<bool()>& giveUp, std::chrono::milliseconds look);

    private:
        std::shared_ptr<FrameBudget> budget_;
        size_t bytes_ = 0;
    };

    size_t held() const {
        std::lock_guard guard(lock_);
        return held_;
    }
    size_t total() const { return total_; }

private:
    // Any amount passes when nothing but the taker's own `mine` is held, so
    // the largest frame always gets through.
    bool take(size_t bytes, size_t mine, const std::function<bool()>& giveUp, std::chrono::milliseconds look);
    void give(size_t bytes);

    const size_t total_;
    mutable std::mutex lock_;  // guards held_
    std::condition_variable given_;
    size_t held_ = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
    struct Pending;

public:
    // Result codes of call(); fixed values that cross processes, whatever
    // this system's errno numbers are.
    static constexpr int32_t connectionGone = 54;
    static constexpr int32_t timedOut = 60;

    struct Outcome {
        int32_t code = connectionGone;  // 0 when the reply came
        std::vector<Value> values;      // the reply's values, matching its method's signature
    };

    // Sends the reply of one incoming call; only the first use sends
    // anything. Holds the connection weakly: a reply after the end is dropped.
    class Reply {
    public:
        void operator()(std::vector<Value> values) const;
        // Ends the connection instead of replying: the call was not one this
        // side answers.
        void refuse() const;

    private:
        friend class Connection;
        struct State;
        std::shared_ptr<State> state_;
    };

    using CallHandler = std::function<void(Method method, std::vector<Value> values, Reply reply)>;

    // What the peer may make this side hold; every limit is off by default.
    struct Limits {
        // Calls read but not yet taken up by the executor or their lane, and
        // the bytes of their frames. One call passes whatever its size when
        // nothing waits, so the largest frame always gets through.
        size_t queuedCalls = SIZE_MAX;
        size_t queuedBytes = SIZE_MAX;
        // A frame on which no byte could be written for this long ends the
        // connection: a peer that reads nothing cannot hold a writer for
        // ever. Zero: no limit.
        std::chrono::milliseconds sendTimeout{0};
        // No complete frame for this long, while no reply is owed to the
        // peer and nothing holds a Busy, ends the connection. Zero: no limit.
        std::chrono::milliseconds quietLimit{0};
        // No Busy held for this long ends the connection, however many
        // calls the peer makes: cheap calls alone do not keep a place.
        // Counts from the start and from the end of the last Busy. Zero: no
        // limit.
        std::chrono::milliseconds workLimit{0};
        // Shared with other connections: the bytes of frames they may hold
        // together, counted as they take room decoded
        // (FrameFormat::decodedSize). A frame that would take more than all
        // of it breaks the connection. None: no bound but the queues'.
        std::shared_ptr<FrameBudget> shared;
        // When the connection is gone, its memory goes back to the system
        // (for a long-running server whose peers come and go).
        bool giveBack = false;
    };

    // Why the connection ended.
    enum class Ending {
        running,      // it has not
        closed,       // the peer closed it, or the socket failed
        broken,       // the peer broke the format
        invalidated,  // this side's invalidate()
        quiet,        // the quiet limit
        stalled,      // the send time-out
        workless,     // the work limit
    };

    // Work of this side for the peer (a scan, a delete, the authorization
    // they wait for): while one is held, the peer may stay quiet, and the
    // work limit does not count.
    class Busy {
    public:
        Busy() = default;
        explicit Busy(const std::shared_ptr<Connection>& connection);
        ~Busy();
        Busy(Busy&& other) noexcept : connection_(std::move(other.connection_)) {}
        Busy& operator=(Busy&&) = delete;
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        std::shared_ptr<Connection> connection_;
    };

    // Takes ownership of `fd`, a connected AF_UNIX stream socket. `peer` is
    // what the caller learnt of the other end when it connected.
    static std::shared_ptr<Connection> make(int fd, PeerCredentials peer);
    // Both ends of a socket pair, for a client and a server in one process.
    static std::pair<std::shared_ptr<Connection>, std::shared_ptr<Connection>> pair();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Lanes for `receive` calls, at most; a lane serves the walker threads
    // whose numbers are equal modulo this.
    static constexpr size_t maxLanes = 16;
    // The lane of an incoming call: none for the executor.
    static std::optional<size_t> laneOf(Method method, const std::vector<Value>& values);

    // Set these before start(); never changed afterwards.
    void setCallHandler(CallHandler handler) { callHandler_ = std::move(handler); }
    void setInvalidationHandler(std::function<void()> handler) { invalidationHandler_ = std::move(handler); }
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }
    // Starts the reader and the executor. Once only.
    void start();

    // Sends one call and waits up to `timeout` for its outcome: the reply
    // (code 0), connectionGone when the connection ended first, timedOut.
    // The first of the three wins; a reply after the time-out is dropped.
    Outcome call(Method method, std::vector<Value> values, std::chrono::milliseconds timeout);

    // The same in two steps, for a caller that works on between them: send
    // returns once the call is written (lent bytes may then change) or the
    // connection has ended; wait gives its outcome as call does, waiting
    // until `deadline`. A call sent and never waited for costs nothing once
    // its reply came or the connection ended.
    class Sent {
    private:
        friend class Connection;
        std::shared_ptr<Pending> pending_;
        uint64_t serial_ = 0;  // 0: never sent
    };
    Sent send(Method method, std::vector<Value> values);
    Outcome wait(Sent sent, std::chrono::steady_clock::time_point deadline);

    void invalidate();
    bool valid() const;
    Ending ending() const;
    // Whether work of this side for the peer runs: a Busy is held.
    bool working() const;
    // Waits until no incoming call runs on this connection any more and none
    // will: the connection has ended and its executor and lanes have
    // finished their last call and let the call handler go. Returns at once
    // for a connection never started. Never from a call handler of its own.
    void waitForCalls();
    const PeerCredentials& peer() const { return peer_; }

private:
    // The executor (worker 0) or a lane (worker 1 + lane): incoming calls run
    // in the order they were queued for it.
    struct Queued {
        std::function<void()> run;
        size_t bytes = 0;  // of its frame
    };
    struct Worker {
        std::deque<Queued> queue;
        std::condition_variable queued;
        std::thread thread;
    };
    Connection(int fd, PeerCredentials peer);

    void readLoop();
    void workerLoop(Worker& worker);
    // Frame bodies live on huge pages kept from frame to frame: fresh pages
    // for every chunk would cost a thousand page faults each.
    using Body = BigVector<uint8_t>;
    Body spareBody();
    void keepBody(Body body);
    // Starts worker `index`; lock_ held, the connection not ended.
    Worker& startWorker(size_t index);
    // Reads one frame's body of `length` bytes into `body`, growing it only as
    // the bytes come.
    bool readBody(Body& body, uint32_t length, FrameBudget::Held& held);
    // Whether a reader that waits for the shared budget gives up: the
    // connection ended, or the quiet limit passed (it then ends as quiet).
    bool starved();
    bool readExactly(uint8_t* into, size_t size);
    // Waits until the queues have room for another call; false when the
    // connection ended or its peer hung up meanwhile.
    bool awaitRoom();
    // Waits until the socket has bytes to read; false once the quiet limit
    // or the work limit has passed (the connection then ends as quiet or
    // workless).
    bool awaitBytes();
    // A frame came in whole, or the last owed reply or Busy ended: the quiet
    // limit counts from now. lock_ held.
    void heardLocked();
    void engage();
    void disengage();
    void startWork();
    void endWork();
    bool write(const Frame& frame);
    // Ends the connection once; the first ending given is the one kept.
    void end(Ending why);

    const int fd_;
    const PeerCredentials peer_;
    CallHandler callHandler_;
    std::function<void()> invalidationHandler_;
    Limits limits_;

    std::mutex writeLock_;  // one frame at a time on the socket

    mutable std::mutex lock_;  // guards the fields below
    bool ended_ = false;
    Ending ending_ = Ending::running;
    bool started_ = false;
    uint64_t nextSerial_ = 1;
    std::map<uint64_t, std::shared_ptr<Pending>> pending_;
    // Made once each, never moved; the vector itself is filled at start().
    std::vector<std::unique_ptr<Worker>> workers_;
    size_t runningWorkers_ = 0;  // the last to stop lets the call handler go
    bool callsOver_ = false;     // it has, and no call runs any more
    std::condition_variable callsEnded_;
    // Frame body buffers the reader fills, back from the calls lent from them.
    std::vector<Body> spareBodies_;
    // Calls in the workers' queues, and the bytes of their frames.
    size_t queuedCalls_ = 0;
    size_t queuedBytes_ = 0;
    std::condition_variable room_;  // the queues shrank, or the connection ended
    // Replies owed to the peer plus Busy objects held: while above 0 the
    // peer may stay quiet.
    size_t engaged_ = 0;
    std::chrono::steady_clock::time_point lastHeard_;
    // Busy objects held, and when the last one ended (or the start).
    size_t working_ = 0;
    std::chrono::steady_clock::time_point lastWorked_;

    std::thread reader_;
};

// How the application reaches the helper; tests put a socket pair in its place.
class Connector {
public:
    virtual ~Connector() = default;
    // A started connection whose peer passed the application's check of the
    // helper; absent when there is none.
    virtual std::shared_ptr<Connection> connect(Connection::CallHandler handler,
                                                std::function<void()> invalidation) = 0;
};

// The installed helper's socket.
class SocketConnector final : public Connector {
public:
    // HelperIdentity::helperLabel() + ".socket" in /run/varnel, where the
    // helper's systemd socket unit listens.
    static std::string defaultPath();

    explicit SocketConnector(std::string path = defaultPath()) : path_(std::move(path)) {}
    std::shared_ptr<Connection> connect(Connection::CallHandler handler, std::function<void()> invalidation) override;

private:
    std::string path_;
};

}  // namespace varnel
