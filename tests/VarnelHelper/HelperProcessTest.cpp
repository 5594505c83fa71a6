// The helper executable as systemd runs it: a listening socket on fd 3, its
// log on stderr. HelperUnderTest is the real VarnelHelper built to serve this
// test program, so this program's processes pass its client check; it asks
// the system's polkit (here: none at all, or a private one) and nothing else.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "VarnelCore/Helper/CodeIdentity.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Scan/StreamedWalk.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/HelperChild.h"
#include "support/PrivatePolkit.h"
#include "support/TempFolder.h"
#include "support/TestAuthority.h"
#include "support/WalkFixture.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string helperPath = VARNEL_HELPER_UNDER_TEST;
// How long the helper under test stays without a connection or work.
constexpr std::chrono::seconds helperIdle(VARNEL_HELPER_UNDER_TEST_IDLE_SECONDS);

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// One helper process on a socket of its own.
struct RunningHelper {
    test::TempFolder folder;
    std::string socketPath = folder / "helper.socket";
    std::string logPath = folder / "helper.log";
    pid_t pid = -1;
    int status = -1;

    // `socket` false: started without a listening socket. `bus`: the system
    // bus address it sees.
    explicit RunningHelper(const std::string& bus, bool socket = true) {
        int listening = -1;
        if (socket) {
            listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = addressOf(socketPath);
            EXPECT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::chmod(socketPath.c_str(), 0666);  // as the socket unit makes it
            EXPECT_EQ(::listen(listening, 16), 0);
        }
        pid = ::fork();
        if (pid == 0) {
            int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 2);
            if (socket) {
                if (listening == 3) ::fcntl(3, F_SETFD, 0);  // keep it open across exec
                else ::dup2(listening, 3);                   // dup2 clears close-on-exec
                ::setenv("LISTEN_FDS", "1", 1);
                ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
            } else {
                ::unsetenv("LISTEN_FDS");
                ::unsetenv("LISTEN_PID");
            }
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
            ::execl(helperPath.c_str(), helperPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (listening >= 0) ::close(listening);
    }
    ~RunningHelper() {
        if (status < 0 && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The exit status, or -1 when it still runs after `limit`.
    int waitExit(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    int rawClient() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(socketPath);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    std::shared_ptr<Connection> client() {
        int fd = rawClient();
        if (fd < 0) return nullptr;
        auto connection = Connection::make(fd, peerCredentials(fd).value_or(PeerCredentials{}));
        connection->start();
        return connection;
    }
    std::string log() const { return readText(logPath); }
};

class HelperProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The helper trusts only an application file that root owns.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the helper runs";
    }
};

std::vector<uint8_t> claim(std::string_view right) {
    auto form = test::claimFor(std::string(right));
    return {form.begin(), form.end()};
}

TEST_F(HelperProcess, ServesRefusesWithoutABusSurvivesGarbageAndExitsAfterIdling) {
    RunningHelper helper("unix:path=/nonexistent/system_bus_socket");

    // Garbage, and half a frame, from clients that then go away.
    int garbage = helper.rawClient();
    ASSERT_GE(garbage, 0);
    const uint8_t junk[] = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3};
    ASSERT_EQ(::send(garbage, junk, sizeof junk, MSG_NOSIGNAL), ssize_t(sizeof junk));
    int half = helper.rawClient();
    auto frame = FrameFormat::encode({Frame::Kind::call, 1, Method::identity, {}});
    ASSERT_EQ(::send(half, frame.data(), frame.size() - 2, MSG_NOSIGNAL), ssize_t(frame.size() - 2));
    ::close(half);
    // The helper hangs up on it: end of file, or a reset when bytes it never
    // read were still waiting.
    timeval wait{10, 0};
    ::setsockopt(garbage, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    uint8_t buffer[16];
    const ssize_t got = ::recv(garbage, buffer, sizeof buffer, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << std::strerror(errno);
    ::close(garbage);

    auto client = helper.client();
    ASSERT_TRUE(client);
    auto identity = HelperCalls::identity(*client, 10s);
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity.value.uid, 0);
    EXPECT_EQ(identity.value.pid, helper.pid);
    EXPECT_EQ(identity.value.launchHash, CodeIdentity::hash(helperPath));

    // Without a system bus polkit cannot be asked: nothing is authorized.
    test::TempFolder victims;
    test::makeFile(victims / "file", 10);
    auto scan = HelperCalls::scan(*client, ScanRequest{victims.path(), 1, {}, ""}.encode(),
                                  claim(HelperIdentity::scanRight), 30s);
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(scan.value.code, 1);
    EXPECT_EQ(scan.value.message, "not authorized: OSStatus -60008");
    auto removal = HelperCalls::deleteItems(*client, {victims / "file"}, claim(HelperIdentity::deleteRight), 30s);
    ASSERT_TRUE(removal.ok());
    EXPECT_EQ(removal.value.code, 1);
    EXPECT_EQ(removal.value.message, "not authorized: OSStatus -60008");
    EXPECT_EQ(::access((victims / "file").c_str(), F_OK), 0);
    client->invalidate();
    const auto closed = Clock::now();

    // Its idle time after the last connection closed.
    EXPECT_EQ(helper.waitExit(helperIdle + 30s), 0);
    EXPECT_GE(Clock::now() - closed, helperIdle);
    const std::string log = helper.log();
    EXPECT_NE(log.find("helper started as uid 0 pid " + std::to_string(helper.pid) + " hash " +
                       CodeIdentity::hash(helperPath) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("accepted a connection from pid " + std::to_string(::getpid()) + "\n"), std::string::npos);
    EXPECT_NE(log.find("refused to scan: OSStatus -60008\n"), std::string::npos);
    EXPECT_NE(log.find("refused to delete 1 items: OSStatus -60008\n"), std::string::npos);
    EXPECT_NE(log.find("helper exiting after idling\n"), std::string::npos);
}

TEST_F(HelperProcess, QuitEndsItHalfASecondLater) {
    RunningHelper helper("unix:path=/nonexistent/system_bus_socket");
    auto client = helper.client();
    ASSERT_TRUE(client);
    ASSERT_TRUE(HelperCalls::identity(*client, 10s).ok());
    const auto asked = Clock::now();
    EXPECT_TRUE(HelperCalls::quit(*client, 10s).ok());
    EXPECT_EQ(helper.waitExit(20s), 0);
    const auto took = Clock::now() - asked;
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 20s);
    EXPECT_NE(helper.log().find("helper asked to quit\n"), std::string::npos);
    EXPECT_EQ(helper.log().find("helper exiting after idling"), std::string::npos);
    client->invalidate();
}

TEST_F(HelperProcess, WithoutASocketFromSystemdItExits1) {
    RunningHelper helper("unix:path=/nonexistent/system_bus_socket", false);
    EXPECT_EQ(helper.waitExit(20s), 1);
    EXPECT_NE(helper.log().find("helper cannot start: expected one listening socket from systemd, got 0\n"),
              std::string::npos)
        << helper.log();
}

class HelperWithPolkit : public HelperProcess, protected test::PrivatePolkit {
protected:
    static inline std::string skipReason;
    static void SetUpTestSuite() { skipReason = start(); }
    static void TearDownTestSuite() { stop(); }
    void SetUp() override {
        HelperProcess::SetUp();
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    }

    // Deletes `path` through the helper from a client process running as
    // `who`; the code and message it got, one line.
    static std::string deleteAs(RunningHelper& helper, const test::User& who, const std::string& path) {
        int out[2];
        if (::pipe(out) != 0) return "no pipe";
        pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) _exit(100);
            std::string line = "no connection";
            if (auto client = helper.client()) {
                auto answer = HelperCalls::deleteItems(*client, {path}, claim(HelperIdentity::deleteRight), 30s);
                line = std::to_string(answer.status) + " " + std::to_string(answer.value.code) + " " +
                       answer.value.message;
                client->invalidate();
            }
            [[maybe_unused]] auto ignored = ::write(out[1], line.data(), line.size());
            _exit(0);
        }
        ::close(out[1]);
        std::string line;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) line.append(buffer, size_t(got));
        ::close(out[0]);
        ::waitpid(child, nullptr, 0);
        return line;
    }
};

