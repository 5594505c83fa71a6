// What must never end the helper or leave a call of its own behind: a
// delete whose records pass a frame, a remover that throws, a quit from one
// user while others work, and a server that goes while a call still runs.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "HelperServer.h"
#include "support/AsNobody.h"
#include "support/TempFolder.h"

namespace varnel {
namespace helper_stands_tests {

using namespace std::chrono_literals;
using test::eventually;
using test::Gate;
using test::HelperServer;
using test::claim;

std::vector<HelperDeleteResult> decoded(const std::vector<uint8_t>& json) {
    return HelperDeleteResult::decode(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

TEST(HelperStands, ADeleteWhoseRecordsPassAFrameAnswersInPartsAndTheHelperServesOn) {
    // Each path's record spells its control characters as \u0001: six
    // bytes for one, so 4 MiB of paths give records of over 24 MiB, more
    // than one frame holds.
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back("/nonexistent/" + std::to_string(i) + std::string(4000, '\x01'));
    ASSERT_GT(HelperDeleteResult::encode({{paths[0], ENOENT, Deleter::reason(ENOENT), false}}).size() * paths.size(),
              size_t(FrameFormat::maxBody));

    // Megabytes of frames each way take long under a sanitizer on a busy
    // machine: the client limits, not at stake here, wait for them.
    HelperServer server(1h, 16, 4, [](HelperContext& context) {
        context.clientLimits.quietLimit = 120s;
        context.clientLimits.sendTimeout = 120s;
        context.clientLimits.workLimit = 120s;
    });
    auto client = server.connect();
    auto answer = HelperCalls::deleteItems(*client, paths, claim(HelperIdentity::deleteRight), 120s);
    ASSERT_TRUE(answer.ok()) << answer.status;
    ASSERT_EQ(answer.value.code, 0) << answer.value.message;
    std::vector<HelperDeleteResult> records = decoded(answer.value.resultsJSON);
    EXPECT_LT(records.size(), paths.size()) << "all in one frame";
    int parts = 1;
    for (;;) {
        auto part = HelperCalls::deleteResults(*client, 10s);
        ASSERT_TRUE(part.ok()) << part.status;
        EXPECT_LE(part.value.resultsJSON.size(), server.context.resultsPart);
        const auto more = decoded(part.value.resultsJSON);
        if (more.empty()) break;
        ++parts;
        records.insert(records.end(), more.begin(), more.end());
        if (part.value.partsLeft == 0) break;
    }
    EXPECT_GE(parts, 2);
    ASSERT_EQ(records.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(records[i].path, paths[i]) << i;
        EXPECT_EQ(records[i].code, ENOENT) << i;
    }
    // Nothing is left to ask for.
    auto after = HelperCalls::deleteResults(*client, 10s);
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(decoded(after.value.resultsJSON).empty());
    EXPECT_EQ(after.value.partsLeft, 0);

    // The helper still serves, this client and another.
    EXPECT_TRUE(HelperCalls::identity(*client, 5s).ok());
    auto other = server.connect();
    EXPECT_TRUE(HelperCalls::identity(*other, 5s).ok());
    client->invalidate();
    other->invalidate();
}

TEST(HelperStands, ARemoverThatThrowsFailsItsPathOrItsDeleteAndTheHelperServesOn) {
    struct Case {
        const char* what;
        std::function<void()> fault;  // thrown while removing "b"
        bool wholeDelete;             // the delete as a whole fails, not "b" alone
    };
    const Case cases[] = {
        {"a std::exception", [] { throw std::runtime_error("remover broke"); }, false},
        {"anything else", [] { throw 42; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::vector<std::string> paths{folder / "a", folder / "b", folder / "c"};
        for (const std::string& path : paths) test::makeFile(path, 10);
        HelperServer server(1h, 16, 4, [&](HelperContext& context) {
            context.remove = [&](const std::string& path, DeleteCounter* counter, const ItemIdentity& expected) {
                if (path == paths[1]) c.fault();
                Deleter::deleteImmediately(path, counter, expected);
            };
        });
        auto client = server.connect();
        auto answer = HelperCalls::deleteItems(*client, paths, claim(HelperIdentity::deleteRight), 10s);
        ASSERT_TRUE(answer.ok()) << answer.status;
        if (c.wholeDelete) {
            EXPECT_EQ(answer.value.code, EIO);
            EXPECT_EQ(answer.value.message, "the delete failed: unknown");
        } else {
            EXPECT_EQ(answer.value.code, 0);
            const auto records = decoded(answer.value.resultsJSON);
            ASSERT_EQ(records.size(), 3u);
            EXPECT_EQ(records[0], (HelperDeleteResult{paths[0], 0, "", false}));
            EXPECT_EQ(records[1].code, EIO);
            EXPECT_EQ(records[1].reason, "Something went wrong while deleting it.");
            EXPECT_TRUE(records[1].stillThere);
            EXPECT_EQ(records[2], (HelperDeleteResult{paths[2], 0, "", false}));
            EXPECT_TRUE(server.log.has("could not delete " + paths[1] + ": remover broke"));
            struct stat st {};
            EXPECT_NE(::lstat(paths[2].c_str(), &st), 0) << "the delete went on after the fault";
        }
        EXPECT_TRUE(::access(paths[1].c_str(), F_OK) == 0);
        EXPECT_TRUE(HelperCalls::identity(*client, 5s).ok());
        auto other = server.connect();
        EXPECT_TRUE(HelperCalls::identity(*other, 5s).ok());
        client->invalidate();
        other->invalidate();
    }
}

// A quit sent by another user's process, as raw bytes over the socket:
// true when it was answered.
bool quitAsAnotherUser(const HelperServer& server) {
    const std::vector<uint8_t> call = FrameFormat::encode({Frame::Kind::call, 1, Method::quit, {}});
    const size_t replySize = FrameFormat::encode({Frame::Kind::reply, 1, Method::quit, {}}).size();
    const sockaddr_un address = HelperServer::addressOf(server.socketPath);
    // The child makes no allocation: it is forked from a process with threads.
    const int status = test::runAs(60001, 60001, [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 2;
        if (::send(fd, call.data(), call.size(), MSG_NOSIGNAL) != ssize_t(call.size())) return 3;
        uint8_t reply[64];
        size_t got = 0;
        while (got < replySize) {
            const ssize_t read = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (read <= 0) return 4;
            got += size_t(read);
        }
        ::close(fd);
        return 0;
    });
    return status == 0;
}

TEST(HelperStands, AQuitIsTakenFromAnotherUserOnlyWhileNoOtherClientHasWork) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    for (const bool othersWork : {true, false}) {
        SCOPED_TRACE(othersWork ? "another client deletes" : "nobody else works");
        HelperServer server;
        ::chmod(server.socketPath.c_str(), 0666);  // as the socket unit makes it
        ::chmod(server.folder.path().c_str(), 0755);
        std::shared_ptr<Connection> worker;
        std::thread deleting;
        if (othersWork) {
            // Root's delete waits for the administrator's answer.
            server.authority.hold();
            worker = server.connect();
            deleting = std::thread([&] {
                HelperCalls::deleteItems(*worker, {"/nonexistent/x"}, claim(HelperIdentity::deleteRight), 20s);
            });
            server.authority.waitForChecks(1);
        }
        ASSERT_TRUE(quitAsAnotherUser(server));
        if (othersWork) {
            EXPECT_FALSE(server.quitAsked.load());
            EXPECT_TRUE(server.log.hasPrefix("refused quitWithReply: from pid "));
            EXPECT_FALSE(server.log.has("helper asked to quit"));
            // Root is still let in and answered at once.
            auto root = server.connect();
            const auto before = std::chrono::steady_clock::now();
            EXPECT_TRUE(HelperCalls::identity(*root, 5s).ok());
            EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
            root->invalidate();
            server.authority.release();
            deleting.join();
            worker->invalidate();
        } else {
            // The quit is answered before it is carried out.
            EXPECT_TRUE(eventually([&] { return server.quitAsked.load(); }));
            EXPECT_TRUE(server.log.has("helper asked to quit"));
            ASSERT_TRUE(eventually([&] { return server.exits > 0; }));
            EXPECT_EQ(server.why.load(), IdleExit::Why::quit);
        }
    }
}

// A call still running on a connection's executor while its server goes:
// the server waits for it, whatever it still uses of the context.
TEST(HelperStands, AServerGoesOnlyOnceItsRunningCallsHaveEnded) {
    auto gate = std::make_shared<Gate>();
    auto serverGone = std::make_shared<std::atomic<bool>>(false);
    auto ranAfterItsServer = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Connection> client;
    std::thread caller;
    std::thread opener;
    {
        HelperServer server(1h, 16, 4, [&](HelperContext& context) {
            // The peer check of a stop call waits at the gate, then refuses,
            // which writes to the server's log.
            context.peerCheck = [gate, serverGone, ranAfterItsServer](const PeerCredentials&) {
                gate->pass();
                if (serverGone->load()) ranAfterItsServer->store(true);
                return std::string("held at the gate");
            };
        });
        client = server.connect();
        caller = std::thread([&] { HelperCalls::stopScan(*client, 20s); });
        ASSERT_TRUE(eventually([&] { return gate->waiting > 0; }));
        // Opens the gate once the server has gone, or after two seconds
        // when it waits for the call, as it must.
        opener = std::thread([gate, serverGone] {
            const auto end = std::chrono::steady_clock::now() + 2s;
            while (!serverGone->load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
            gate->release();
        });
    }
    serverGone->store(true);
    opener.join();
    caller.join();
    EXPECT_FALSE(ranAfterItsServer->load()) << "a call ran on after its server had gone";
    client->invalidate();
}

// The installed helper ends with _exit: a call that still runs when the
// last connection closes keeps it, as running work does.
TEST(HelperStands, TheIdleExitWaitsForARunningCall) {
    auto gate = std::make_shared<Gate>();
    HelperServer server(100ms, 16, 4, [&](HelperContext& context) {
        context.peerCheck = [gate](const PeerCredentials&) {
            gate->pass();
            return std::string();
        };
    });
    auto client = server.connect();
    std::thread caller([&] { HelperCalls::stopScan(*client, 20s); });
    ASSERT_TRUE(eventually([&] { return gate->waiting > 0; }));
    client->invalidate();
    caller.join();
    // Five idle delays with the call still running: no exit.
    EXPECT_FALSE(eventually([&] { return server.exits > 0; }, 500ms));
    gate->release();
    ASSERT_TRUE(eventually([&] { return server.exits > 0; }));
    EXPECT_EQ(server.why.load(), IdleExit::Why::idled);
}

}  // namespace helper_stands_tests
}  // namespace varnel
