/*
 * Runs a scan over a link that carries calls both ways: the helper pushes chunks and the final
 * bytes into an exported sink, while this side calls out to start the walk, poll its progress and
 * stop it. A scan object exists only once the helper has accepted the request, and its constructor
 * starts the polling thread. Both finish and abandon wait for the sink's single ending, then
 * release the receiver's scratch data, the polling thread and the link. The sink's ending, the
 * polled counts and the polling pause each have their own lock.
 */
#include "Varnel/Helper/AdministratorScan.h"

#include <algorithm>
#include <cerrno>

#include "Varnel/Helper/HelperRight.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Helper/HelperIdentity.h"

namespace varnel {

void ScanSinkObject::receive(std::span<const uint8_t> chunk, int64_t thread, ReceiveReply reply) {
    reply(receiver_->receive(thread, chunk));
}

void ScanSinkObject::finish(std::vector<uint8_t> result, FinishReply reply) {
    // The ending is stored before the reply goes out, so a connection that closes right after the
    // reply cannot replace the result with an error.
    end(std::move(result));
    reply();
}

void ScanSinkObject::end(std::variant<std::vector<uint8_t>, ScanError> outcome) {
    {
        std::lock_guard guard(lock_);
        // Later endings are dropped. A link invalidated after a good result may still report its
        // end here, and that must not overwrite the result.
        if (ending_) return;
        ending_ = std::move(outcome);
    }
    ended_.notify_all();
}

std::vector<uint8_t> ScanSinkObject::result() {
    std::unique_lock guard(lock_);
    ended_.wait(guard, [&] { return ending_.has_value(); });
    if (auto* error = std::get_if<ScanError>(&*ending_)) throw *error;
    // Returns a copy and leaves the ending in place, so a later wait returns at once.
    return std::get<std::vector<uint8_t>>(*ending_);
}

std::optional<std::vector<uint8_t>> ScanSinkObject::resultWithin(std::chrono::milliseconds wait) {
    std::unique_lock guard(lock_);
    if (!ended_.wait_for(guard, wait, [&] { return ending_.has_value(); })) return std::nullopt;
    if (auto* error = std::get_if<ScanError>(&*ending_)) throw *error;
    return std::get<std::vector<uint8_t>>(*ending_);
}

AdministratorScan::Started AdministratorScan::start(const ScanRequest& request, const std::string& indexFile,
                                                    const std::string& prompt, const HelperEnvironment& environment,
                                                    Abandoned abandoned) {
    auto failure = [&](std::string reason) -> Started { return DeleteFailure{request.root, -1, std::move(reason), true}; };
    auto gone = [&] { return abandoned && abandoned->load(); };

    // The right comes first, so a refused password leaves no scratch folder or link to undo.
    const HelperRight granted(HelperIdentity::scanRight, "scan", prompt, *environment.authority);
    if (!granted.external()) return failure(granted.failure());
    const Rights::ExternalForm& external = *granted.external();
    // The window went away while the password dialog was up: nothing is made.
    if (gone()) return failure(abandonedSentence);

    std::shared_ptr<StreamedScanReceiver> receiver;
    try {
        receiver = std::make_shared<StreamedScanReceiver>(request, indexFile);
    } catch (const std::exception& error) {
        return failure(std::string("The scan's scratch folder could not be made: ") + error.what());
    }
    auto sink = std::make_shared<ScanSinkObject>(receiver);
    // The callback holds the sink weakly: a connection that ends after the sink is gone does
    // nothing.
    std::weak_ptr<ScanSinkObject> weakSink = sink;
    HelperLink::Exports exports{HelperCalls::serve(std::shared_ptr<ScanSink>(sink)), [weakSink] {
                                    if (auto held = weakSink.lock()) held->connectionEnded();
                                }};
    // The sink is exported before the scan is requested, so chunks that arrive ahead of the call's
    // answer already have a receiver.
    std::shared_ptr<HelperLink> link =
        HelperLink::verified(*environment.connector, environment.expectedHash, exports, environment.timings);
    if (!link) {
        receiver->discard();
        return failure(helperDidNotAnswer);
    }
    std::vector<uint8_t> encoded;
    try {
        encoded = request.encode();
    } catch (const std::exception&) {
        receiver->discard();
        link->invalidate();
        return failure("The scan request could not be encoded.");
    }
    auto answer = link->call<HelperCalls::Coded>([&](Connection& c) {
        // The encoded bytes are moved out here, so this lambda can supply the request only once.
        return HelperCalls::scan(c, std::move(encoded), {external.begin(), external.end()},
                                 environment.timings.scan);
    });
    // Two failures meet here: no usable answer, described by its status, and an answer with a
    // non-zero code, described by the helper's message.
    if (!answer.ok() || answer.value.code != 0) {
        receiver->discard();
        link->invalidate();
        return failure("The helper refused to scan: " +
                       (answer.ok() ? answer.value.message : HelperLink::describe(answer.status)));
    }
    std::unique_ptr<AdministratorScan> scan(new AdministratorScan(receiver, link, sink, environment.timings));
    if (gone()) {
        // Started after all: stop the walk and let it end, so that the helper
        // is free and no scratch folder stays.
        scan->abandon();
        return failure(abandonedSentence);
    }
    return scan;
}

AdministratorScan::AdministratorScan(std::shared_ptr<StreamedScanReceiver> receiver, std::shared_ptr<HelperLink> link,
                                     std::shared_ptr<ScanSinkObject> sink, HelperTimings timings)
    : receiver_(std::move(receiver)), link_(std::move(link)), sink_(std::move(sink)), timings_(timings) {
    poller_ = std::thread([this] {
        while (running_.load(std::memory_order_relaxed)) {
            // No lock is held during the call, so progress() does not wait for a slow helper.
            auto answer = link_->call<HelperCalls::Progress>(
                [&](Connection& c) { return HelperCalls::scanProgress(c, timings_.scanProgress); });
            // A failed poll keeps the previous counts, which activity() then sees as no movement.
            if (answer.ok()) {
                std::lock_guard guard(polledLock_);
                polled_ = ScanProgress{answer.value.items, answer.value.bytes, answer.value.folder};
            }
            std::unique_lock guard(pauseLock_);
            pause_.wait_for(guard, timings_.scanPollPause, [&] { return !running_.load(std::memory_order_relaxed); });
        }
    });
}

AdministratorScan::~AdministratorScan() {
    // The thread uses this object's members, so it must be joined before they are destroyed.
    stopPolling();
    link_->invalidate();
}

void AdministratorScan::stopPolling() {
    {
        std::lock_guard guard(pauseLock_);
        // Set under pauseLock_ so that the change cannot fall between the poller's check and its
        // wait, which would lose the wake-up.
        running_.store(false, std::memory_order_relaxed);
    }
    pause_.notify_all();
    // A second call finds nothing to join, so the destructor can follow finish or abandon.
    if (poller_.joinable()) poller_.join();
}

ScanProgress AdministratorScan::progress() const {
    {
        std::lock_guard guard(polledLock_);
        // Until a first poll succeeds, the receiver's own counts stand in, with an empty folder.
        if (polled_) return *polled_;
    }
    const auto received = receiver_->received();
    return {received.items, received.bytes, {}};
}

void AdministratorScan::cancel() {
    // The stop request waits on its own thread: a helper that no longer
    // answers does not hold the caller.
    std::thread([link = link_, timeout = timings_.stopScan] {
        // The thread owns its link reference and timeout, so it may outlive the scan object.
        link->call<HelperCalls::Nothing>([&](Connection& c) { return HelperCalls::stopScan(c, timeout); });
    }).detach();
}

void AdministratorScan::abandon() {
    cancel();
    try {
        // Unlike finish, this wait has no inactivity limit; the result bytes are dropped.
        sink_->result();
    } catch (const ScanError&) {
        // The connection ended first: the walk is over all the same.
    }
    receiver_->discard();
    stopPolling();
    link_->invalidate();
}

std::array<int64_t, 4> AdministratorScan::activity() const {
    const auto received = receiver_->received();
    std::lock_guard guard(polledLock_);
    // -1 marks counts not yet polled, so a first answer of zero still counts as movement: {0, 0,
    // -1, -1} becomes {0, 0, 0, 0}.
    return {received.items, received.bytes, polled_ ? polled_->items : -1, polled_ ? polled_->bytes : -1};
}

void AdministratorScan::endFailed() {
    receiver_->discard();
    stopPolling();
    link_->invalidate();
}

std::shared_ptr<ScanIndex> AdministratorScan::finish() {
    using Clock = std::chrono::steady_clock;
    std::optional<std::vector<uint8_t>> result;
    try {
        // Waits in steps no longer than the polling pause, each time checking
        // whether anything moved since the last step.
        const auto step = std::max(timings_.scanPollPause, HelperTimings::ms(1));
        auto last = activity();
        auto quietSince = Clock::now();
        // The smaller wait keeps a long pause from delaying the limit: with a 500 ms pause and a
        // 200 ms limit, each wait is 200 ms.
        while (!(result = sink_->resultWithin(std::min(step, timings_.scanInactivity)))) {
            const auto now = Clock::now();
            // Movement is tested before the limit, so a change seen in this step restarts the
            // quiet time even if the limit has just passed.
            if (const auto current = activity(); current != last) {
                last = current;
                quietSince = now;
            } else if (now - quietSince >= timings_.scanInactivity) {
                cancel();
                throw ScanError::indexNotWritten(ETIMEDOUT);
            }
        }
    } catch (...) {
        endFailed();
        throw;
    }
    std::shared_ptr<ScanIndex> index;
    try {
        // Polling and the link are still up while the index is built, so a throw here needs the
        // same teardown as a failed wait.
        index = receiver_->finish(*result);
    } catch (...) {
        endFailed();
        throw;
    }
    stopPolling();
    link_->invalidate();
    return index;
}

}  // namespace varnel
