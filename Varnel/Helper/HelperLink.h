#pragma once
// One connection from the application to its privileged helper, for one
// operation: a start check, one delete or one administrator scan. Every call
// blocks its thread up to its time-out, so none is ever made on the GUI
// thread. The link's user invalidates it when the operation ends.
//
// Threads: the calls may come from several threads at once (a scan's polling
// thread and its stop request); lastError is kept under a lock.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/HelperCalls.h"

namespace varnel {

// Every wait of the helper client in one place, so that tests can shorten
// them. Milliseconds.
struct HelperTimings {
    using ms = std::chrono::milliseconds;
    ms identity{10'000};
    ms quit{5'000};
    ms afterQuit{1'000};  // the helper exits half a second after it answered quit
    ms scan{30'000};
    ms scanProgress{2'000};
    ms scanPollPause{300};
    ms stopScan{5'000};
    // An administrator scan is given up when nothing has moved for this long:
    // no chunk arrived and the helper's counts stayed the same (or it did not
    // answer). A long walk that keeps going is never cut off; a helper that
    // hangs (stopped, or stuck on a dead mount) does not hold the window.
    ms scanInactivity{300'000};
    ms deleteProgress{2'000};
    ms deletePollPause{250};
    ms deleteResults{10'000};  // each later part of a delete's records
    // A delete is given up when the helper's count of removed entries has not
    // moved (or it has not answered) for this long: a big delete that keeps
    // going is never cut off, a hung one does not hold the user for an hour.
    ms deleteInactivity{300'000};
    // The administrator's time at the helper's password dialog, polkit's own
    // limit on it: before the helper first answers, a delete is given up only
    // after this and the inactivity time together.
    ms deletePassword{300'000};
};

class HelperLink {
public:
    // Sent to the helper for the link's incoming calls (the scan sink), and
    // run when the connection of the returned link ends; both may be empty.
    struct Exports {
        Connection::CallHandler handler;
        std::function<void()> invalidation;
    };

    // A link whose helper reported `expectedHash` as its launch hash, or none.
    // An answer with another hash is an older helper still running: it is
    // asked to quit (it ends once its running work is done; it refuses the
    // quit of a user other than root while another client has work), and
    // after a pause one more connection is tried. A helper that does not answer is never
    // asked to quit: silence is no proof of a stale helper, and it may be busy
    // for another window.
    static std::unique_ptr<HelperLink> verified(Connector& connector, const std::string& expectedHash,
                                                const Exports& exports, const HelperTimings& timings);

    ~HelperLink();  // does not invalidate: the user does
    HelperLink(const HelperLink&) = delete;
    HelperLink& operator=(const HelperLink&) = delete;

    // Runs one call through `body` and records its outcome in lastError:
    // "no error", "no reply in time", or why the connection failed.
    template <typename T>
    HelperCalls::Answer<T> call(const std::function<HelperCalls::Answer<T>(Connection&)>& body) {
        HelperCalls::Answer<T> answer = body(*connection_);
        noteStatus(answer.status);
        return answer;
    }

    std::string lastError() const;
    Connection& connection() { return *connection_; }
    void invalidate() { connection_->invalidate(); }

    // The text lastError gives for a call status.
    static std::string describe(int32_t status);

private:
    HelperLink(std::shared_ptr<Connection> connection, std::shared_ptr<std::atomic<bool>> chosen)
        : connection_(std::move(connection)), chosen_(std::move(chosen)) {}
    void noteStatus(int32_t status);

    std::shared_ptr<Connection> connection_;
    // Whether this link is the one verified() returned: the exported
    // invalidation handler runs only for it, not for a link given up on.
    std::shared_ptr<std::atomic<bool>> chosen_;
    mutable std::mutex lock_;
    std::string lastError_;
};

}  // namespace varnel
