// Rights against a real polkitd on a private system-type bus (PrivatePolkit);
// it needs root and skips otherwise.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Helper/Rights.h"
#include "support/PrivatePolkit.h"

namespace varnel {
namespace {

const std::string scan(HelperIdentity::scanRight);
const std::string del(HelperIdentity::deleteRight);

class Polkit : public ::testing::Test, protected test::PrivatePolkit {
protected:
    static inline std::string skipReason;
    using User = test::User;

    static void SetUpTestSuite() { skipReason = start(); }
    static void TearDownTestSuite() { stop(); }

    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    }

    // What a client process running as `who` got: the statuses of an
    // interactive and a quiet copy, and its claim naming `right`.
    struct Client {
        pid_t pid = -1;
        int32_t interactive = 1;
        int32_t quiet = 1;
        Rights::ExternalForm form{};
        int release = -1;
    };

    // Forks a client as `who` that asks polkit for `right` the way the
    // application does and waits, alive, until finish() so the helper side
    // can check its claim.
    static Client startClient(const User& who, const std::string& right) {
        int results[2];
        int release[2];
        Client client;
        if (::pipe2(results, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return client;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(results[0]);
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) _exit(100);
            PolkitAuthority authority(address);
            Rights::Authorization asking = *Rights::create().authorization;
            int32_t statuses[2];
            statuses[0] = Rights::copy(right, asking, std::string("Varnel needs to work as administrator."), 19,
                                       authority);
            Rights::Authorization quiet = *Rights::create().authorization;
            statuses[1] = Rights::copy(right, quiet, std::nullopt, Rights::flagExtendRights, authority);
            // The claim is sent whatever polkit said: the helper must not
            // believe it on its own.
            asking.right = right;
            Rights::ExternalForm form = *Rights::externalForm(asking);
            bool sent = ::write(results[1], statuses, sizeof statuses) == ssize_t(sizeof statuses) &&
                        ::write(results[1], form.data(), form.size()) == ssize_t(form.size());
            char done = 0;
            (void)!::read(release[0], &done, 1);
            Rights::free(asking, Rights::flagDestroyRights, authority);
            _exit(sent ? 0 : 101);
        }
        ::close(results[1]);
        ::close(release[0]);
        client.pid = child;
        client.release = release[1];
        int32_t statuses[2] = {1, 1};
        if (child > 0 && ::read(results[0], statuses, sizeof statuses) == ssize_t(sizeof statuses) &&
            ::read(results[0], client.form.data(), client.form.size()) == ssize_t(client.form.size())) {
            client.interactive = statuses[0];
            client.quiet = statuses[1];
        }
        ::close(results[0]);
        return client;
    }

    static int finish(Client& client) {
        ::close(client.release);
        int status = 0;
        if (client.pid <= 0 || ::waitpid(client.pid, &status, 0) != client.pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
};

TEST_F(Polkit, GrantedUserHoldsBothRights) {
    PolkitAuthority authority(address);
    for (const std::string& right : {scan, del}) {
        Client client = startClient(granted, right);
        EXPECT_EQ(client.interactive, Rights::success) << Rights::describe(client.interactive);
        EXPECT_EQ(client.quiet, Rights::success);
        Rights::Peer peer{int32_t(client.pid), uint32_t(granted.uid), processStartTime(client.pid).value_or(0)};
        EXPECT_EQ(Rights::check(right, client.form, peer, authority), Rights::success) << right;
        // The same claim from a connection of another user is no authorization.
        EXPECT_EQ(Rights::check(right, client.form, {int32_t(client.pid), uint32_t(refused.uid), peer.startTime},
                                authority),
                  Rights::invalidRef);
        EXPECT_EQ(finish(client), 0);
        // Once the process is gone its claim holds nothing.
        EXPECT_EQ(Rights::check(right, client.form, peer, authority), Rights::invalidRef);
    }
}

TEST_F(Polkit, RefusedUserIsDenied) {
    PolkitAuthority authority(address);
    Client client = startClient(refused, del);
    EXPECT_EQ(client.interactive, Rights::denied) << Rights::describe(client.interactive);
    EXPECT_EQ(client.quiet, Rights::denied);
    const Rights::Peer peer{int32_t(client.pid), uint32_t(refused.uid), processStartTime(client.pid).value_or(0)};
    EXPECT_EQ(Rights::check(del, client.form, peer, authority), Rights::denied);
    EXPECT_EQ(finish(client), 0);
}

TEST_F(Polkit, PasswordWithoutAnAgentNeedsAPrompt) {
    PolkitAuthority authority(address);
    Client client = startClient(asked, scan);
    // Interaction was allowed, but no agent could ask for the password.
    EXPECT_EQ(client.interactive, Rights::interactionNotAllowed) << Rights::describe(client.interactive);
    EXPECT_EQ(client.quiet, Rights::interactionNotAllowed);
    const Rights::Peer peer{int32_t(client.pid), uint32_t(asked.uid), processStartTime(client.pid).value_or(0)};
    EXPECT_EQ(Rights::check(scan, client.form, peer, authority), Rights::interactionNotAllowed);
    EXPECT_EQ(finish(client), 0);
}

TEST_F(Polkit, RootMayPassAPrompt) {
    // polkit fails a check that carries details unless the caller is uid 0, and
    // grants everything to uid 0: as root, copy passes its prompt and succeeds.
    PolkitAuthority authority(address);
    Rights::Authorization own = *Rights::create().authorization;
    EXPECT_EQ(Rights::copy(scan, own, std::string("Varnel needs to scan as administrator."), 19, authority),
              Rights::success);
    Rights::free(own, Rights::flagDestroyRights, authority);
}

}  // namespace
}  // namespace varnel
