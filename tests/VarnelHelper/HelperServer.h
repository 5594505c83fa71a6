#pragma once
// The helper's listener on a temporary socket in this process, with a test
// authority, a capturing log, short waits and a recorded exit, and clients
// that connect to it like the application.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelHelper/HelperContext.h"
#include "VarnelHelper/HelperLog.h"
#include "VarnelHelper/IdleExit.h"
#include "VarnelHelper/Jobs.h"
#include "VarnelHelper/Listener.h"
#include "support/TempFolder.h"
#include "support/TestAuthority.h"

namespace varnel::test {

using namespace std::chrono_literals;

class CapturingLog final : public HelperLog {
public:
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool has(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool hasPrefix(const std::string& prefix) const {
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // Each line then takes this long to reach the log, as on a log that
    // writes to a busy journal.
    std::atomic<int> slowMilliseconds{0};

protected:
    void emit(const std::string& line) override {
        // fixed wait: a slow log is what the tests that set it are about
        if (int slow = slowMilliseconds.load()) std::this_thread::sleep_for(std::chrono::milliseconds(slow));
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Waits up to `within` for `condition`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = 10s) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A delete or scan right as the application sends it.
inline std::vector<uint8_t> claim(std::string_view right) {
    auto form = claimFor(std::string(right));
    return {form.begin(), form.end()};
}

// A gate a call waits at until it opens.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> waiting{0};

    void pass() {
        std::unique_lock guard(lock);
        ++waiting;
        changed.wait(guard, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        changed.notify_all();
    }
};

struct HelperServer {
    CapturingLog log;
    TestAuthority authority;
    std::atomic<int> exits{0};
    std::atomic<IdleExit::Why> why{IdleExit::Why::idled};
    IdleExit idle;
    Jobs jobs{&idle, [this](const std::string& what) { log.line("a job failed: " + what); }};
    HelperContext context;
    std::unique_ptr<Listener> listener;
    TempFolder folder;
    std::string socketPath;
    int listening = -1;
    std::thread acceptor;
    std::atomic<bool> quitAsked{false};

    // `setUp` changes the context before the listener's thread starts, the
    // only time a change is seen by every connection for sure.
    explicit HelperServer(std::chrono::milliseconds idleDelay = 1h, size_t maxConnections = 16,
                          size_t maxPerUser = Listener::defaultMaxPerUser,
                          const std::function<void(HelperContext&)>& setUp = {})
        : idle(idleDelay, [this](IdleExit::Why reason) {
              why = reason;
              ++exits;
          }) {
        context.log = &log;
        context.launchHash = "test-hash";
        context.idle = &idle;
        context.jobs = &jobs;
        context.authority = &authority;
        context.chunkWait = 10s;
        context.finishWait = 10s;
        context.quit = [this] {
            quitAsked = true;
            listener->stopAccepting();
            idle.quit(500ms);
        };
        if (setUp) setUp(context);
        listener = std::make_unique<Listener>(context, maxConnections, maxPerUser);

        socketPath = folder / "helper.socket";
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(socketPath);
        EXPECT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listening, 16), 0);
        acceptor = std::thread([this] { listener->run(listening); });
        idle.arm();
    }
    // Goes only once no call and no job of the helper runs: they use the
    // context and what it points to.
    ~HelperServer() {
        listener->stopAccepting();
        acceptor.join();
        listener.reset();  // ends every connection and waits for their handlers and calls
        jobs.wait();
        ::close(listening);
    }

    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        return address;
    }

    // A connected socket, or -1.
    int rawConnect() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(socketPath);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // A client as the application makes one; `sink` answers the helper's
    // calls back.
    std::shared_ptr<Connection> connect(std::shared_ptr<ScanSink> sink = nullptr) {
        const int fd = rawConnect();
        if (fd < 0) return nullptr;
        auto connection = Connection::make(fd, peerCredentials(fd).value_or(PeerCredentials{}));
        if (sink) connection->setCallHandler(HelperCalls::serve(sink));
        connection->start();
        return connection;
    }
};

}  // namespace varnel::test
