#include "VarnelCore/Helper/Connection.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Platform/HeapPolicy.h"
#include "VarnelCore/Platform/HugePages.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t sendBuffer = 4u << 20;
constexpr size_t keptBuffer = 8u << 20;  // a frame body buffer up to this size is kept for the next frames
constexpr size_t spareBodies = 4;        // bodies kept; a chunk-sized buffer already has its pages
// A body buffer starts at this size and at most doubles with each run of
// bytes read into it, so it never holds more than twice what has come.
constexpr size_t firstBodyStep = 64u << 10;
// While the reader waits for room in the queues it looks this often whether
// the peer hung up: that must end the connection though nothing is read.
constexpr auto hangUpLook = std::chrono::milliseconds(250);
// A writer blocked on a full socket tries again this often under a send
// time-out.
constexpr auto sendRetry = std::chrono::milliseconds(50);

// Milliseconds for poll(), rounded up so that a wait never ends early.
int pollMilliseconds(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

// Makes every bytes value lent from a frame body the values' own.
void own(std::vector<Value>& values) {
    for (Value& value : values) {
        if (auto* lent = std::get_if<BorrowedBytes>(&value))
            value = std::vector<uint8_t>(lent->bytes.begin(), lent->bytes.end());
    }
}

}  // namespace

// One call waiting for its outcome. The first outcome settles it.
struct Connection::Pending {
    Method method;
    std::mutex lock;
    std::condition_variable changed;
    bool settled = false;
    Outcome outcome;

    void settle(int32_t code, std::vector<Value> values = {}) {
        {
            std::lock_guard guard(lock);
            if (settled) return;
            settled = true;
            outcome.code = code;
            outcome.values = std::move(values);
        }
        changed.notify_all();
    }
};

// One incoming call's reply, owed to the peer from the moment the call was
// read until it is sent, refused or dropped unsent.
struct Connection::Reply::State {
    std::weak_ptr<Connection> connection;
    uint64_t serial = 0;
    Method method = Method::identity;
    std::atomic<bool> used{false};

    ~State() {
        if (used.load()) return;
        if (auto owner = connection.lock()) owner->disengage();
    }
};

void Connection::Reply::operator()(std::vector<Value> values) const {
    if (!state_ || state_->used.exchange(true)) return;
    auto connection = state_->connection.lock();
    if (!connection) return;
    Frame frame{Frame::Kind::reply, state_->serial, state_->method, std::move(values)};
    try {
        connection->write(frame);  // a failed write ends the connection
    } catch (...) {
        // Values that do not fit a frame sent nothing: the reply is still
        // owed, and the caller may answer otherwise.
        state_->used = false;
        throw;
    }
    connection->disengage();
}

void Connection::Reply::refuse() const {
    if (!state_ || state_->used.exchange(true)) return;
    if (auto connection = state_->connection.lock()) {
        connection->disengage();
        connection->end(Ending::broken);
    }
}

Connection::Busy::Busy(const std::shared_ptr<Connection>& connection) : connection_(connection) {
    if (connection_) connection_->startWork();
}

Connection::Busy::~Busy() {
    if (connection_) connection_->endWork();
}

Connection::Connection(int fd, PeerCredentials peer) : fd_(fd), peer_(peer) {
    // A spill chunk is about 4 MB. With the default send buffer (about 200
    // KB) it crosses in some twenty hand-overs between the two processes,
    // each waiting for the other side to be scheduled, which on a busy
    // machine costs more than the walk. A root helper may pass the system's
    // limit (net.core.wmem_max); anyone else gets what that limit allows.
    const int size = int(sendBuffer);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

std::shared_ptr<Connection> Connection::make(int fd, PeerCredentials peer) {
    return std::shared_ptr<Connection>(new Connection(fd, peer));
}

std::pair<std::shared_ptr<Connection>, std::shared_ptr<Connection>> Connection::pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    PeerCredentials first = peerCredentials(fds[0]).value_or(PeerCredentials{});
    PeerCredentials second = peerCredentials(fds[1]).value_or(PeerCredentials{});
    return {make(fds[0], first), make(fds[1], second)};
}

