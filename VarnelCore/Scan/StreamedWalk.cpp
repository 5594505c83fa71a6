/*
 * Runs the walk for an administrator scan and sums up its outcome in one StreamedResult, while the
 * entries themselves leave chunk by chunk through the send function. A walk checks the root, runs
 * the walker threads, settles outstanding sends, measures private sizes if nothing failed or was
 * cancelled, and copies out the records of each part. The walker threads report through state_,
 * which progress reads and cancel sets from outside.
 */
#include "VarnelCore/Scan/StreamedWalk.h"

#include <cerrno>
#include <new>
#include <set>

#include "VarnelCore/Accounting/PrivateSizePass.h"

namespace varnel {

StreamedResult StreamedWalk::walk(const ScanRequest& request, const Send& send,
                                  const DiskScanner::SpaceReader& space, const Settle& settle) {
    StreamedResult result;
    try {
        const Firmlinks firmlinks(request.firmlinks);
        DiskScanner::Prepared prepared;
        try {
            prepared = DiskScanner::prepare(request.root, firmlinks, KindContext::none, space);
        } catch (const ScanError& error) {
            // An unreadable root whose error carries code 0 falls through to EIO, so a root
            // failure set here is never 0.
            if (error.which() == ScanError::Case::notAFolder) result.notAFolder = true;
            else if (error.which() == ScanError::Case::unreadableRoot && error.code() != 0) result.rootFailure = error.code();
            else result.rootFailure = EIO;  // a network volume, or anything else about the root
            return result;
        }

        // Asked for any number of threads, the helper starts no more than the
        // walker allows; the application accepts chunks of exactly these.
        const int threads = request.walkerThreads();
        WalkOptions options;
        options.threads = threads;
        options.skipped = std::set<std::string>(request.skipped.begin(), request.skipped.end());
        options.firmlinks = firmlinks;
        options.forward = send;  // spillFolder stays empty: with a forwarder no file is made
        std::vector<IndexPart> parts = Walker::walk(prepared.start, prepared.device, options, state_);
        // Has to run before the failure is read below: a sender that answered early may learn only
        // here that a chunk was not stored.
        if (settle) {
            if (int32_t code = settle(); code != 0) state_.fail(code);
        }

        result.failure = state_.failure.load();
        // A failure outranks a cancel: when both happened, only the failure is reported.
        result.cancelled = result.failure == 0 && state_.cancelled.load();
        if (result.failure == 0 && !result.cancelled) {
            std::set<std::string> folders;
            for (const IndexPart& part : parts) {
                folders.insert(part.partialCloneFolders.begin(), part.partialCloneFolders.end());
            }
            if (!folders.empty()) {
                for (const auto& [id, size] : PrivateSizePass::run({folders.begin(), folders.end()}, threads)) {
                    // The two vectors run in parallel: privateSizes[i] belongs to
                    // privateSizeIDs[i].
                    result.privateSizeIDs.push_back(id);
                    result.privateSizes.push_back(size);
                }
            }
        }
        result.parts.reserve(parts.size());
        // Records are copied out after a failure or cancel too; only the private sizes are left
        // out then.
        for (const IndexPart& part : parts) result.parts.push_back(records(part));
    } catch (const std::bad_alloc&) {
        // Nothing of a half-finished walk can be trusted: report it as failed.
        result = StreamedResult();
        result.failure = ENOMEM;
    } catch (const std::exception&) {
        result = StreamedResult();
        result.failure = EIO;
    }
    return result;
}

std::vector<uint8_t> StreamedWalk::run(const ScanRequest& request, const Send& send,
                                       const DiskScanner::SpaceReader& space, const Settle& settle) {
    const StreamedResult result = walk(request, send, space, settle);
    try {
        return result.encode();
    } catch (...) {
        return {};
    }
}

ScanProgress StreamedWalk::progress() const {
    // Items and bytes are loaded separately, so one may be ahead of the other while the walk runs.
    return {state_.items.load(std::memory_order_relaxed), state_.bytes.load(std::memory_order_relaxed),
            state_.folder()};
}

}  // namespace varnel
