#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "Varnel/Helper/AdministratorScan.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "tests/Varnel/Helper/HelperFixture.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

int threadsOfThisProcess() {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
    return count;
}

// Every node's path with its size and total, an index read back in full.
std::map<std::string, std::pair<int64_t, int64_t>> contents(const ScanIndex& index) {
    std::map<std::string, std::pair<int64_t, int64_t>> rows;
    for (uint32_t node = 0; node < index.count(); ++node)
        rows[index.path(node)] = {index.size()[node], index.totalSize()[node]};
    return rows;
}

// A tree to scan and a store whose folder shows any scratch left behind.
struct ScanFixture {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    TestAuthority authority;

    ScanFixture() {
        for (int d = 0; d < 6; ++d) {
            const std::string folder = tree / ("d" + std::to_string(d));
            makeFolder(folder);
            for (int f = 0; f < 40; ++f) {
                const std::string file = folder + "/f" + std::to_string(f);
                makeFile(file, 100 * (f + 1) + d);
                // On disk before any scan: while ext4 allocates a new file's
                // delayed blocks, stat may count none of them, and two scans
                // of the tree would then differ by a block.
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                EXPECT_TRUE(fd >= 0 && ::fsync(fd) == 0) << file;
                if (fd >= 0) ::close(fd);
            }
        }
    }
    SavedScanStore::AdministratorScanPlan plan() const {
        return store.prepareAdministratorScan(tree.path(), FullDiskAccess::granted, "/nonexistent-home");
    }
    AdministratorScan::Started start(Connector& connector, const std::string& hash,
                                     AdministratorScan::Abandoned abandoned = nullptr) {
        auto p = plan();
        return AdministratorScan::start(p.request, p.indexFile, "Scan?", environmentFor(connector, authority, hash),
                                        std::move(abandoned));
    }
};

// A helper process that accepts the scan and then never finishes it.
class StuckChildConnector final : public Connector {
public:
    pid_t pid = -1;
    std::shared_ptr<Connection> connect(Connection::CallHandler handler, std::function<void()> invalidation) override {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            auto server = Connection::make(fds[1], PeerCredentials{});
            auto helper = std::make_shared<ScriptedHelper>();
            helper->hash = "stuck";
            server->setCallHandler(HelperCalls::serve(std::shared_ptr<HelperProtocol>(helper)));
            server->start();
            for (;;) ::pause();
        }
        ::close(fds[1]);
        auto client = Connection::make(fds[0], PeerCredentials{});
        client->setCallHandler(std::move(handler));
        client->setInvalidationHandler(std::move(invalidation));
        client->start();
        return client;
    }
};

DeleteFailure failureOf(const AdministratorScan::Started& started) {
    EXPECT_TRUE(std::holds_alternative<DeleteFailure>(started));
    return std::holds_alternative<DeleteFailure>(started) ? std::get<DeleteFailure>(started) : DeleteFailure{};
}

// The helper's real service in a child process walks as root and streams
// its chunks back; the index built here equals the one an in-process scan
// writes, and no scratch is left.
TEST(AdministratorScan, TheHelpersWalkGivesTheSameIndexAsAScanInThisProcess) {
    ScanFixture f;
    auto local = f.store.prepare(f.tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run();
    f.store.remove(local.saved);

    const int threadsBefore = threadsOfThisProcess();
    ChildConnector connector;
    auto started = f.start(connector, "child");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AdministratorScan>>(started)) << failureOf(started).reason;
    auto& scan = std::get<0>(started);
    auto index = scan->finish();
    EXPECT_EQ(contents(*index), contents(*local.index));
    EXPECT_EQ(f.storeFolder.names(), (std::vector<std::string>{index->url().substr(f.storeFolder.path().size() + 1)}));
    scan.reset();
    index.reset();
    // The polling thread and the connection's threads end: the connection's
    // own threads leave on their own once it has ended, so they are given a
    // while to go.
    for (pid_t pid : connector.children) ::waitpid(pid, nullptr, 0);
    connector.children.clear();
    for (int i = 0; i < 500 && threadsOfThisProcess() > threadsBefore; ++i) ::usleep(10'000);
    EXPECT_LE(threadsOfThisProcess(), threadsBefore);
}

TEST(AdministratorScan, FailuresBeforeTheWalkLeaveNothingBehind) {
    struct Case {
        const char* name;
        TestAuthority::Answer answer;
        std::function<void(ScriptedHelper&, ScriptedConnector&)> helper;
        std::string reason;
        int connects;
    };
    const std::vector<Case> cases{
        {"password dialog cancelled", TestAuthority::Answer::cancel, nullptr, "The administrator password was not given.", 0},
        {"right refused", TestAuthority::Answer::deny, nullptr, "The system did not grant the right to scan (denied).", 0},
        {"no helper", TestAuthority::Answer::grant, [](ScriptedHelper&, ScriptedConnector& c) { c.refuse = true; },
         helperDidNotAnswer, 2},
        {"a scan is already running", TestAuthority::Answer::grant,
         [](ScriptedHelper& h, ScriptedConnector&) {
             h.onScan = [](HelperProtocol::ScanReply reply) { reply(16, "a scan is already running"); };
         },
         "The helper refused to scan: a scan is already running", 1},
        {"no reply", TestAuthority::Answer::grant,
         [](ScriptedHelper& h, ScriptedConnector&) { h.onScan = [](HelperProtocol::ScanReply) {}; },
         "The helper refused to scan: no reply in time", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFixture f;
        auto helper = std::make_shared<ScriptedHelper>();
        ScriptedConnector connector(helper);
        if (c.helper) c.helper(*helper, connector);
        f.authority.answer = c.answer;
        auto p = f.plan();
        auto environment = environmentFor(connector, f.authority, "scripted");
        environment.timings.scan = std::chrono::milliseconds(200);
        EXPECT_EQ(failureOf(AdministratorScan::start(p.request, p.indexFile, "Scan?", environment)),
                  (DeleteFailure{f.tree.path(), -1, c.reason, true}));
        EXPECT_EQ(connector.connects, c.connects);
        EXPECT_TRUE(f.storeFolder.names().empty());
    }
}

// The helper's process is killed in the middle of its walk: the scan ends
// with code 54 and its scratch folder is gone.
TEST(AdministratorScan, AHelperKilledMidWalkEndsWithCode54) {
    ScanFixture f;
    StuckChildConnector connector;
    auto started = f.start(connector, "stuck");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AdministratorScan>>(started)) << failureOf(started).reason;
    EXPECT_FALSE(f.storeFolder.names().empty());  // the scratch folder, waiting for chunks
    ::kill(connector.pid, SIGKILL);
    ::waitpid(connector.pid, nullptr, 0);
    try {
        std::get<0>(started)->finish();
        ADD_FAILURE() << "the scan finished without its helper";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.which(), ScanError::Case::indexNotWritten);
        EXPECT_EQ(error.code(), 54);
    }
    EXPECT_TRUE(f.storeFolder.names().empty());
}