Connection::~Connection() {
    std::vector<std::thread*> threads{&reader_};
    for (auto& worker : workers_) {
        if (worker) threads.push_back(&worker->thread);
    }
    for (std::thread* thread : threads) {
        if (!thread->joinable()) continue;
        // The last reference may go on one of the connection's own threads;
        // that thread touches nothing of the connection after dropping it.
        if (thread->get_id() == std::this_thread::get_id()) thread->detach();
        else thread->join();
    }
    ::close(fd_);
    if (limits_.giveBack) {
        // Everything the connection kept goes first, then the pages freed
        // go back to the system, from the huge-page pool and every heap arena.
        for (auto& worker : workers_) worker.reset();
        std::vector<Body>().swap(spareBodies_);
        HugePagePool::release();
        HeapPolicy::connectionEnded();
    }
}

std::optional<size_t> Connection::laneOf(Method method, const std::vector<Value>& values) {
    if (method != Method::receive) return std::nullopt;
    // Decoding checked the call's values against its signature: the walker
    // thread number is the integer after the chunk. Any number, even a
    // hostile one, names some lane; the sink judges it.
    return size_t(uint64_t(std::get<int64_t>(values[1])) % maxLanes);
}

Connection::Worker& Connection::startWorker(size_t index) {
    auto& worker = workers_[index];
    if (!worker) {
        worker = std::make_unique<Worker>();
        ++runningWorkers_;
        worker->thread = std::thread([self = shared_from_this(), at = worker.get()]() mutable {
            self->workerLoop(*at);
            self.reset();
        });
    }
    return *worker;
}

void Connection::start() {
    {
        std::lock_guard guard(lock_);
        if (started_) return;
        started_ = true;
        heardLocked();  // the quiet limit counts from the start, and so does the work limit
        lastWorked_ = lastHeard_;
        workers_.resize(1 + maxLanes);
        startWorker(0);
    }
    reader_ = std::thread([self = shared_from_this()]() mutable {
        self->readLoop();
        self.reset();
    });
}

Connection::Body Connection::spareBody() {
    std::lock_guard guard(lock_);
    if (spareBodies_.empty()) return {};
    Body body = std::move(spareBodies_.back());
    spareBodies_.pop_back();
    return body;
}

void Connection::keepBody(Body body) {
    // The buffer of a rare larger frame is let go; so is every large one on
    // a side whose frames share a budget: a buffer kept is not counted in it.
    if (body.capacity() > (limits_.shared ? firstBodyStep : keptBuffer)) return;
    std::lock_guard guard(lock_);
    if (spareBodies_.size() < spareBodies) spareBodies_.push_back(std::move(body));
}

bool Connection::valid() const {
    std::lock_guard guard(lock_);
    return started_ && !ended_;
}

Connection::Ending Connection::ending() const {
    std::lock_guard guard(lock_);
    return ending_;
}

void Connection::invalidate() {
    end(Ending::invalidated);
}

bool Connection::working() const {
    std::lock_guard guard(lock_);
    return working_ > 0;
}

void Connection::waitForCalls() {
    std::unique_lock guard(lock_);
    callsEnded_.wait(guard, [&] { return !started_ || callsOver_; });
}

void Connection::end(Ending why) {
    std::map<uint64_t, std::shared_ptr<Pending>> pending;
    {
        std::lock_guard guard(lock_);
        if (ended_) return;
        ended_ = true;
        ending_ = why;
        pending.swap(pending_);
    }
    // Wakes the reader and any writer (and the peer, which reads end of
    // file).
    ::shutdown(fd_, SHUT_RDWR);
    {
        std::lock_guard guard(lock_);
        for (auto& worker : workers_) {
            if (worker) worker->queued.notify_all();
        }
    }
    room_.notify_all();
    for (auto& [serial, call] : pending) call->settle(connectionGone);
}

void Connection::heardLocked() { lastHeard_ = Clock::now(); }

void Connection::engage() {
    std::lock_guard guard(lock_);
    ++engaged_;
}

void Connection::disengage() {
    std::lock_guard guard(lock_);
    if (engaged_ > 0 && --engaged_ == 0) heardLocked();
}

void Connection::startWork() {
    std::lock_guard guard(lock_);
    ++engaged_;
    ++working_;
}

void Connection::endWork() {
    std::lock_guard guard(lock_);
    if (working_ > 0 && --working_ == 0) lastWorked_ = Clock::now();
    if (engaged_ > 0 && --engaged_ == 0) heardLocked();
}

