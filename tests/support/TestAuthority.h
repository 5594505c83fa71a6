#pragma once
// An authorization service for tests and the bench of the helper: it answers
// every check the same scripted way, can hold a check until released, and
// counts and records the checks. It exists only in test and bench programs; the
// installed helper always asks polkit.
//
// Thread rule: all members may be used from any thread.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "VarnelCore/Helper/Rights.h"

namespace varnel::test {

class TestAuthority : public Authority {
public:
    enum class Answer { grant, deny, cancel, unavailable };

    std::atomic<Answer> answer{Answer::grant};
    std::atomic<int> checks{0};

    // What one check was asked.
    struct Asked {
        std::string actionId;
        Details details;
        bool allowInteraction = false;
    };
    std::vector<Asked> asked() const {
        std::lock_guard guard(lock_);
        return asked_;
    }

    // While held, checks wait until release().
    void hold() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until `count` checks have begun.
    void waitForChecks(int count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return checks.load() >= count; });
    }

    AuthorityReply checkAuthorization(const Subject&, const std::string& actionId, const Details& details,
                                      bool allowInteraction) override {
        {
            std::unique_lock guard(lock_);
            asked_.push_back({actionId, details, allowInteraction});
            ++checks;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !held_; });
        }
        AuthorityReply reply;
        switch (answer.load()) {
        case Answer::grant: reply.answered = reply.isAuthorized = true; break;
        case Answer::deny: reply.answered = true; break;
        case Answer::cancel: reply.error = "org.freedesktop.PolicyKit1.Error.Cancelled"; break;
        case Answer::unavailable: break;
        }
        return reply;
    }
    void revokeTemporary(const Subject&, const std::string&) override {}

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<Asked> asked_;
};

// The 32-byte claim this process sends for `right`, made with `authority`
// standing in for polkit on the application's side.
inline Rights::ExternalForm claimFor(const std::string& right) {
    TestAuthority granting;
    Rights::Authorization authorization = *Rights::create().authorization;
    Rights::copy(right, authorization, std::nullopt, Rights::flagExtendRights, granting);
    return *Rights::externalForm(authorization);
}

}  // namespace varnel::test
