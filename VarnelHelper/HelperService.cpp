#include "VarnelHelper/HelperService.h"

#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "VarnelCore/Helper/DeletePrompt.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelHelper/ChunkDelivery.h"
#include "VarnelHelper/HelperLog.h"
#include "VarnelHelper/Jobs.h"

namespace varnel {

// One pending authorization check, settled by its job or by the end of the
// connection, whichever comes first.
struct HelperService::Check {
    std::mutex lock;
    std::condition_variable settledChanged;
    std::optional<int32_t> status;

    void settle(int32_t value) {
        {
            std::lock_guard guard(lock);
            if (status) return;
            status = value;
        }
        settledChanged.notify_all();
    }
};

namespace {
const std::string notTheApplication = "not authorized: unknown client";
const std::string unexpectedSentence = "Something went wrong while deleting it.";

// Removes the item at `path` only when it is the one the administrator was
// asked about: looked at again here, and once more by the remover in its
// folder right before it acts. A path that led to nothing then is never
// acted on, whatever is there now; one that leads to nothing now has gone.
void removeChosen(const HelperContext& context, const std::string& path, const std::optional<ItemIdentity>& chosen,
                  DeleteCounter* counter) {
    const std::optional<ItemIdentity> now = Deleter::identify(path);
    if (!now) throw DeleteFailure{path, ENOENT, Deleter::reason(ENOENT), false};
    if (!chosen || !chosen->sameItem(*now))
        throw DeleteFailure{path, Deleter::changedCode, Deleter::changedSentence(path), true};
    context.remove(path, counter, *chosen);
}
}  // namespace

HelperService::HelperService(const HelperContext& context, std::weak_ptr<Connection> connection,
                             PeerCredentials peer, bool favoured, std::function<bool()> othersWorking)
    : context_(context),
      connection_(std::move(connection)),
      peer_(peer),
      favoured_(favoured),
      othersWorking_(std::move(othersWorking)) {}

void HelperService::invalidated() {
    std::vector<std::shared_ptr<Check>> checks;
    std::deque<std::string> parts;
    {
        std::lock_guard guard(lock_);
        gone_ = true;
        if (walk_) walk_->cancel();
        checks.swap(checks_);
        parts.swap(resultParts_);
    }
    for (auto& check : checks) check->settle(Rights::canceled);
}

std::string HelperService::refusal(std::string_view call) {
    std::string why = context_.peerCheck ? context_.peerCheck(peer_) : std::string();
    if (!why.empty()) {
        context_.log->peerLine(peer_.uid, favoured_,
                               "refused " + std::string(call) + " from pid " + std::to_string(peer_.pid) + ": " + why);
    }
    return why;
}

int32_t HelperService::authorize(const std::string& right, const std::vector<uint8_t>& form,
                                 std::optional<std::string> prompt) {
    auto check = std::make_shared<Check>();
    {
        std::lock_guard guard(lock_);
        if (gone_) return Rights::canceled;
        checks_.push_back(check);
    }
    Authority* authority = context_.authority;
    const Rights::Peer peer{peer_.pid, peer_.uid, peer_.startTime};
    context_.jobs->run([check, right, form, peer, authority, prompt = std::move(prompt)] {
        try {
            check->settle(Rights::check(right, form, peer, *authority, prompt));
        } catch (...) {
            // A check that could not be made grants nothing, and the call
            // waiting for it goes on.
            check->settle(Rights::internal);
            throw;
        }
    });
    int32_t status = 0;
    {
        std::unique_lock guard(check->lock);
        check->settledChanged.wait(guard, [&] { return check->status.has_value(); });
        status = *check->status;
    }
    std::lock_guard guard(lock_);
    std::erase(checks_, check);
    // A grant that arrives for a client already gone starts nothing.
    if (gone_) return Rights::canceled;
    return status;
}

void HelperService::identity(IdentityReply reply) {
    reply(int32_t(::getuid()), int32_t(::getpid()), context_.launchHash);
}

void HelperService::scan(std::vector<uint8_t> requestData, std::vector<uint8_t> authorization, ScanReply reply) {
    if (!refusal(HelperProtocol::scanSelector).empty()) return reply(notAuthorized, notTheApplication);
    // Waiting for the grant is work for the client; the walk holds its own.
    const Connection::Busy approving(connection_.lock());
    const int32_t status = authorize(std::string(HelperIdentity::scanRight), authorization);
    if (status != Rights::success) {
        context_.log->peerLine(peer_.uid, favoured_, "refused to scan: " + Rights::describe(status));
        return reply(notAuthorized, "not authorized: " + Rights::describe(status));
    }
    ScanRequest request;
    try {
        request = ScanRequest::decode(requestData);
    } catch (const std::exception&) {
        return reply(invalid, "the scan request could not be read");
    }
    std::shared_ptr<Connection> connection = connection_.lock();
    if (!connection || !connection->valid()) return reply(Connection::connectionGone, "the connection is gone");

    auto walk = std::make_shared<StreamedWalk>();
    {
        std::lock_guard guard(lock_);
        if (walk_) return reply(busy, "a scan is already running");
        walk_ = walk;
    }
    reply(0, "");
    // The peer asks for any number of threads; the walk runs no more than the
    // walker allows (request.walkerThreads()), and that is what is logged.
    request.threads = request.walkerThreads();
    context_.log->line("scan of " + request.root + " started with " + std::to_string(request.threads) + " threads");
    context_.jobs->run([self = shared_from_this(), connection, walk, request = std::move(request)]() mutable {
        self->scanBody(std::move(connection), std::move(walk), std::move(request));
    });
}

void HelperService::scanBody(std::shared_ptr<Connection> connection, std::shared_ptr<StreamedWalk> walk,
                             ScanRequest request) {
    // The walk is work for the client that owes it no reply: it may poll
    // progress or not while the walk runs, and is not closed for its silence.
    const Connection::Busy busy(connection);
    try {
        // Each chunk goes out without waiting for the application to store
        // it; its answer is taken with the thread's next chunk or after the
        // walk.
        ChunkDelivery delivery(*connection, request.walkerThreads(), context_.chunkWait);
        std::vector<uint8_t> result = walk->run(
            request, [&](int thread, std::span<const uint8_t> chunk) { return delivery.send(thread, chunk); },
            VolumeSpace::read, [&] { return delivery.settle(); });
        context_.log->line("scan of " + request.root + " ended with " + std::to_string(walk->progress().items) +
                           " items");
        // Neither a failure nor a time-out of the hand-over is reported: the
        // application judges a scan whose result never came.
        HelperCalls::finish(*connection, std::move(result), context_.finishWait);
    } catch (const std::exception& error) {
        // No result will come: ending the connection tells the application
        // at once, and the helper serves the others.
        context_.log->line("scan of " + request.root + " failed: " + error.what());
        connection->invalidate();
    }
    std::lock_guard guard(lock_);
    if (walk_ == walk) walk_.reset();
}

void HelperService::scanProgress(ScanProgressReply reply) {
    std::shared_ptr<StreamedWalk> walk;
    {
        std::lock_guard guard(lock_);
        walk = walk_;
    }
    if (!walk) return reply(0, 0, "");
    const ScanProgress progress = walk->progress();
    reply(progress.items, progress.bytes, progress.folder);
}

void HelperService::stopScan(DoneReply reply) {
    if (refusal(HelperProtocol::stopScanSelector).empty()) {
        std::lock_guard guard(lock_);
        if (walk_) walk_->cancel();
    }
    reply();
}

void HelperService::deleteItems(std::vector<std::string> paths, std::vector<uint8_t> authorization,
                                DeleteReply reply) {
    if (!refusal(HelperProtocol::deleteSelector).empty()) return reply({}, notAuthorized, notTheApplication);
    // The administrator's answer and the delete are work for the client,
    // however long they take.
    auto working = std::make_shared<const Connection::Busy>(connection_.lock());
    // What each path leads to while the administrator is asked: a grant
    // covers these items, not whatever takes their paths before the delete.
    std::vector<std::optional<ItemIdentity>> chosen;
    chosen.reserve(paths.size());
    for (const std::string& path : paths) chosen.push_back(Deleter::identify(path));
    const int32_t status =
        authorize(std::string(HelperIdentity::deleteRight), authorization, DeletePrompt::message(paths));
    if (status != Rights::success) {
        context_.log->peerLine(peer_.uid, favoured_,
                               "refused to delete " + std::to_string(paths.size()) +
                                   " items: " + Rights::describe(status));
        return reply({}, notAuthorized, "not authorized: " + Rights::describe(status));
    }
    auto counter = std::make_shared<DeleteCounter>();
    {
        std::lock_guard guard(lock_);
        deleting_ = counter;
    }
    context_.jobs->run([self = shared_from_this(), paths = std::move(paths), chosen = std::move(chosen), counter,
                        reply = std::move(reply), working = std::move(working)] {
        // Whatever ends the delete is answered, and the helper goes on.
        auto fail = [&](const std::string& what) {
            self->context_.log->line("a delete of " + std::to_string(paths.size()) + " items failed: " + what);
            reply({}, failed, "the delete failed: " + what);
        };
        try {
            self->deleteBody(paths, chosen, counter.get(), reply);
        } catch (const std::exception& error) {
            fail(error.what());
        } catch (...) {
            fail("unknown");
        }
    });
}

void HelperService::deleteBody(const std::vector<std::string>& paths,
                               const std::vector<std::optional<ItemIdentity>>& chosen, DeleteCounter* counter,
                               const DeleteReply& reply) {
    std::vector<HelperDeleteResult> results;
    results.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        try {
            removeChosen(context_, path, chosen[i], counter);
            context_.log->line("deleted " + path);
            results.push_back({path, 0, "", false});
        } catch (const DeleteFailure& failure) {
            context_.log->line("could not delete " + path + ": " + failure.reason);
            results.push_back({path, failure.code, failure.reason, failure.stillThere});
        } catch (const std::exception& error) {
            // Whatever else went wrong fails this path alone.
            context_.log->line("could not delete " + path + ": " + error.what());
            results.push_back({path, failed, unexpectedSentence, Deleter::identify(path).has_value()});
        }
    }
    size_t leftOut = 0;
    std::vector<std::string> parts = HelperDeleteResult::encodeInParts(results, context_.resultsPart, &leftOut);
    if (leftOut > 0)
        context_.log->line("left " + std::to_string(leftOut) + " records out of a delete's results: too long");
    std::string first = std::move(parts.front());
    {
        std::lock_guard guard(lock_);
        resultParts_.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    }
    reply(std::vector<uint8_t>(first.begin(), first.end()), 0, "");
}

void HelperService::deleteResults(DeleteResultsReply reply) {
    std::string part = "[]";
    int64_t left = 0;
    {
        std::lock_guard guard(lock_);
        if (!resultParts_.empty()) {
            part = std::move(resultParts_.front());
            resultParts_.pop_front();
        }
        left = int64_t(resultParts_.size());
    }
    reply(std::vector<uint8_t>(part.begin(), part.end()), left);
}

void HelperService::deleteProgress(DeleteProgressReply reply) {
    std::shared_ptr<DeleteCounter> counter;
    {
        std::lock_guard guard(lock_);
        counter = deleting_;
    }
    reply(counter->removed());
}

void HelperService::quit(DoneReply reply) {
    if (!refusal(HelperProtocol::quitSelector).empty()) return reply();
    if (peer_.uid != 0 && othersWorking_ && othersWorking_()) {
        context_.log->peerLine(peer_.uid, favoured_,
                               "refused quitWithReply: from pid " + std::to_string(peer_.pid) +
                                   ": other clients have work");
        return reply();
    }
    context_.log->line("helper asked to quit");
    reply();
    if (context_.quit) context_.quit();
}

}  // namespace varnel