Connection::Outcome Connection::call(Method method, std::vector<Value> values, std::chrono::milliseconds timeout) {
    Sent sent = send(method, std::move(values));
    return wait(std::move(sent), std::chrono::steady_clock::now() + timeout);
}

Connection::Sent Connection::send(Method method, std::vector<Value> values) {
    Sent sent;
    sent.pending_ = std::make_shared<Pending>();
    sent.pending_->method = method;
    {
        std::lock_guard guard(lock_);
        if (ended_ || !started_) {
            sent.pending_->settle(connectionGone);
            return sent;
        }
        sent.serial_ = nextSerial_++;
        pending_[sent.serial_] = sent.pending_;
    }
    Frame frame{Frame::Kind::call, sent.serial_, method, std::move(values)};
    try {
        write(frame);  // a failed write ends the connection, which settles the call with connectionGone
    } catch (...) {
        std::lock_guard guard(lock_);
        pending_.erase(sent.serial_);
        throw;
    }
    return sent;
}

Connection::Outcome Connection::wait(Sent sent, std::chrono::steady_clock::time_point deadline) {
    const std::shared_ptr<Pending>& pending = sent.pending_;
    if (!pending) return {};
    {
        std::unique_lock guard(pending->lock);
        pending->changed.wait_until(guard, deadline, [&] { return pending->settled; });
    }
    pending->settle(timedOut);
    if (sent.serial_ != 0) {
        std::lock_guard guard(lock_);
        pending_.erase(sent.serial_);
    }
    std::lock_guard guard(pending->lock);
    return std::move(pending->outcome);
}

bool Connection::write(const Frame& frame) {
    const FrameFormat::Scattered scattered = FrameFormat::scatter(frame);
    std::vector<iovec> pieces;
    pieces.reserve(scattered.pieces.size());
    for (const auto& piece : scattered.pieces)
        pieces.push_back({const_cast<uint8_t*>(scattered.start(piece)), piece.size});
    std::lock_guard guard(writeLock_);
    size_t first = 0;
    Clock::time_point progressed = Clock::now();  // when the last byte went out
    while (first < pieces.size()) {
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = std::min<size_t>(pieces.size() - first, IOV_MAX);
        // MSG_NOSIGNAL: a peer that went away is an error here, not a SIGPIPE
        // that ends the process. MSG_DONTWAIT: a full socket is waited on
        // below, where the wait can end.
        ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (limits_.sendTimeout.count() <= 0) {
                    pollfd writable{fd_, POLLOUT, 0};
                    ::poll(&writable, 1, -1);
                    continue;  // writable, interrupted, or hung up: the next send tells
                }
                // The time-out counts from the last byte that went out: a
                // slow reader is waited for, one that reads nothing is not.
                // A Unix socket reports itself writable only once most of
                // its buffer has drained, so the send is tried again every
                // slice to see whether the peer has read anything.
                const auto left = progressed + limits_.sendTimeout - Clock::now();
                if (left <= Clock::duration::zero()) {
                    end(Ending::stalled);
                    return false;
                }
                pollfd writable{fd_, POLLOUT, 0};
                ::poll(&writable, 1, pollMilliseconds(std::min<Clock::duration>(left, sendRetry)));
                continue;
            }
            end(Ending::closed);
            return false;
        }
        progressed = Clock::now();
        while (first < pieces.size() && size_t(sent) >= pieces[first].iov_len) {
            sent -= ssize_t(pieces[first].iov_len);
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + sent;
            pieces[first].iov_len -= size_t(sent);
        }
    }
    return true;
}

