#pragma once
// A helper the client can reach without systemd: a scripted HelperProtocol in
// this process on a socket pair, or the helper's real service in a forked
// child (HelperChild.h). Both hand out connections as the installed socket
// does.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "Varnel/Helper/HelperEnvironment.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "support/HelperChild.h"
#include "support/TestAuthority.h"

namespace varnel::test {

// Every wait short, so that a test that gives up does so quickly.
inline HelperTimings quickTimings() {
    HelperTimings t;
    using ms = std::chrono::milliseconds;
    t.identity = ms(2000);
    t.quit = ms(500);
    t.afterQuit = ms(10);
    t.scan = ms(5000);
    t.scanProgress = ms(500);
    t.scanPollPause = ms(5);
    t.stopScan = ms(500);
    t.deleteProgress = ms(200);
    t.deletePollPause = ms(5);
    t.deleteInactivity = ms(300);
    t.deletePassword = ms(1000);
    return t;
}

// Scripted answers; the default is a granting helper that deletes nothing.
struct ScriptedHelper final : HelperProtocol {
    std::string hash = "scripted";
    std::function<void(std::vector<std::string>, DeleteReply)> onDelete = [](auto, DeleteReply reply) {
        reply({}, 0, "");
    };
    std::function<void(ScanReply)> onScan = [](ScanReply reply) { reply(0, ""); };
    std::atomic<int64_t> removed{0};
    std::atomic<int> quits{0};
    std::atomic<bool> silent{false};  // identity is never answered

    void identity(IdentityReply reply) override {
        if (!silent) reply(0, ::getpid(), hash);
    }
    void deleteItems(std::vector<std::string> paths, std::vector<uint8_t>, DeleteReply reply) override {
        onDelete(std::move(paths), std::move(reply));
    }
    void deleteProgress(DeleteProgressReply reply) override { reply(removed.load()); }
    // The later parts of the records, given one by one.
    std::vector<std::string> laterParts;
    std::atomic<int> partsAsked{0};
    void deleteResults(DeleteResultsReply reply) override {
        const size_t at = size_t(partsAsked++);
        if (at >= laterParts.size()) return reply({}, 0);
        const std::string& part = laterParts[at];
        reply({part.begin(), part.end()}, int64_t(laterParts.size() - at - 1));
    }
    void scan(std::vector<uint8_t>, std::vector<uint8_t>, ScanReply reply) override { onScan(std::move(reply)); }
    void scanProgress(ScanProgressReply reply) override { reply(0, 0, ""); }
    void stopScan(DoneReply reply) override { reply(); }
    void quit(DoneReply reply) override {
        ++quits;
        reply();
    }
};

// Connects to a ScriptedHelper in this process; counts the connections.
class ScriptedConnector final : public Connector {
public:
    explicit ScriptedConnector(std::shared_ptr<ScriptedHelper> helper) : helper_(std::move(helper)) {}
    std::atomic<int> connects{0};
    bool refuse = false;

    std::shared_ptr<Connection> connect(Connection::CallHandler handler, std::function<void()> invalidation) override {
        ++connects;
        if (refuse) return nullptr;
        auto [client, server] = Connection::pair();
        server->setCallHandler(HelperCalls::serve(std::shared_ptr<HelperProtocol>(helper_)));
        server->start();
        client->setCallHandler(std::move(handler));
        client->setInvalidationHandler(std::move(invalidation));
        client->start();
        std::lock_guard guard(lock_);
        servers_.push_back(server);
        return client;
    }
    // Ends the helper's side of every connection, as a helper that died.
    void dropAll() {
        std::lock_guard guard(lock_);
        for (auto& server : servers_) server->invalidate();
    }
    ~ScriptedConnector() override { dropAll(); }

private:
    std::shared_ptr<ScriptedHelper> helper_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Connection>> servers_;
};

// The helper's real service in a child process per connection.
class ChildConnector final : public Connector {
public:
    std::vector<pid_t> children;
    std::shared_ptr<Connection> connect(Connection::CallHandler handler, std::function<void()> invalidation) override {
        HelperChild child = startHelperChild(std::move(handler), std::move(invalidation));
        if (child.pid < 0) return nullptr;
        children.push_back(child.pid);
        return child.connection;
    }
    ~ChildConnector() override {
        for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    }
};

inline HelperEnvironment environmentFor(Connector& connector, Authority& authority, std::string hash) {
    HelperEnvironment environment;
    environment.connector = &connector;
    environment.authority = &authority;
    environment.expectedHash = std::move(hash);
    environment.timings = quickTimings();
    return environment;
}

}  // namespace varnel::test