// A helper that accepts the scan and then hangs (stopped, as one stuck on a
// dead mount would be): the wait for its result ends once nothing has moved
// for the inactivity time, the helper is asked to stop, and no scratch stays.
TEST(AdministratorScan, AHelperThatHangsIsGivenUpAfterNothingMoved) {
    ScanFixture f;
    StuckChildConnector connector;
    auto p = f.plan();
    auto environment = environmentFor(connector, f.authority, "stuck");
    environment.timings.scanInactivity = std::chrono::milliseconds(300);
    environment.timings.scanPollPause = std::chrono::milliseconds(20);
    environment.timings.scanProgress = std::chrono::milliseconds(100);
    environment.timings.stopScan = std::chrono::milliseconds(100);
    auto started = AdministratorScan::start(p.request, p.indexFile, "Scan?", environment);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AdministratorScan>>(started)) << failureOf(started).reason;
    ASSERT_EQ(::kill(connector.pid, SIGSTOP), 0);
    auto finishing = std::async(std::launch::async, [&] { std::get<0>(started)->finish(); });
    // Only a guard against waiting forever: a helper killed ends the wait.
    if (finishing.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "finish still waits on a helper that hangs";
        ::kill(connector.pid, SIGKILL);
    }
    try {
        finishing.get();
        ADD_FAILURE() << "the scan finished without its helper";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.which(), ScanError::Case::indexNotWritten);
        EXPECT_EQ(error.code(), ETIMEDOUT);
    }
    EXPECT_TRUE(f.storeFolder.names().empty());
    ::kill(connector.pid, SIGKILL);
    ::kill(connector.pid, SIGCONT);
    ::waitpid(connector.pid, nullptr, 0);
}

// The window closed while the password dialog was up.
TEST(AdministratorScan, AStartNobodyWaitsForIsStoppedAndLeavesNothing) {
    // Before the helper is contacted: it never is.
    {
        ScanFixture f;
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        f.authority.hold();
        auto helper = std::make_shared<ScriptedHelper>();
        ScriptedConnector connector(helper);
        std::thread closer([&] {
            f.authority.waitForChecks(1);
            *abandoned = true;
            f.authority.release();
        });
        auto started = f.start(connector, "scripted", abandoned);
        closer.join();
        EXPECT_EQ(failureOf(started).reason, AdministratorScan::abandonedSentence);
        EXPECT_EQ(connector.connects, 0);
        EXPECT_TRUE(f.storeFolder.names().empty());
    }
    // After the helper started walking: the walk is stopped and finished.
    {
        ScanFixture f;
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        struct ClosingConnector final : Connector {
            ChildConnector children;
            std::shared_ptr<std::atomic<bool>> abandoned;
            std::shared_ptr<Connection> connect(Connection::CallHandler h, std::function<void()> i) override {
                *abandoned = true;
                return children.connect(std::move(h), std::move(i));
            }
        } connector;
        connector.abandoned = abandoned;
        auto started = f.start(connector, "child", abandoned);
        EXPECT_EQ(failureOf(started).reason, AdministratorScan::abandonedSentence);
        EXPECT_EQ(connector.children.children.size(), 1u);
        EXPECT_TRUE(f.storeFolder.names().empty());
    }
}

TEST(AdministratorScan, BeforeTheFirstPollProgressIsWhatArrived) {
    ScanFixture f;
    auto helper = std::make_shared<ScriptedHelper>();
    ScriptedConnector connector(helper);
    auto p = f.plan();
    auto environment = environmentFor(connector, f.authority, "scripted");
    environment.timings.scanProgress = std::chrono::milliseconds(1);
    auto started = AdministratorScan::start(p.request, p.indexFile, "Scan?", environment);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AdministratorScan>>(started));
    auto& scan = std::get<0>(started);
    const ScanProgress progress = scan->progress();
    EXPECT_EQ(progress.folder, "");
    EXPECT_EQ(progress.items, 0);
    // The helper's side ends: the same 54 as a killed helper, and nothing left.
    connector.dropAll();
    EXPECT_THROW(scan->finish(), ScanError);
    EXPECT_TRUE(f.storeFolder.names().empty());
}

}  // namespace
}  // namespace varnel::test
