// Deleting through the helper: one batch of paths, deleted as root.

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Varnel/Helper/HelperLink.h"
#include "Varnel/Helper/HelperRight.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Helper/HelperIdentity.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;

// The delete call has no fixed time-out of its own: the caller gives up on
// inactivity instead and ends the connection, which ends the call.
constexpr std::chrono::milliseconds unbounded = std::chrono::hours(24 * 30);

bool stillThere(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    // Only an answer that the item is gone counts; a folder we may not look
    // into says nothing.
    return errno != ENOENT && errno != ENOTDIR;
}

// The outcome of a batch whose reply is missing or unreadable, although the
// helper may have run every delete: what lstat finds now. A batch with
// nothing removed stays the one failure `sentence` names.
PrivilegedHelper::DeleteOutcome truthOf(const std::vector<std::string>& paths, const std::string& sentence) {
    std::vector<HelperDeleteResult> results;
    bool anyGone = false;
    for (const std::string& path : paths) {
        HelperDeleteResult result{path, 0, {}, false};
        if (stillThere(path)) {
            result.code = -1;
            result.reason = sentence;
            result.stillThere = true;
        } else {
            anyGone = true;
        }
        results.push_back(std::move(result));
    }
    if (!anyGone) return DeleteFailure{paths.empty() ? std::string() : paths.front(), -1, sentence, true};
    return results;
}

// The helper's refusal ("not authorized: " and the status word of its
// password dialog) in the sentences the application uses for an
// authorization it asked for itself.
std::string refusalSentence(const std::string& message) {
    constexpr std::string_view refused = "not authorized: ";
    if (message.rfind(refused, 0) == 0) {
        const std::string word = message.substr(refused.size());
        if (word == Rights::describe(Rights::canceled)) return "The administrator password was not given.";
        const bool statusWord = word.rfind("OSStatus ", 0) == 0 || word == Rights::describe(Rights::denied) ||
                                word == Rights::describe(Rights::interactionNotAllowed) ||
                                word == Rights::describe(Rights::invalidRef);
        if (statusWord) return "The system did not grant the right to delete (" + word + ").";
    }
    return "The helper refused: " + message;
}

// A path as it comes back inside the helper's JSON, where bytes that are
// not UTF-8 are written as U+FFFD.
std::string wireForm(const std::string& path) {
    try {
        auto decoded = HelperDeleteResult::decode(HelperDeleteResult::encode({{path, 0, {}, false}}));
        if (decoded.size() == 1) return decoded.front().path;
    } catch (const HelperDeleteResultError&) {
    }
    return path;
}