bool Connection::readExactly(uint8_t* into, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (!awaitBytes()) return false;
        const ssize_t got = ::recv(fd_, into + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool FrameBudget::take(size_t bytes, size_t mine, const std::function<bool()>& giveUp,
                       std::chrono::milliseconds look) {
    std::unique_lock guard(lock_);
    while (held_ > mine && held_ + bytes > total_) {
        if (given_.wait_for(guard, look) == std::cv_status::timeout || held_ > mine) {
            guard.unlock();
            const bool stop = giveUp();
            guard.lock();
            if (stop) return false;
        }
    }
    held_ += bytes;
    return true;
}

void FrameBudget::give(size_t bytes) {
    {
        std::lock_guard guard(lock_);
        held_ -= std::min(held_, bytes);
    }
    given_.notify_all();
}

bool FrameBudget::Held::growTo(size_t bytes, const std::function<bool()>& giveUp, std::chrono::milliseconds look) {
    if (!budget_ || bytes <= bytes_) return true;
    if (!budget_->take(bytes - bytes_, bytes_, giveUp, look)) return false;
    bytes_ = bytes;
    return true;
}

bool Connection::starved() {
    std::lock_guard guard(lock_);
    if (ended_) return true;
    return limits_.quietLimit.count() > 0 && engaged_ == 0 && Clock::now() >= lastHeard_ + limits_.quietLimit;
}

bool Connection::readBody(Body& body, uint32_t length, FrameBudget::Held& held) {
    // A header only promises its length: the buffer grows as the bytes come,
    // so a peer that promises the largest frame and sends a few bytes of it
    // costs a few pages, not the frame. A kept buffer's room is used at once.
    body.clear();
    size_t have = 0;
    while (have < length) {
        const size_t want = std::min<size_t>(length, std::max({firstBodyStep, 2 * have, body.capacity()}));
        // What all connections hold together is bounded: a frame waits for
        // its room before its buffer grows.
        if (!held.growTo(std::max(want, body.capacity()), [this] { return starved(); }, hangUpLook)) {
            if (!valid()) return false;
            end(Ending::quiet);
            return false;
        }
        body.resize(want);
        if (!readExactly(body.data() + have, want - have)) return false;
        have = want;
    }
    return true;
}

bool Connection::awaitBytes() {
    const auto limit = limits_.quietLimit;
    const auto workLimit = limits_.workLimit;
    if (limit.count() <= 0 && workLimit.count() <= 0) return true;
    for (;;) {
        const auto now = Clock::now();
        Clock::time_point due = Clock::time_point::max();
        Clock::time_point workDue = Clock::time_point::max();
        {
            std::lock_guard guard(lock_);
            // While a reply is owed or work runs, silence is the peer's right:
            // look again one limit later.
            if (limit.count() > 0) due = engaged_ > 0 ? now + limit : lastHeard_ + limit;
            // Calls alone never keep a connection: only work does.
            if (workLimit.count() > 0) workDue = working_ > 0 ? now + workLimit : lastWorked_ + workLimit;
        }
        if (now >= workDue) {
            end(Ending::workless);
            return false;
        }
        if (now >= due) {
            end(Ending::quiet);
            return false;
        }
        due = std::min(due, workDue);
        pollfd readable{fd_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, pollMilliseconds(due - now));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // recv tells the rest
    }
}

bool Connection::awaitRoom() {
    std::unique_lock guard(lock_);
    // One call passes whatever its size when nothing waits.
    auto room = [&] {
        return queuedCalls_ == 0 || (queuedCalls_ < limits_.queuedCalls && queuedBytes_ < limits_.queuedBytes);
    };
    for (;;) {
        if (ended_) return false;
        if (room()) return true;
        if (room_.wait_for(guard, hangUpLook, [&] { return ended_ || room(); })) continue;
        // Nothing is read while the queues are full, but a peer that hung
        // up must end the connection now, not once they have drained.
        guard.unlock();
        pollfd hangUp{fd_, POLLRDHUP, 0};
        const bool gone = ::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        guard.lock();
        if (gone) return false;
    }
}

void Connection::readLoop() {
    Ending why = Ending::closed;
    for (;;) {
        if (!awaitRoom()) break;
        std::array<uint8_t, FrameFormat::headerSize> header;
        if (!readExactly(header.data(), header.size())) break;
        // A buffer kept from earlier frames keeps its size: growing it to a
        // similar chunk fills only the difference.
        Body body = spareBody();
        auto held = std::make_shared<FrameBudget::Held>(limits_.shared);
        Frame frame;
        try {
            if (!readBody(body, FrameFormat::bodyLength(header), *held)) break;
            // Decoded, a list of short strings takes several times its bytes:
            // the budget holds that room before the values are made. A frame
            // that would take more than all of it is never made: no sound
            // peer sends one (a list of over a million paths of a few bytes).
            const size_t decoded = FrameFormat::decodedSize(body);
            if (limits_.shared && decoded > limits_.shared->total()) {
                why = Ending::broken;
                break;
            }
            if (!held->growTo(decoded, [this] { return starved(); }, hangUpLook)) {
                if (valid()) end(Ending::quiet);
                break;
            }
            frame = FrameFormat::decode(body, FrameFormat::Bytes::lent);
        } catch (const FrameError&) {
            why = Ending::broken;  // a peer that breaks the format is not talked to any more
            break;
        }
        const size_t frameBytes = body.size();
        {
            std::lock_guard guard(lock_);
            heardLocked();
        }
        // A chunk stays lent from its body until its call has run on its
        // lane: the lane, not this thread, pays for the chunk's pages.
        // Every other frame owns its bytes, and its body is free at once.
        const std::optional<size_t> lane =
            frame.kind == Frame::Kind::call ? laneOf(frame.method, frame.values) : std::nullopt;
        if (!lane) {
            own(frame.values);
            keepBody(std::move(body));
        }

        if (frame.kind == Frame::Kind::reply) {
            std::shared_ptr<Pending> call;
            {
                std::lock_guard guard(lock_);
                auto found = pending_.find(frame.serial);
                if (found != pending_.end()) {
                    call = found->second;
                    pending_.erase(found);
                }
            }
            if (!call) continue;  // its caller stopped waiting
            if (call->method != frame.method) {
                std::lock_guard guard(lock_);
                pending_.emplace(frame.serial, call);  // failed below with the others
                why = Ending::broken;
                break;
            }
            call->settle(0, std::move(frame.values));
            continue;
        }

        Reply reply;
        engage();  // the reply is owed from now until its State is used or dropped
        reply.state_ = std::make_shared<Reply::State>();
        reply.state_->connection = weak_from_this();
        reply.state_->serial = frame.serial;
        reply.state_->method = frame.method;
        Worker* worker = nullptr;
        {
            std::lock_guard guard(lock_);
            if (ended_) break;
            worker = &startWorker(lane ? 1 + *lane : 0);
            // Moving the body keeps its buffer where the lent values point.
            // The frame's share of the budget goes once its call has run.
            worker->queue.push_back({[this, method = frame.method, values = std::move(frame.values), reply,
                                      body = std::move(body), held = std::move(held)]() mutable {
                                         if (callHandler_) callHandler_(method, std::move(values), reply);
                                         if (!body.empty()) keepBody(std::move(body));
                                     },
                                     frameBytes});
            ++queuedCalls_;
            queuedBytes_ += frameBytes;
        }
        worker->queued.notify_one();
    }
    end(why);
    std::function<void()> handler = std::move(invalidationHandler_);
    invalidationHandler_ = nullptr;
    if (handler) handler();
}

void Connection::workerLoop(Worker& worker) {
    std::deque<Queued> dropped;
    bool last = false;
    for (;;) {
        Queued item;
        {
            std::unique_lock guard(lock_);
            worker.queued.wait(guard, [&] { return ended_ || !worker.queue.empty(); });
            if (ended_) {
                for (const Queued& left : worker.queue) {
                    --queuedCalls_;
                    queuedBytes_ -= left.bytes;
                }
                dropped.swap(worker.queue);
                last = --runningWorkers_ == 0;
                break;
            }
            item = std::move(worker.queue.front());
            worker.queue.pop_front();
            --queuedCalls_;
            queuedBytes_ -= item.bytes;
        }
        room_.notify_all();
        item.run();
    }
    dropped.clear();
    if (!last) return;
    // No worker runs a call any more, and none starts after the end.
    callHandler_ = nullptr;
    {
        std::lock_guard guard(lock_);
        callsOver_ = true;
    }
    callsEnded_.notify_all();
}

std::string SocketConnector::defaultPath() { return "/run/varnel/" + HelperIdentity::helperLabel() + ".socket"; }

std::shared_ptr<Connection> SocketConnector::connect(Connection::CallHandler handler,
                                                     std::function<void()> invalidation) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto peer = peerCredentials(fd);
    if (!peer || !PeerCheck::helper(*peer, path_).empty()) {
        ::close(fd);
        return nullptr;
    }
    auto connection = Connection::make(fd, *peer);
    connection->setCallHandler(std::move(handler));
    connection->setInvalidationHandler(std::move(invalidation));
    connection->start();
    return connection;
}

}  // namespace varnel
