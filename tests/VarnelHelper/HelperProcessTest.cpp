// The helper executable as systemd runs it: a listening socket on fd 3, its
// log on stderr. HelperUnderTest is the real VarnelHelper built to serve this
// test program, so this program's processes pass its client check; it asks
// the system's polkit (here: none at all, or a private one) and nothing else.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "VarnelCore/Helper/CodeIdentity.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Scan/StreamedWalk.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/HelperChild.h"
#include "support/LeftToRelease.h"
#include "support/PrivatePolkit.h"
#include "support/SanitizerHeap.h"
#include "support/TempFolder.h"
#include "support/TestAuthority.h"
#include "support/WalkFixture.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string helperPath = VARNEL_HELPER_UNDER_TEST;
// How long the helper under test stays without a connection or work, how
// long it lets a client stay silent, and how long it waits for a client to
// read what it writes.
constexpr std::chrono::seconds helperIdle(VARNEL_HELPER_UNDER_TEST_IDLE_SECONDS);
constexpr std::chrono::seconds helperQuiet(VARNEL_HELPER_UNDER_TEST_QUIET_SECONDS);
constexpr std::chrono::seconds helperSend(VARNEL_HELPER_UNDER_TEST_SEND_SECONDS);
constexpr std::chrono::seconds helperWork(VARNEL_HELPER_UNDER_TEST_WORK_SECONDS);
const std::string noBus = "unix:path=/nonexistent/system_bus_socket";

// Whether the helper under test is built with a sanitizer, which keeps
// memory of its own (shadow pages, freed blocks held in quarantine).
constexpr bool sanitized = varnel::test::sanitizerHeap;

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

// Tests whose guarded calls (scan, delete, quit) must reach the service: the
// helper serves them only to this test program, and only when root alone
// may change its file and every folder above it.
class HelperProcessOfItsClient : public HelperProcess {
protected:
    void SetUp() override {
        HelperProcess::SetUp();
        if (IsSkipped()) return;
        if (std::string why = PeerCheck::rootOnly(ownExecutable()); !why.empty())
            GTEST_SKIP() << "the helper refuses this test program as its client, since " << why;
    }

    static std::string ownExecutable() {
        char buffer[4096];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        return length > 0 ? std::string(buffer, size_t(length)) : std::string();
    }
};

std::vector<uint8_t> claim(std::string_view right) {
    auto form = test::claimFor(std::string(right));
    return {form.begin(), form.end()};
}

TEST_F(HelperProcessOfItsClient, ServesRefusesWithoutABusSurvivesGarbageAndExitsAfterIdling) {
    RunningHelper helper(noBus);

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
    ASSERT_TRUE(identity.ok()) << identity.status << "\n" << helper.log();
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

TEST_F(HelperProcessOfItsClient, QuitEndsItHalfASecondLater) {
    RunningHelper helper(noBus);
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
    RunningHelper helper(noBus, false);
    EXPECT_EQ(helper.waitExit(20s), 1);
    EXPECT_NE(helper.log().find("helper cannot start: expected one listening socket from systemd, got 0\n"),
              std::string::npos)
        << helper.log();
}

class HelperWithPolkit : public HelperProcessOfItsClient, protected test::PrivatePolkit {
protected:
    static inline std::string skipReason;
    static void SetUpTestSuite() { skipReason = start(); }
    static void TearDownTestSuite() { stop(); }
    void SetUp() override {
        HelperProcessOfItsClient::SetUp();
        if (IsSkipped()) return;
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

TEST_F(HelperWithPolkit, PolkitIsToldThePathsThatGoAndNothingRawThatDeceives) {
    // The rules refuse a dialog that names "refused-by-rule", or shows a
    // line break or a right-to-left override as it is.
    RunningHelper helper(address);
    test::TempFolder victims;
    const std::string named = victims / "refused-by-rule";
    const std::string odd = victims / "odd\n\u202Egpj.exe";
    test::makeFile(named, 10);
    test::makeFile(odd, 10);
    EXPECT_EQ(deleteAs(helper, granted, named), "0 1 not authorized: denied");
    EXPECT_EQ(::access(named.c_str(), F_OK), 0);
    EXPECT_EQ(deleteAs(helper, granted, odd), "0 0 ");
    EXPECT_EQ(::access(odd.c_str(), F_OK), -1);
}

// Resident memory of a process now and at its peak, in bytes.
struct Resident {
    int64_t now = 0;
    int64_t peak = 0;
};

Resident residentOf(pid_t pid) {
    Resident resident;
    std::istringstream lines(readText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        int64_t kib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %" SCNd64, &kib) == 1) resident.now = kib << 10;
        if (std::sscanf(line.c_str(), "VmHWM: %" SCNd64, &kib) == 1) resident.peak = kib << 10;
    }
    return resident;
}

// The helper's resident memory once it has served a first client.
Resident residentOnceServing(RunningHelper& helper) {
    auto first = helper.client();
    EXPECT_TRUE(first && HelperCalls::identity(*first, 10s).ok()) << helper.log();
    if (first) first->invalidate();
    return residentOf(helper.pid);
}

// Waits until every socket has been closed by the helper (end of file, or a
// reset when bytes it never read were left); false when one is still open at
// `deadline`.
bool allClosedBy(const std::vector<int>& sockets, Clock::time_point deadline) {
    for (int fd : sockets) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0) return false;
            uint8_t buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) break;
        }
    }
    return true;
}

