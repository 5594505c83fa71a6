// Feeds arbitrary claims to the helper's rights check, as a connection's
// process would send them. A claim may only reach the authority when it names
// the connection's own process exactly; nothing else may be granted.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Helper/Rights.h"

namespace {

// Grants everything it is asked, and remembers whom it was asked about.
class GrantingAuthority : public varnel::Authority {
public:
    varnel::AuthorityReply checkAuthorization(const varnel::Subject& subject, const std::string&,
                                              const std::map<std::string, std::string>&, bool) override {
        asked = subject;
        varnel::AuthorityReply reply;
        reply.answered = true;
        reply.isAuthorized = true;
        return reply;
    }
    void revokeTemporary(const varnel::Subject&, const std::string&) override {}

    std::optional<varnel::Subject> asked;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Rights = varnel::Rights;
    GrantingAuthority authority;
    const Rights::Peer peer{int32_t(::getpid()), uint32_t(::geteuid()),
                            varnel::processStartTime(int32_t(::getpid())).value_or(0)};
    const int32_t status = Rights::check(std::string(varnel::HelperIdentity::deleteRight),
                                         std::span<const uint8_t>(data, size), peer, authority);
    if (status == Rights::success) {
        if (!authority.asked || authority.asked->pid != peer.pid || authority.asked->uid != peer.uid) std::abort();
    } else if (status != Rights::invalidRef || authority.asked) {
        std::abort();
    }
    return 0;
}
