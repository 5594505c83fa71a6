#pragma once
// An authorization service that answers from a script and records what it was
// asked, for tests of both sides of the helper's rights check.

#include <string>
#include <vector>

#include "VarnelCore/Helper/Rights.h"

namespace varnel::test {

class FakeAuthority : public Authority {
public:
    struct Check {
        Subject subject;
        std::string actionId;
        Details details;
        bool allowInteraction = false;
    };
    struct Revoke {
        Subject subject;
        std::string actionId;
    };

    AuthorityReply answer;  // what every check gets
    std::vector<Check> checks;
    std::vector<Revoke> revokes;

    AuthorityReply checkAuthorization(const Subject& subject, const std::string& actionId, const Details& details,
                                      bool allowInteraction) override {
        checks.push_back({subject, actionId, details, allowInteraction});
        return answer;
    }
    void revokeTemporary(const Subject& subject, const std::string& actionId) override {
        revokes.push_back({subject, actionId});
    }

    static AuthorityReply granted() {
        AuthorityReply reply;
        reply.answered = true;
        reply.isAuthorized = true;
        return reply;
    }
};

}  // namespace varnel::test