std::vector<HelperDeleteResult> decoded(const std::vector<uint8_t>& json) {
    return HelperDeleteResult::decode(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

// The records of a delete whose reply held `first`: the helper sends those
// of many paths in parts, and the later ones are asked for on the same
// connection. None when the first cannot be read; a later part that cannot
// be had ends the records there.
std::optional<std::vector<HelperDeleteResult>> recordsOf(Connection& connection, const std::vector<uint8_t>& first,
                                                         size_t paths, const HelperTimings& timings) {
    std::vector<HelperDeleteResult> records;
    try {
        records = decoded(first);
        while (records.size() < paths) {
            auto part = HelperCalls::deleteResults(connection, timings.deleteResults);
            if (!part.ok()) break;
            std::vector<HelperDeleteResult> more = decoded(part.value.resultsJSON);
            if (more.empty()) break;
            records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            if (part.value.partsLeft <= 0) break;
        }
    } catch (const HelperDeleteResultError&) {
        if (records.empty()) return std::nullopt;
    }
    return records;
}

}  // namespace

PrivilegedHelper::DeleteOutcome PrivilegedHelper::deleteItems(const std::vector<std::string>& paths,
                                                             std::atomic<int64_t>* progress,
                                                             const HelperEnvironment& environment) {
    auto failure = [&](std::string reason) -> DeleteOutcome {
        return DeleteFailure{paths.empty() ? std::string() : paths.front(), -1, std::move(reason), true};
    };
    // Nobody is asked here: the helper shows the administrator the paths.
    const HelperRight claimed(HelperIdentity::deleteRight, *environment.authority);
    if (!claimed.external()) return failure(claimed.failure());
    const Rights::ExternalForm& external = *claimed.external();

    auto link = HelperLink::verified(*environment.connector, environment.expectedHash, {}, environment.timings);
    if (!link) return failure(helperDidNotAnswer);

    // The delete runs on a thread of its own; this thread watches its
    // progress and ends the connection when nothing has moved for too long.
    // While the helper's password dialog is up the helper answers no poll,
    // so the watch counts from the dialog's limit until the helper reports
    // its first removal. A poll answered before the delete call reached the
    // helper, or while its dialog waits, says 0 and is no sign of work.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    HelperCalls::Answer<HelperCalls::Deleted> answer;
    std::optional<std::vector<HelperDeleteResult>> records;  // none when the reply's could not be read
    std::thread deleting([&] {
        auto got = HelperCalls::deleteItems(link->connection(), paths, {external.begin(), external.end()},
                                            unbounded);
        std::optional<std::vector<HelperDeleteResult>> read;
        if (got.ok() && got.value.code == 0)
            read = recordsOf(link->connection(), got.value.resultsJSON, paths.size(), environment.timings);
        std::lock_guard guard(lock);
        answer = std::move(got);
        records = std::move(read);
        done = true;
        ended.notify_all();
    });
    const HelperTimings& timings = environment.timings;
    bool gaveUp = false;
    int64_t lastCount = 0;
    Clock::time_point lastActivity = Clock::now() + timings.deletePassword;
    for (;;) {
        {
            std::unique_lock guard(lock);
            if (ended.wait_for(guard, timings.deletePollPause, [&] { return done; })) break;
        }
        auto count = HelperCalls::deleteProgress(link->connection(), timings.deleteProgress);
        if (count.ok() && count.value != lastCount) {
            lastCount = count.value;
            lastActivity = Clock::now();
            if (progress) progress->store(count.value, std::memory_order_relaxed);
        }
        if (Clock::now() - lastActivity >= timings.deleteInactivity) {
            gaveUp = true;
            link->invalidate();  // ends the delete call
        }
    }
    deleting.join();
    link->invalidate();

    if (gaveUp) answer.status = Connection::timedOut;
    if (!answer.ok()) return truthOf(paths, "The helper stopped answering: " + HelperLink::describe(answer.status));
    if (answer.value.code != 0) return failure(refusalSentence(answer.value.message));
    if (records && (!records->empty() || paths.empty())) return resultsByPath(paths, *records);
    return truthOf(paths, "The helper refused: " + answer.value.message);
}

std::vector<HelperDeleteResult> PrivilegedHelper::resultsByPath(const std::vector<std::string>& paths,
                                                                const std::vector<HelperDeleteResult>& results) {
    // Each path's records in the order they came, and how many are taken:
    // a path asked for twice takes its records in turn.
    struct Records {
        std::vector<size_t> at;
        size_t taken = 0;
    };
    std::unordered_map<std::string_view, Records> byPath;
    byPath.reserve(results.size());
    for (size_t i = 0; i < results.size(); ++i) byPath[results[i].path].at.push_back(i);
    auto take = [&](const std::string& wanted) -> const HelperDeleteResult* {
        const auto found = byPath.find(wanted);
        if (found == byPath.end() || found->second.taken == found->second.at.size()) return nullptr;
        return &results[found->second.at[found->second.taken++]];
    };
    std::vector<HelperDeleteResult> matched;
    matched.reserve(paths.size());
    for (const std::string& path : paths) {
        const HelperDeleteResult* found = take(path);
        if (!found) {
            const std::string wire = wireForm(path);
            if (wire != path) found = take(wire);
        }
        if (found) {
            // The record speaks for the path asked for, in its raw bytes.
            matched.push_back({path, found->code, found->reason, found->stillThere});
        } else {
            const bool there = stillThere(path);
            matched.push_back({path, -1, noResultSentence, there});
        }
    }
    return matched;
}

}  // namespace varnel