TEST_F(HelperWithPolkit, GrantedAndDenied) {
    RunningHelper helper(address);
    test::TempFolder victims;
    test::makeFile(victims / "kept", 10);
    test::makeFile(victims / "gone", 10);
    EXPECT_EQ(deleteAs(helper, refused, victims / "kept"), "0 1 not authorized: denied");
    EXPECT_EQ(::access((victims / "kept").c_str(), F_OK), 0);
    EXPECT_EQ(deleteAs(helper, granted, victims / "gone"), "0 0 ");
    EXPECT_EQ(::access((victims / "gone").c_str(), F_OK), -1);
    EXPECT_NE(helper.log().find("deleted " + (victims / "gone") + "\n"), std::string::npos) << helper.log();
}


TEST(HelperChild, AnAdministratorScanWritesTheSameIndexAsALocalScan) {
    test::TempFolder tree;
    test::generateTree(tree.path(), 11, 40);
    test::TempFolder store;

    ScanOptions options;
    options.threads = 1;
    DiskScanner scanner(tree.path(), store / "local.varnel", options, Firmlinks());
    scanner.run();

    ScanRequest request = StreamedScanReceiver::prepareRequest(tree.path(), 1, {}, Firmlinks());
    auto sink = std::make_shared<test::ReceivingSink>(request, store / "helper.varnel");
    test::HelperChild child = test::startHelperChild(HelperCalls::serve(sink));
    ASSERT_GT(child.pid, 0);
    auto started = HelperCalls::scan(*child.connection, request.encode(), claim(HelperIdentity::scanRight), 10s);
    ASSERT_TRUE(started.ok());
    ASSERT_EQ(started.value.code, 0) << started.value.message;
    auto future = sink->result.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    auto index = sink->receiver.finish(future.get());
    EXPECT_TRUE(test::readBytes(store / "helper.varnel") == test::readBytes(store / "local.varnel"));

    child.connection->invalidate();
    int status = 0;
    EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace varnel