// The socket is open to every local user. One of them (nobody, uid 65534)
// floods calls on one connection without reading a reply, and on every other
// connection it can get promises the largest frame and sends a few bytes of
// it. The helper's memory stays within a fixed bound of where it started, and
// another user is served meanwhile.
TEST_F(HelperProcess, AUserWhoFloodsAndPromisesNeitherGrowsItNorLocksOthersOut) {
    RunningHelper helper(noBus);
    // The hostile client is forked before this process has threads of its
    // own, and waits until the helper's memory has been read.
    int go[2];
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t hostile = ::fork();
    if (hostile == 0) {
        ::close(go[1]);
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
        char start = 0;
        if (::read(go[0], &start, 1) != 1) _exit(101);
        std::vector<int> sockets;
        for (int i = 0; i < 16; ++i) {
            const int fd = helper.rawClient();
            if (fd >= 0) sockets.push_back(fd);
        }
        std::vector<uint8_t> promise(FrameFormat::headerSize + 4096, 0);
        for (size_t i = 0; i < FrameFormat::headerSize; ++i) promise[i] = uint8_t(FrameFormat::maxBody >> (8 * i));
        for (size_t i = 1; i < sockets.size(); ++i)
            [[maybe_unused]] auto ignored = ::send(sockets[i], promise.data(), promise.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        std::vector<uint8_t> calls;
        for (uint64_t serial = 1; serial <= 4096; ++serial) {
            const auto frame = FrameFormat::encode({Frame::Kind::call, serial, Method::identity, {}});
            calls.insert(calls.end(), frame.begin(), frame.end());
        }
        int64_t sent = 0;
        const auto end = Clock::now() + 2s;
        while (!sockets.empty() && Clock::now() < end) {
            const ssize_t put = ::send(sockets[0], calls.data() + size_t(sent) % calls.size(),
                                       calls.size() - size_t(sent) % calls.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0) {
                sent += put;
            } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd writable{sockets[0], POLLOUT, 0};
                ::poll(&writable, 1, 10);
            } else {
                break;
            }
        }
        [[maybe_unused]] auto told = ::write(ready[1], &sent, sizeof sent);
        char done = 0;
        [[maybe_unused]] auto waited = ::read(release[0], &done, 1);
        _exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    ::close(release[0]);
    const Resident before = residentOnceServing(helper);
    ASSERT_GT(before.now, 0);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int64_t flooded = 0;
    ASSERT_EQ(::read(ready[0], &flooded, sizeof flooded), ssize_t(sizeof flooded));
    EXPECT_GT(flooded, 0);

    // Another user (root, this test) is served while the flood waits.
    auto other = helper.client();
    ASSERT_TRUE(other);
    auto identity = HelperCalls::identity(*other, 5s);
    EXPECT_TRUE(identity.ok()) << identity.status;
    other->invalidate();

    const Resident during = residentOf(helper.pid);
    constexpr int64_t bound = 64 << 20;
    EXPECT_LT(during.peak - before.now, bound) << "peak " << (during.peak >> 20) << " MiB, from "
                                               << (before.now >> 20) << " MiB; " << flooded << " bytes of calls sent";

    // The flooding connection is dropped once its replies went unread for
    // the send time-out, and the promising ones for their silence, while the
    // client still holds them open.
    const std::string pid = std::to_string(hostile);
    const auto deadline = Clock::now() + helperSend + helperQuiet + 10s;
    while (Clock::now() < deadline && (helper.log().find("closed a connection from pid " + pid + ": it read nothing") ==
                                           std::string::npos ||
                                       helper.log().find("closed a connection from pid " + pid + ": no call came") ==
                                           std::string::npos))
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(helper.log().find("refused a connection from pid " + pid + ": too many connections of uid 65534\n"),
              std::string::npos)
        << helper.log();
    EXPECT_NE(helper.log().find("closed a connection from pid " + pid + ": it read nothing for " +
                                std::to_string(helperSend.count()) + " s\n"),
              std::string::npos);
    EXPECT_NE(helper.log().find("closed a connection from pid " + pid + ": no call came for " +
                                std::to_string(helperQuiet.count()) + " s\n"),
              std::string::npos);
    EXPECT_LT(residentOf(helper.pid).peak - before.now, bound);

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(hostile, &status, 0), hostile);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Four local accounts take every place they can (sixteen in all), and on each
// connection send one valid call of the largest size (a delete of 20 MiB of
// paths) and then 5,000 calls whose replies they never read. What all the
// connections hold together is bounded, not only what each one holds, and
// the helper gives the memory back once they have ended.
TEST_F(HelperProcessOfItsClient, FloodsOfFourAccountsAreBoundedTogetherAndGivenBack) {
    // Every byte the clients send, made before this process forks, and before
    // the helper starts: a slow machine could take its idle time doing it.
    std::vector<std::string> paths;
    size_t body = 0;
    while (body + 4200 < FrameFormat::maxBody - 4096) {
        paths.push_back("/nonexistent/" + std::string(4000, 'p') + std::to_string(paths.size()));
        body += paths.back().size() + 16;
    }
    std::vector<uint8_t> flood;
    const auto form = test::claimFor(std::string(HelperIdentity::deleteRight));
    std::vector<Value> values{paths, std::vector<uint8_t>(form.begin(), form.end())};
    const auto large = FrameFormat::encode({Frame::Kind::call, 1, Method::deleteItems, std::move(values)});
    ASSERT_GT(large.size(), size_t(19) << 20);
    paths.clear();
    for (uint64_t serial = 2; serial <= 5001; ++serial) {
        const auto frame = FrameFormat::encode({Frame::Kind::call, serial, Method::identity, {}});
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    RunningHelper helper(noBus);
    const sockaddr_un address = addressOf(helper.socketPath);

    const Resident before = residentOnceServing(helper);
    ASSERT_GT(before.now, 0);

    int sent[2];
    int release[2];
    ASSERT_EQ(::pipe(sent), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> accounts;
    for (uid_t uid = 60001; uid <= 60004; ++uid) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(sent[0]);
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                _exit(100);
            int fds[4];
            for (int& fd : fds) {
                fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                timeval wait{10, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            }
            for (int fd : fds) {
                for (const std::vector<uint8_t>* bytes : {&large, static_cast<const std::vector<uint8_t>*>(&flood)}) {
                    for (size_t at = 0; at < bytes->size();) {
                        const ssize_t put = ::send(fd, bytes->data() + at, bytes->size() - at, MSG_NOSIGNAL);
                        if (put <= 0) break;
                        at += size_t(put);
                    }
                }
            }
            [[maybe_unused]] auto told = ::write(sent[1], "s", 1);
            char done = 0;
            [[maybe_unused]] auto waited = ::read(release[0], &done, 1);
            _exit(0);
        }
        accounts.push_back(child);
    }
    ::close(sent[1]);
    ::close(release[0]);
    char byte = 0;
    for (size_t i = 0; i < accounts.size(); ++i) ASSERT_EQ(::read(sent[0], &byte, 1), 1);
    ::close(sent[0]);

    // The clients hold their sockets until every connection has been closed
    // by the helper (their replies unread), then close them.
    const auto deadline = Clock::now() + helperSend + helperQuiet + helperWork + 20s;
    auto closedOf = [&] {
        size_t count = 0;
        const std::string log = helper.log();
        for (pid_t account : accounts) {
            const std::string line = "closed a connection from pid " + std::to_string(account) + ": ";
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        }
        return count;
    };
    while (Clock::now() < deadline && closedOf() < 16) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(closedOf(), 16u) << helper.log();
    const Resident during = residentOf(helper.pid);
    ::close(release[1]);
    for (pid_t account : accounts) ::waitpid(account, nullptr, 0);

    // Given back: what stays resident once the connections are gone.
    auto client = helper.client();
    ASSERT_TRUE(client);
    ASSERT_TRUE(HelperCalls::identity(*client, 10s).ok());
    client->invalidate();
    // Two of the largest frames at a time with the copies their calls make
    // and the buffers on their way back, instead of all of them for each
    // connection; and less than one of them kept once the connections'
    // threads have ended, which a loaded machine may take a while to see.
    constexpr int64_t peakBound = int64_t(128) << 20;
    constexpr int64_t keptBound = FrameFormat::maxBody;
    Resident after = residentOf(helper.pid);
    for (const auto end = Clock::now() + 10s; !sanitized && after.now - before.now >= keptBound && Clock::now() < end;
         after = residentOf(helper.pid))
        std::this_thread::sleep_for(20ms);
    std::cout << "helper resident: before " << (before.now >> 20) << " MiB, peak " << (during.peak >> 20)
              << " MiB, after " << (after.now >> 20) << " MiB\n";
    if (sanitized) VARNEL_SKIP_TO_RELEASE("resident memory is the sanitizer's here (shadow and quarantine)");
    EXPECT_LT(during.peak - before.now, peakBound);
    EXPECT_LT(after.now - before.now, keptBound);
}

// Sixteen connections that send nothing no longer fill the cap for good: they
// are closed (those beyond the user's share at once, the others after the
// quiet limit), and a seventeenth client is served. A silent connection left
// open does not keep the helper from idling out.
TEST_F(HelperProcess, SilentConnectionsAreClosedAndNeitherLockOutClientsNorKeepItRunning) {
    RunningHelper helper(noBus);
    std::vector<int> silent;
    for (int i = 0; i < 16; ++i) {
        const int fd = helper.rawClient();
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    EXPECT_TRUE(allClosedBy(silent, Clock::now() + helperQuiet + 10s));

    // The helper shuts a socket a moment before it gives back its user's
    // place: the client tries again for a little while.
    bool served = false;
    for (const auto end = Clock::now() + 5s; !served && Clock::now() < end;) {
        auto seventeenth = helper.client();
        served = seventeenth && HelperCalls::identity(*seventeenth, 5s).ok();
        if (seventeenth) seventeenth->invalidate();
        if (!served) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(served) << helper.log();

    const int lingering = helper.rawClient();
    ASSERT_GE(lingering, 0);
    const auto opened = Clock::now();
    EXPECT_EQ(helper.waitExit(helperQuiet + helperIdle + 20s), 0);
    EXPECT_GE(Clock::now() - opened, helperIdle);
    const std::string log = helper.log();
    EXPECT_NE(log.find("closed a connection from pid " + std::to_string(::getpid()) + ": no call came for " +
                       std::to_string(helperQuiet.count()) + " s\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("helper exiting after idling\n"), std::string::npos);
    ::close(lingering);
    for (int fd : silent) ::close(fd);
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
