// The helper's service in this process: a listener on a temporary socket, a
// test authority, a capturing log and short waits. Every code and message a
// client can get, scans and deletes with their progress, and the faults the
// service guards against: unknown clients, too many connections, a client
// gone during its authorization, hostile thread counts and log text, work
// that outlives its connection, and a quit while others work.

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <set>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Helper/DeletePrompt.h"
#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Scan/StreamedRecords.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Walk/Walker.h"
#include "VarnelHelper/IdleExit.h"
#include "HelperServer.h"
#include "support/AsNobody.h"
#include "support/Command.h"
#include "support/ScratchMount.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"

namespace varnel {
namespace helper_service_tests {

using namespace std::chrono_literals;
using test::HelperServer;
using test::TestAuthority;
using test::eventually;
using test::claim;

// The application's end of an administrator scan: chunks go to a receiver;
// with `stall`, receive is never answered.
class Sink : public ScanSink {
public:
    Sink(ScanRequest request, std::string index) : receiver(request, std::move(index)) {}

    void receive(std::span<const uint8_t> chunk, int64_t thread, ReceiveReply reply) override {
        ++chunks;
        if (stall) {
            std::lock_guard guard(lock);
            stalled.push_back(std::move(reply));
            return;
        }
        reply(receiver.receive(thread, chunk));
    }
    void finish(std::vector<uint8_t> data, FinishReply reply) override {
        result.set_value(std::move(data));
        reply();
    }

    StreamedScanReceiver receiver;
    std::atomic<bool> stall{false};
    std::atomic<int> chunks{0};
    std::promise<std::vector<uint8_t>> result;
    std::mutex lock;
    std::vector<ReceiveReply> stalled;
};

struct Tree {
    test::TempFolder folder;
    test::TempFolder store;
    Tree() { test::generateTree(folder.path(), 7, 12); }
};

TEST(HelperService, CodesAndMessagesOfRefusals) {
    HelperServer server;
    auto client = server.connect();
    ASSERT_TRUE(client);
    ScanRequest request{"/tmp", 2, {}, ""};

    auto identity = HelperCalls::identity(*client, 5s);
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity.value.uid, int32_t(::getuid()));
    EXPECT_EQ(identity.value.pid, int32_t(::getpid()));
    EXPECT_EQ(identity.value.launchHash, "test-hash");

    // Nothing ran yet.
    auto progress = HelperCalls::scanProgress(*client, 5s);
    ASSERT_TRUE(progress.ok());
    EXPECT_EQ(progress.value.items, 0);
    EXPECT_EQ(progress.value.bytes, 0);
    EXPECT_EQ(progress.value.folder, "");
    EXPECT_EQ(HelperCalls::deleteProgress(*client, 5s).value, 0);
    EXPECT_TRUE(HelperCalls::stopScan(*client, 5s).ok());

    struct Case {
        TestAuthority::Answer answer;
        std::string word;
    };
    const Case cases[] = {{TestAuthority::Answer::deny, "denied"},
                          {TestAuthority::Answer::cancel, "canceled"},
                          {TestAuthority::Answer::unavailable, "OSStatus -60008"}};
    for (const Case& test : cases) {
        server.authority.answer = test.answer;
        auto scan = HelperCalls::scan(*client, request.encode(), claim(HelperIdentity::scanRight), 5s);
        ASSERT_TRUE(scan.ok());
        EXPECT_EQ(scan.value.code, 1);
        EXPECT_EQ(scan.value.message, "not authorized: " + test.word);
        EXPECT_TRUE(server.log.has("refused to scan: " + test.word));
        auto removal = HelperCalls::deleteItems(*client, {"/a", "/b"}, claim(HelperIdentity::deleteRight), 5s);
        ASSERT_TRUE(removal.ok());
        EXPECT_EQ(removal.value.code, 1);
        EXPECT_TRUE(removal.value.resultsJSON.empty());
        EXPECT_EQ(removal.value.message, "not authorized: " + test.word);
        EXPECT_TRUE(server.log.has("refused to delete 2 items: " + test.word));
    }

    // A claim of 31 bytes, and a scan claim offered for a delete, are no
    // authorization, whatever polkit would say.
    server.authority.answer = TestAuthority::Answer::grant;
    std::vector<uint8_t> short31 = claim(HelperIdentity::scanRight);
    short31.pop_back();
    auto scan = HelperCalls::scan(*client, request.encode(), short31, 5s);
    EXPECT_EQ(scan.value.code, 1);
    EXPECT_EQ(scan.value.message, "not authorized: invalid authorization");
    auto removal = HelperCalls::deleteItems(*client, {"/a"}, claim(HelperIdentity::scanRight), 5s);
    EXPECT_EQ(removal.value.message, "not authorized: invalid authorization");

    // Granted, but the request is no ScanRequest.
    scan = HelperCalls::scan(*client, {1, 2, 3}, claim(HelperIdentity::scanRight), 5s);
    EXPECT_EQ(scan.value.code, 22);
    EXPECT_EQ(scan.value.message, "the scan request could not be read");
    client->invalidate();
}

TEST(HelperService, ScansOnTwoConnectionsAndOneAtATimeOnEach) {
    Tree tree;
    HelperServer server;
    // The walk of the first connection waits in its first delivery until the
    // second connection's scan has been accepted.
    std::vector<std::shared_ptr<Sink>> sinks;
    std::vector<std::shared_ptr<Connection>> clients;
    for (int i = 0; i < 2; ++i) {
        ScanRequest request = StreamedScanReceiver::prepareRequest(tree.folder.path(), 1, {}, Firmlinks());
        sinks.push_back(std::make_shared<Sink>(request, tree.store / ("scan" + std::to_string(i) + ".varnel")));
        sinks[i]->stall = true;
        clients.push_back(server.connect(sinks[i]));
    }
    for (int i = 0; i < 2; ++i) {
        auto started = HelperCalls::scan(*clients[i], sinks[i]->receiver.request().encode(),
                                         claim(HelperIdentity::scanRight), 5s);
        ASSERT_TRUE(started.ok());
        EXPECT_EQ(started.value.code, 0) << started.value.message;
    }
    ASSERT_TRUE(eventually([&] { return sinks[0]->chunks > 0 && sinks[1]->chunks > 0; }));

    // Both walks are stalled in their delivery: progress shows them, and a
    // second scan on one connection is refused.
    auto progress = HelperCalls::scanProgress(*clients[0], 5s);
    EXPECT_GT(progress.value.items, 0);
    auto again = HelperCalls::scan(*clients[0], sinks[0]->receiver.request().encode(),
                                   claim(HelperIdentity::scanRight), 5s);
    EXPECT_EQ(again.value.code, 16);
    EXPECT_EQ(again.value.message, "a scan is already running");

    for (auto& sink : sinks) {
        sink->stall = false;
        std::lock_guard guard(sink->lock);
        for (auto& reply : sink->stalled) reply(0);
        // The walk's chunks went on; the receiver misses the stalled ones, so
        // it refuses the result, but the scan ends and frees its slot.
    }
    for (int i = 0; i < 2; ++i) {
        auto future = sinks[i]->result.get_future();
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(StreamedResult::decode(future.get()).failure, 0);
        ASSERT_TRUE(eventually([&] { return HelperCalls::scanProgress(*clients[i], 5s).value.folder.empty(); }));
    }
    EXPECT_TRUE(server.log.hasPrefix("scan of " + tree.folder.path() + " started with 1 threads"));
    EXPECT_TRUE(server.log.hasPrefix("scan of " + tree.folder.path() + " ended with "));
}

TEST(HelperService, AScanStreamsIntoTheSameIndexAsALocalScan) {
    Tree tree;
    HelperServer server;
    ScanRequest request = StreamedScanReceiver::prepareRequest(tree.folder.path(), 1, {}, Firmlinks());
    auto sink = std::make_shared<Sink>(request, tree.store / "helper.varnel");
    auto client = server.connect(sink);
    auto started = HelperCalls::scan(*client, request.encode(), claim(HelperIdentity::scanRight), 5s);
    ASSERT_EQ(started.value.code, 0);
    auto result = sink->result.get_future().get();
    auto index = sink->receiver.finish(result);

    ScanOptions options;
    options.threads = 1;
    DiskScanner scanner(tree.folder.path(), tree.store / "local.varnel", options, Firmlinks());
    auto local = scanner.run();
    EXPECT_EQ(index->count(), local->count());
    EXPECT_TRUE(test::readBytes(tree.store / "helper.varnel") == test::readBytes(tree.store / "local.varnel"));
    client->invalidate();
}

TEST(HelperService, AStalledSinkFailsTheWalkWithTimedOut) {
    Tree tree;
    HelperServer server;
    server.context.chunkWait = 200ms;
    ScanRequest request = StreamedScanReceiver::prepareRequest(tree.folder.path(), 2, {}, Firmlinks());
    auto sink = std::make_shared<Sink>(request, tree.store / "stalled.varnel");
    sink->stall = true;
    auto client = server.connect(sink);
    ASSERT_EQ(HelperCalls::scan(*client, request.encode(), claim(HelperIdentity::scanRight), 5s).value.code, 0);
    auto future = sink->result.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const StreamedResult result = StreamedResult::decode(future.get());
    EXPECT_EQ(result.failure, 60);
    EXPECT_FALSE(result.cancelled);
    client->invalidate();
}

TEST(HelperService, PeerThreadCountsAreClampedAsTheWalkerClampsThem) {
    Tree tree;
    HelperServer server;
    for (int64_t asked : {int64_t(1) << 40, int64_t(-3)}) {
        ScanRequest request{tree.folder.path(), asked, {}, ""};
        auto sink = std::make_shared<Sink>(StreamedScanReceiver::prepareRequest(tree.folder.path(), asked, {}, Firmlinks()),
                                           tree.store / ("t" + std::to_string(asked) + ".varnel"));
        auto client = server.connect(sink);
        ASSERT_EQ(HelperCalls::scan(*client, request.encode(), claim(HelperIdentity::scanRight), 5s).value.code, 0);
        const StreamedResult result = StreamedResult::decode(sink->result.get_future().get());
        const int expected = Walker::clampThreads(asked > 0 ? INT32_MAX : -3);
        EXPECT_LE(result.parts.size(), size_t(expected));
        EXPECT_TRUE(server.log.has("scan of " + tree.folder.path() + " started with " + std::to_string(expected) +
                                   " threads"));
        client->invalidate();
    }
}

TEST(HelperService, DeleteResultsComeInRequestOrderWithTheirFailures) {
    test::TempFolder folder;
    test::makeFolder(folder / "tree");
    for (int i = 0; i < 5; ++i) test::makeFile(folder / ("tree/f" + std::to_string(i)), 100);
    HelperServer server;
    auto client = server.connect();
    const std::vector<std::string> paths{folder / "missing", folder / "tree", "/etc"};
    auto answer = HelperCalls::deleteItems(*client, paths, claim(HelperIdentity::deleteRight), 10s);
    ASSERT_TRUE(answer.ok()) << answer.status;
    EXPECT_EQ(answer.value.code, 0);
    EXPECT_EQ(answer.value.message, "");
    const std::string json(answer.value.resultsJSON.begin(), answer.value.resultsJSON.end());
    const auto results = HelperDeleteResult::decode(json);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].path, paths[0]);
    EXPECT_EQ(results[0].code, ENOENT);
    EXPECT_FALSE(results[0].stillThere);
    EXPECT_EQ(results[1], (HelperDeleteResult{paths[1], 0, "", false}));
    EXPECT_EQ(results[2].path, "/etc");
    EXPECT_EQ(results[2].code, Deleter::refusedCode);
    EXPECT_TRUE(results[2].stillThere);
    EXPECT_EQ(::access((folder / "tree").c_str(), F_OK), -1);
    // The count of the finished delete stays until the next one.
    EXPECT_EQ(HelperCalls::deleteProgress(*client, 5s).value, 6);
    EXPECT_TRUE(server.log.has("deleted " + paths[1]));
    EXPECT_TRUE(server.log.has("could not delete /etc: " + results[2].reason));
    client->invalidate();
}

// Paths a hostile client may name, each leading to a real item (or to
// nothing): none of them is deleted, even when the administrator grants
// the delete. A NUL byte cuts the path short for every system call, so the
// item it would name there is looked at, and still left alone.
TEST(HelperService, PathsThatAreNoPlainFullPathDeleteNothing) {
    test::TempFolder folder;
    test::makeFolder(folder / "victim");
    for (int i = 0; i < 3; ++i) test::makeFile(folder / ("victim/f" + std::to_string(i)), 100);
    test::makeFolder(folder / "inner");
    test::makeLink(folder.path(), folder / "inner/up");
    const std::string victim = folder / "victim";
    const std::string relative = std::filesystem::relative(victim).string();
    ASSERT_NE(relative.front(), '/');
    const struct {
        std::string path;
        int32_t code;
    } table[] = {
        {"", ENOENT},
        {relative, Deleter::refusedCode},
        {folder / "inner/../victim", Deleter::refusedCode},
        {victim + "/", Deleter::refusedCode},
        {folder.path() + "//victim", Deleter::refusedCode},
        {folder / "./victim", Deleter::refusedCode},
        {victim + std::string("\0/f0", 4), Deleter::refusedCode},
        {folder / "inner/up/victim", Deleter::refusedCode},
        {"/proc/self/cwd/" + relative, Deleter::refusedCode},
        {"/", Deleter::refusedCode},
    };
    std::vector<std::string> paths;
    for (const auto& row : table) paths.push_back(row.path);

    HelperServer server;
    auto client = server.connect();
    const auto answer = HelperCalls::deleteItems(*client, paths, claim(HelperIdentity::deleteRight), 20s);
    ASSERT_TRUE(answer.ok());
    ASSERT_EQ(answer.value.code, 0);
    const auto results =
        HelperDeleteResult::decode(std::string(answer.value.resultsJSON.begin(), answer.value.resultsJSON.end()));
    ASSERT_EQ(results.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i].path, paths[i]) << i;
        EXPECT_EQ(results[i].code, table[i].code) << paths[i] << ": " << results[i].reason;
    }
    EXPECT_EQ(HelperCalls::deleteProgress(*client, 5s).value, 0);
    // Every entry is still there, counted afresh.
    EXPECT_EQ(test::firstLine("find " + folder.path() + " | wc -l"), std::optional<std::string>("7"));
    client->invalidate();
}

// Another local user who can write to a shared folder puts another item on
// a path while the administrator reads the dialog: the grant covers the item
// the path led to when the helper asked, so the newcomer is left whole and
// reported as changed, and the chosen item is not deleted either.
TEST(HelperService, AnItemThatTakesAnApprovedPathDuringTheApprovalIsLeftAlone) {
    enum class Swap { none, parentRenamed, replacedByMove, symbolicLink, hardLink, bindMount };
    struct Case {
        const char* what;
        Swap swap;
        bool folder;  // the chosen item is a folder, else a file
    };
    const Case cases[] = {
        {"nothing changed: the item goes", Swap::none, true},
        {"parent renamed and another folder moved in", Swap::parentRenamed, true},
        {"item replaced by mv", Swap::replacedByMove, false},
        {"a symbolic link to another folder", Swap::symbolicLink, true},
        {"a hard link to another file", Swap::hardLink, false},
        {"a bind mount of another folder", Swap::bindMount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder root;
        // The chosen item, and another user's item that reaches its path.
        test::makeFolder(root / "shared");
        test::makeFolder(root / "shared/parent");
        test::makeFolder(root / "other");
        test::makeFolder(root / "other/parent");
        const std::string path = root / "shared/parent/item";
        const std::string theirs = root / "other/parent/item";
        for (const std::string& item : {path, theirs}) {
            if (c.folder) {
                test::makeFolder(item);
                for (int i = 0; i < 3; ++i) test::makeFile(item + "/f" + std::to_string(i), 100);
            } else {
                test::makeFile(item, 100);
            }
        }
        // What must be there after the delete, by path: every entry of the
        // other user's item, wherever the swap put it.
        std::vector<std::string> kept;

        HelperServer server;
        server.authority.hold();
        auto client = server.connect();
        std::promise<HelperCalls::Answer<HelperCalls::Deleted>> answered;
        std::thread deleting([&] {
            answered.set_value(HelperCalls::deleteItems(*client, {path}, claim(HelperIdentity::deleteRight), 20s));
        });
        server.authority.waitForChecks(1);  // the dialog is up

        std::optional<test::ScratchMount> mount;
        const std::string moved = root / "shared/moved";
        switch (c.swap) {
        case Swap::none: break;
        case Swap::parentRenamed:
            ASSERT_EQ(::rename((root / "shared/parent").c_str(), moved.c_str()), 0);
            ASSERT_EQ(::rename((root / "other/parent").c_str(), (root / "shared/parent").c_str()), 0);
            kept = {path, path + "/f0", path + "/f1", path + "/f2", moved + "/item/f0"};
            break;
        case Swap::replacedByMove:
            ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0);  // as mv does, over the chosen file
            kept = {path};
            break;
        case Swap::symbolicLink:
            ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
            test::makeLink(theirs, path);
            kept = {path, theirs, theirs + "/f0", theirs + "/f1", theirs + "/f2", moved + "/f0"};
            break;
        case Swap::hardLink:
            ASSERT_EQ(::link(theirs.c_str(), (root / "shared/parent/link").c_str()), 0);
            ASSERT_EQ(::rename((root / "shared/parent/link").c_str(), path.c_str()), 0);
            kept = {path, theirs};
            break;
        case Swap::bindMount:
            mount.emplace(test::ScratchMount::bind(theirs, path));
            kept = {path + "/f0", path + "/f1", path + "/f2", theirs + "/f0"};
            break;
        }
        const bool mountRefused = c.swap == Swap::bindMount && !mount->mounted();
        server.authority.release();
        auto future = answered.get_future();
        ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
        deleting.join();
        const auto answer = future.get();
        const int64_t removed = HelperCalls::deleteProgress(*client, 5s).value;
        client->invalidate();
        if (mountRefused) {
            std::cout << "[  SKIPPED ] " << c.what << ": mounting is not permitted here\n";
            continue;
        }
        ASSERT_TRUE(answer.ok());
        ASSERT_EQ(answer.value.code, 0);
        const auto results = HelperDeleteResult::decode(
            std::string(answer.value.resultsJSON.begin(), answer.value.resultsJSON.end()));
        ASSERT_EQ(results.size(), 1u);
        if (c.swap == Swap::none) {
            EXPECT_EQ(results[0], (HelperDeleteResult{path, 0, "", false}));
            EXPECT_NE(::access(path.c_str(), F_OK), 0);
            continue;
        }
        EXPECT_EQ(results[0], (HelperDeleteResult{path, Deleter::changedCode, Deleter::changedSentence(path), true}));
        EXPECT_TRUE(server.log.has("could not delete " + path + ": " + Deleter::changedSentence(path)));
        EXPECT_EQ(removed, 0);
        for (const std::string& entry : kept) {
            struct stat st {};
            EXPECT_EQ(::lstat(entry.c_str(), &st), 0) << entry << " was deleted";
        }
    }
}

// A path longer than PATH_MAX, which no single system call takes: the
// helper records what it leads to and deletes it, as the deleter can, and
// reports it gone only when it is.
TEST(HelperService, AnItemDeeperThanAPathCanNameIsDeleted) {
    test::TempFolder root;
    const std::string name(200, 'd');
    std::string path = root.path();
    int folder = ::open(root.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    while (path.size() <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
        const int inner = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(folder = inner, 0);
        path += "/" + name;
    }
    ASSERT_EQ(::mkdirat(folder, "item", 0755), 0);
    for (const char* file : {"item/a", "item/b"}) {
        const int fd = ::openat(folder, file, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    path += "/item";
    EXPECT_TRUE(Deleter::identify(path));

    HelperServer server;
    auto client = server.connect();
    const auto answer = HelperCalls::deleteItems(*client, {path}, claim(HelperIdentity::deleteRight), 20s);
    ASSERT_TRUE(answer.ok());
    ASSERT_EQ(answer.value.code, 0);
    const auto results =
        HelperDeleteResult::decode(std::string(answer.value.resultsJSON.begin(), answer.value.resultsJSON.end()));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0] == (HelperDeleteResult{path, 0, "", false}))
        << results[0].code << " " << results[0].reason << " still there: " << results[0].stillThere;
    EXPECT_EQ(HelperCalls::deleteProgress(*client, 5s).value, 3);
    struct stat st {};
    EXPECT_NE(::fstatat(folder, "item", &st, AT_SYMLINK_NOFOLLOW), 0) << "the item is still there";
    client->invalidate();
    ::close(folder);
    Deleter::deleteImmediately(root / name);  // the chain is deeper than the temporary folder's own removal goes
}

TEST(HelperService, ADeleteAsksTheAdministratorInItsOwnWordsWithThePaths) {
    // The client only names the paths; the helper words the dialog from
    // them, escaped, and lets polkit ask. A scan's check asks nobody.
    test::TempFolder folder;
    const std::vector<std::string> paths{folder / "plain", folder / "odd\n\u202Egpj.exe"};
    for (const std::string& path : paths) test::makeFile(path, 10);
    HelperServer server;
    auto client = server.connect();
    auto answer = HelperCalls::deleteItems(*client, paths, claim(HelperIdentity::deleteRight), 10s);
    ASSERT_TRUE(answer.ok()) << answer.status;
    EXPECT_EQ(answer.value.code, 0);
    ScanRequest request{folder.path(), 1, {}, ""};
    auto sink = std::make_shared<Sink>(StreamedScanReceiver::prepareRequest(folder.path(), 1, {}, Firmlinks()),
                                       folder / "scan.varnel");
    auto scanning = server.connect(sink);
    const auto started = HelperCalls::scan(*scanning, request.encode(), claim(HelperIdentity::scanRight), 5s);
    ASSERT_TRUE(started.ok()) << started.status;
    ASSERT_EQ(started.value.code, 0) << started.value.message;
    sink->result.get_future().get();

    const auto asked = server.authority.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].actionId, HelperIdentity::deleteRight);
    EXPECT_TRUE(asked[0].allowInteraction);
    const std::string message = DeletePrompt::message(paths);
    EXPECT_NE(message.find("\n" + folder.path() + "/odd\\x0a\\u{202E}gpj.exe"), std::string::npos) << message;
    if (::geteuid() == 0) {
        EXPECT_EQ(asked[0].details, (Authority::Details{{"polkit.message", message}}));
    }
    EXPECT_EQ(asked[1].actionId, HelperIdentity::scanRight);
    EXPECT_FALSE(asked[1].allowInteraction);
    EXPECT_TRUE(asked[1].details.empty());
    client->invalidate();
    scanning->invalidate();
}

// Whether `span` has passed on an idle exit of the helper's own, armed now
// with nothing running: the server's, which counts from before, is past the
// same span by then.
bool idleTimePassed(std::chrono::milliseconds span) {
    std::atomic<bool> fired{false};
    IdleExit timer(span, [&](IdleExit::Why) { fired = true; });
    timer.arm();
    return eventually([&] { return fired.load(); });
}

// A remover that counts and then waits at its gate until opened.
struct GatedRemover : test::Gate {
    void install(HelperContext& context) {
        context.remove = [this](const std::string&, DeleteCounter* counter, const ItemIdentity&) {
            counter->add(1);
            pass();
        };
    }
};

TEST(HelperService, RunningWorkKeepsTheHelperAliveAfterItsConnectionCloses) {
    HelperServer server(100ms);
    GatedRemover remover;
    remover.install(server.context);
    test::TempFolder folder;
    const std::vector<std::string> paths{folder / "a", folder / "b"};
    for (const std::string& path : paths) test::makeFile(path, 10);
    auto client = server.connect();
    std::thread deleting([&] {
        auto answer = HelperCalls::deleteItems(*client, paths, claim(HelperIdentity::deleteRight), 10s);
        EXPECT_EQ(answer.status, Connection::connectionGone);
    });
    ASSERT_TRUE(eventually([&] { return remover.waiting > 0; }));
    // Progress during the delete.
    EXPECT_EQ(HelperCalls::deleteProgress(*client, 5s).value, 1);
    client->invalidate();
    deleting.join();
    ASSERT_TRUE(eventually([&] { return server.listener->open() == 0; }));
    ASSERT_TRUE(idleTimePassed(400ms));  // four idle delays with the delete still going
    EXPECT_EQ(server.exits.load(), 0);
    remover.release();
    ASSERT_TRUE(eventually([&] { return server.exits > 0; }));
    EXPECT_EQ(server.why.load(), IdleExit::Why::idled);
}

TEST(HelperService, QuitWaitsForWorkOfOtherConnections) {
    HelperServer server;
    GatedRemover remover;
    remover.install(server.context);
    test::TempFolder folder;
    test::makeFile(folder / "a", 10);
    auto worker = server.connect();
    auto quitter = server.connect();
    std::thread deleting([&] {
        HelperCalls::deleteItems(*worker, {folder / "a"}, claim(HelperIdentity::deleteRight), 10s);
    });
    ASSERT_TRUE(eventually([&] { return remover.waiting > 0; }));
    EXPECT_TRUE(HelperCalls::quit(*quitter, 5s).ok());
    EXPECT_TRUE(server.log.has("helper asked to quit"));
    ASSERT_TRUE(idleTimePassed(800ms));  // past the half second
    EXPECT_EQ(server.exits.load(), 0);
    remover.release();
    deleting.join();
    ASSERT_TRUE(eventually([&] { return server.exits > 0; }));
    EXPECT_EQ(server.why.load(), IdleExit::Why::quit);
    // Accepting stopped with the quit: the next client waits for the next
    // helper process.
    worker->invalidate();
    quitter->invalidate();
}

TEST(HelperService, AnUnknownClientGetsOnlyIdentityAndProgress) {
    HelperServer server;
    server.context.peerCheck = [](const PeerCredentials& peer) {
        return PeerCheck::application(peer, "/usr/bin/true");
    };
    auto client = server.connect();
    EXPECT_TRUE(HelperCalls::identity(*client, 5s).ok());
    EXPECT_TRUE(HelperCalls::scanProgress(*client, 5s).ok());
    EXPECT_TRUE(HelperCalls::deleteProgress(*client, 5s).ok());
    auto scan = HelperCalls::scan(*client, ScanRequest{"/tmp", 1, {}, ""}.encode(), claim(HelperIdentity::scanRight), 5s);
    EXPECT_EQ(scan.value.code, 1);
    EXPECT_EQ(scan.value.message, "not authorized: unknown client");
    auto removal = HelperCalls::deleteItems(*client, {"/tmp/x"}, claim(HelperIdentity::deleteRight), 5s);
    EXPECT_EQ(removal.value.code, 1);
    EXPECT_TRUE(HelperCalls::stopScan(*client, 5s).ok());
    EXPECT_TRUE(HelperCalls::quit(*client, 5s).ok());
    EXPECT_FALSE(server.quitAsked.load());
    EXPECT_EQ(server.authority.checks.load(), 0);  // polkit was never bothered
    EXPECT_TRUE(server.log.hasPrefix("refused quitWithReply: from pid " + std::to_string(::getpid()) +
                                     ": its executable is not /usr/bin/true"));
    client->invalidate();
}

// Descriptors a client sends along with a call (SCM_RIGHTS) are never
// taken: the call is answered, and the helper holds none of them. A pipe
// tells: once the test closes its own read end, a write finds no reader.
TEST(HelperService, DescriptorsSentWithACallAreNotKept) {
    HelperServer server;
    const int fd = server.rawConnect();
    ASSERT_GE(fd, 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const auto call = FrameFormat::encode({Frame::Kind::call, 1, Method::identity, {}});
    int sent[64];
    std::fill(std::begin(sent), std::end(sent), ends[0]);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof sent)] = {};
    iovec bytes{const_cast<uint8_t*>(call.data()), call.size()};
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof sent);
    std::memcpy(CMSG_DATA(rights), sent, sizeof sent);
    ASSERT_EQ(::sendmsg(fd, &message, MSG_NOSIGNAL), ssize_t(call.size()));
    ::close(ends[0]);

    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    uint8_t header[FrameFormat::headerSize];
    ASSERT_EQ(::recv(fd, header, sizeof header, MSG_WAITALL), ssize_t(sizeof header));
    std::vector<uint8_t> body(FrameFormat::bodyLength(header));
    ASSERT_EQ(::recv(fd, body.data(), body.size(), MSG_WAITALL), ssize_t(body.size()));
    const Frame reply = FrameFormat::decode(body);
    EXPECT_EQ(reply.kind, Frame::Kind::reply);
    EXPECT_EQ(reply.method, Method::identity);

    const char byte = 0;
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const ssize_t wrote = ::write(ends[1], &byte, 1);
    const int error = errno;
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(wrote, -1);
    EXPECT_EQ(error, EPIPE) << "a read end of the pipe is still open somewhere";
    ::close(ends[1]);
    ::close(fd);
}

// A peer can make the helper write a line with every connection and every
// refused call; journald drops a service's later lines, the deletes' among
// them, once it has sent too many in a while. What a user that is not
// favoured makes the helper write is bounded; the work done is all written.
TEST(HelperService, APeerCannotFloodTheLog) {
    std::atomic<bool> hostile{true};
    HelperServer server(1h, 16, 4, [&](HelperContext& context) {
        context.favoured = [](uid_t) { return false; };
        context.peerCheck = [&](const PeerCredentials&) {
            return hostile ? std::string("its executable is not the application") : std::string();
        };
    });
    constexpr int attempts = 400;
    auto client = server.connect();
    for (int i = 0; i < attempts; ++i) ASSERT_TRUE(HelperCalls::stopScan(*client, 5s).ok());
    client->invalidate();
    for (int i = 0; i < attempts; ++i) {
        const int fd = server.rawConnect();
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto count = [&](const std::string& prefix) {
        const auto lines = server.log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    // The listener takes connections in the order they came, some while
    // the test goes on: once a later one is answered, it has taken them all.
    ASSERT_TRUE(eventually([&] {
        auto later = server.connect();
        const bool answered = later && HelperCalls::identity(*later, 5s).ok();
        if (later) later->invalidate();
        return answered;
    }));
    ASSERT_TRUE(eventually([&] { return server.listener->open() == 0; }));
    const auto refused = count("refused stopScanWithReply: from pid ");
    const auto accepted = count("accepted a connection from pid ");
    EXPECT_GE(refused, 1);
    EXPECT_LT(refused + accepted, attempts / 2) << refused << " refusals and " << accepted << " connections";

    hostile = false;
    test::TempFolder folder;
    test::makeFile(folder / "old", 10);
    auto worker = server.connect();
    const auto answer = HelperCalls::deleteItems(*worker, {folder / "old"}, claim(HelperIdentity::deleteRight), 20s);
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(server.log.has("deleted " + (folder / "old")));
    worker->invalidate();
}

// Whether another user (nobody unless said) gets an identity call
// answered, byte by byte, on a socket of its own.
bool servedToNobody(const HelperServer& server, uid_t uid = 65534) {
    return test::runAs(uid, uid, [&] {
        const int fd = server.rawConnect();
        if (fd < 0) return 2;
        const auto call = FrameFormat::encode({Frame::Kind::call, 1, Method::identity, {}});
        if (::send(fd, call.data(), call.size(), MSG_NOSIGNAL) != ssize_t(call.size())) return 3;
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        uint8_t header[FrameFormat::headerSize];
        return ::recv(fd, header, sizeof header, MSG_WAITALL) == ssize_t(sizeof header) ? 0 : 4;
    }) == 0;
}

TEST(HelperService, ConnectionsAreCappedInAllAndPerUser) {
    // Two places in all, or two of sixteen for one user: the third
    // connection of this test's user is refused either way, but only the
    // cap in all keeps another user out as well.
    struct Case {
        size_t all, perUser;
        std::string refusal;
        bool otherUserServed;
    };
    const Case cases[] = {{2, 16, "too many connections", false},
                          {16, 2, "too many connections of uid " + std::to_string(::geteuid()), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        HelperServer server(1h, c.all, c.perUser);
        ::chmod(server.socketPath.c_str(), 0666);  // as the socket unit makes it
        auto first = server.connect();
        auto second = server.connect();
        ASSERT_TRUE(HelperCalls::identity(*first, 5s).ok());
        ASSERT_TRUE(HelperCalls::identity(*second, 5s).ok());
        // The refusal is logged before the connection ends, however slow the log.
        server.log.slowMilliseconds = 100;
        auto third = server.connect();  // the kernel accepts; the helper closes it
        EXPECT_EQ(HelperCalls::identity(*third, 5s).status, Connection::connectionGone);
        EXPECT_TRUE(server.log.has("refused a connection from pid " + std::to_string(::getpid()) + ": " + c.refusal));
        server.log.slowMilliseconds = 0;
        EXPECT_EQ(servedToNobody(server), c.otherUserServed);
        // A place given back is taken again.
        first->invalidate();
        ASSERT_TRUE(eventually([&] { return server.listener->open() == 1; }));
        auto fourth = server.connect();
        EXPECT_TRUE(HelperCalls::identity(*fourth, 5s).ok());
        for (auto& connection : {second, third, fourth}) connection->invalidate();
    }
}

// A hostile account in a forked child: `count` connections, each sending an
// identity call every 100 ms and reading what comes, until the helper closed
// them all or 20 s passed. It writes one byte to `connected` once it holds
// them; its exit status is how many the helper closed.
pid_t startCaller(const HelperServer& server, uid_t uid, int count, int connected) {
    const sockaddr_un address = HelperServer::addressOf(server.socketPath);
    const auto call = FrameFormat::encode({Frame::Kind::call, 1, Method::identity, {}});
    const pid_t child = ::fork();
    if (child != 0) return child;
    // No allocation from here on: this process runs threads.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(100);
    int fds[8];
    bool open[8] = {};
    for (int i = 0; i < count; ++i) {
        fds[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        open[i] = ::connect(fds[i], reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    [[maybe_unused]] auto told = ::write(connected, "c", 1);
    int closed = 0;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (closed == count || now.tv_sec - start.tv_sec > 20) break;
        for (int i = 0; i < count; ++i) {
            if (!open[i]) continue;
            ::send(fds[i], call.data(), call.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            uint8_t buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            }
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                open[i] = false;
                ++closed;
            }
        }
        timespec pause{0, 100'000'000};
        // fixed wait: the pace of a caller that calls now and then
        ::nanosleep(&pause, nullptr);
    }
    _exit(closed);
}

// Four local accounts that each hold their four places with an identity
// call now and then fill the sixteen places in all. Root (and the user at
// the active seat, favoured as root is here) still gets a connection, and a
// connection that runs no scan and no delete is closed after the work limit
// however many calls it makes; a delete whose approval outlasts that limit
// is work, and finishes.
TEST(HelperService, AccountsThatHoldEveryPlaceNeitherKeepThemNorLockOutTheFavoured) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run clients as other users";
    struct Case {
        const char* what;
        std::chrono::milliseconds workLimit;
    };
    const Case cases[] = {{"places held for good", 0ms}, {"places held with cheap calls", 1s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperServer server(1h, 16, 4, [&](HelperContext& context) {
            context.favoured = [](uid_t uid) { return uid == 0; };
            context.clientLimits.workLimit = c.workLimit;
        });
        ::chmod(server.socketPath.c_str(), 0666);  // as the socket unit makes it
        int connected[2];
        ASSERT_EQ(::pipe2(connected, O_CLOEXEC), 0);
        std::vector<pid_t> callers;
        for (uid_t uid = 60001; uid <= 60004; ++uid) callers.push_back(startCaller(server, uid, 4, connected[1]));
        ::close(connected[1]);
        char byte = 0;
        for (size_t i = 0; i < callers.size(); ++i) ASSERT_EQ(::read(connected[0], &byte, 1), 1);
        ::close(connected[0]);
        if (c.workLimit == 0ms) {
            ASSERT_TRUE(eventually([&] { return server.listener->open() == 16; }));
            // Every place of the others is taken ...
            EXPECT_FALSE(servedToNobody(server, 60005)) << "another account was served beyond the cap";
            // ... but root's is not.
            auto mine = server.connect();
            ASSERT_TRUE(mine);
            EXPECT_TRUE(HelperCalls::identity(*mine, 5s).ok());
            EXPECT_TRUE(server.log.has("accepted a connection from pid " + std::to_string(::getpid())));
            mine->invalidate();
            for (pid_t caller : callers) ::kill(caller, SIGKILL);
            for (pid_t caller : callers) ::waitpid(caller, nullptr, 0);
            continue;
        }
        // A delete whose approval takes twice the work limit is not cut off.
        test::TempFolder folder;
        test::makeFile(folder / "old", 10);
        server.authority.hold();
        auto mine = server.connect();
        ASSERT_TRUE(mine);
        std::promise<HelperCalls::Answer<HelperCalls::Deleted>> answered;
        std::thread deleting([&] {
            answered.set_value(HelperCalls::deleteItems(*mine, {folder / "old"}, claim(HelperIdentity::deleteRight), 20s));
        });
        server.authority.waitForChecks(1);
        // fixed wait: an approval that takes longer than the work limit
        std::this_thread::sleep_for(2 * c.workLimit);
        server.authority.release();
        deleting.join();
        const auto answer = answered.get_future().get();
        EXPECT_TRUE(answer.ok()) << answer.status;
        EXPECT_EQ(answer.value.code, 0);
        EXPECT_NE(::access((folder / "old").c_str(), F_OK), 0);
        mine->invalidate();
        for (pid_t caller : callers) {
            int status = 0;
            ASSERT_EQ(::waitpid(caller, &status, 0), caller);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << "closed " << WEXITSTATUS(status) << " of 4";
            EXPECT_TRUE(server.log.has("closed a connection from pid " + std::to_string(caller) +
                                       ": no scan or delete for 1 s"));
        }
    }
}

// A delete call of the largest size whose approval waits for a person
// holds its frame's bytes until the answer comes, up to minutes. Two of them
// from another account take every byte the frames of other clients share;
// root and the user at the active seat have bytes of their own, so their
// calls are read and answered all the same.
TEST(HelperService, DeletesWaitingForTheirApprovalHoldNoBytesOfTheFavoured) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    // Paths that fill a frame to the byte: with its claim, the body is the
    // largest a frame may have.
    std::vector<std::string> paths;
    const size_t fixed = 14 + 5 + 37;  // the frame's fields, the list's, the claim's
    size_t left = FrameFormat::maxBody - fixed;
    while (left >= 2 * 4004) {
        paths.push_back("/nonexistent/" + std::string(3987, 'p'));
        left -= 4004;
    }
    paths.push_back("/nonexistent/" + std::string(left - 4 - 13, 'q'));
    auto large = FrameFormat::encode(
        {Frame::Kind::call, 1, Method::deleteItems, {paths, std::vector<uint8_t>(Rights::externalFormSize, 0)}});
    ASSERT_EQ(large.size(), FrameFormat::headerSize + FrameFormat::maxBody);
    paths.clear();

    // The other account's client is forked before the helper has threads: it
    // writes its own claim into the frames.
    int go[2];
    int sent[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(sent), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(go[1]);
        ::close(sent[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(60001, 60001, 60001) != 0 ||
            ::setresuid(60001, 60001, 60001) != 0)
            _exit(100);
        Rights::Authorization own = *Rights::create().authorization;
        Rights::claim(std::string(HelperIdentity::deleteRight), own);
        const auto form = *Rights::externalForm(own);
        std::copy(form.begin(), form.end(), large.end() - form.size());
        sockaddr_un address{};
        if (::read(go[0], &address, sizeof address) != ssize_t(sizeof address)) _exit(101);
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(102);
            for (size_t at = 0; at < large.size();) {
                const ssize_t put = ::send(fd, large.data() + at, large.size() - at, MSG_NOSIGNAL);
                if (put <= 0) _exit(103);
                at += size_t(put);
            }
        }
        [[maybe_unused]] auto told = ::write(sent[1], "s", 1);
        char done = 0;
        [[maybe_unused]] auto waited = ::read(go[0], &done, 1);
        _exit(0);
    }
    ::close(go[0]);
    ::close(sent[1]);
    {
        HelperServer server(1h, 16, 4, [](HelperContext& context) {
            context.favoured = [](uid_t uid) { return uid == 0; };
            // The second large frame waits for room while the first is
            // decoded, which takes seconds under a sanitizer on a busy
            // machine: neither the quiet limit nor the work limit (counted
            // from the second connection's start until its delete begins)
            // is what this test is about.
            context.clientLimits.quietLimit = 120s;
            context.clientLimits.workLimit = 120s;
        });
        ::chmod(server.socketPath.c_str(), 0666);  // as the socket unit makes it
        ::chmod(server.folder.path().c_str(), 0755);
        server.authority.hold();
        const sockaddr_un address = HelperServer::addressOf(server.socketPath);
        ASSERT_EQ(::write(go[1], &address, sizeof address), ssize_t(sizeof address));
        char byte = 0;
        ASSERT_EQ(::read(sent[0], &byte, 1), 1);
        server.authority.waitForChecks(2);  // both deletes wait for their approval

        auto mine = server.connect();
        ASSERT_TRUE(mine);
        const auto identity = HelperCalls::identity(*mine, 20s);
        EXPECT_TRUE(identity.ok()) << identity.status;
        mine->invalidate();
        server.authority.answer = TestAuthority::Answer::deny;
        server.authority.release();
        ::close(go[1]);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(sent[0]);
}

TEST(HelperService, ASilentClientIsClosedAndTheHelperIdlesOutAllTheSame) {
    HelperServer server(100ms);
    server.context.clientLimits.quietLimit = 300ms;
    const int silent = server.rawConnect();
    ASSERT_GE(silent, 0);
    timeval wait{10, 0};
    ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    uint8_t byte = 0;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);  // closed by the helper
    EXPECT_TRUE(eventually([&] {
        return server.log.has("closed a connection from pid " + std::to_string(::getpid()) +
                              ": no call came for 300 ms");
    }));
    // The client still holds its end; the helper idles out.
    EXPECT_TRUE(eventually([&] { return server.exits > 0; }));
    EXPECT_EQ(server.why.load(), IdleExit::Why::idled);
    ::close(silent);
}

TEST(HelperService, AClientGoneDuringItsAuthorizationStartsNothing) {
    Tree tree;
    HelperServer server;
    server.authority.hold();
    auto client = server.connect();
    std::thread asking([&] {
        ScanRequest request{tree.folder.path(), 1, {}, ""};
        HelperCalls::scan(*client, request.encode(), claim(HelperIdentity::scanRight), 10s);
    });
    server.authority.waitForChecks(1);
    client->invalidate();
    asking.join();
    // The pending check is given up at once, though polkit has not answered.
    ASSERT_TRUE(eventually([&] { return server.log.has("refused to scan: canceled"); }));
    server.authority.release();  // the late grant finds nobody
    ASSERT_TRUE(eventually([&] { return server.listener->open() == 0; }));
    server.jobs.wait();  // the check has ended, and whatever it started
    EXPECT_FALSE(server.log.hasPrefix("scan of "));
}

TEST(HelperService, PeerTextInTheLogIsEscaped) {
    Tree tree;
    HelperServer server;
    const std::string root = tree.folder / "odd\nscan of x started with 1 threads\x1b[2J";
    test::makeFolder(root);
    ScanRequest request = StreamedScanReceiver::prepareRequest(root, 1, {}, Firmlinks());
    auto sink = std::make_shared<Sink>(request, tree.store / "odd.varnel");
    auto client = server.connect(sink);
    ASSERT_EQ(HelperCalls::scan(*client, request.encode(), claim(HelperIdentity::scanRight), 5s).value.code, 0);
    sink->result.get_future().get();
    const std::string escaped = tree.folder / "odd\\x0ascan of x started with 1 threads\\x1b[2J";
    EXPECT_TRUE(server.log.has("scan of " + escaped + " started with 1 threads"));
    for (const std::string& line : server.log.lines()) {
        for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
    }
    const struct {
        std::string in, out;
    } table[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {std::string("\0\x7f\t", 3), "\\x00\\x7f\\x09"},
        {"\xc3\xa9", "\xc3\xa9"},
        // The journal keeps a line that is not UTF-8, or holds a C1 control
        // such as NEL, as data that journalctl does not show.
        {"/srv/\xff\xfe", "/srv/\\xff\\xfe"},
        {"/srv/a\xc2\x85" "deleted /srv/b", "/srv/a\\u{0085}deleted /srv/b"},
        // Marks that reorder or break the line as it is read.
        {"/srv/\u202etxt.exe", "/srv/\\u{202E}txt.exe"},
        {"/srv/a\u2028deleted /srv/b", "/srv/a\\u{2028}deleted /srv/b"},
        {"/srv/a\u2066b\u2069", "/srv/a\\u{2066}b\\u{2069}"},
    };
    for (const auto& row : table) EXPECT_EQ(HelperLog::escape(row.in), row.out);
    client->invalidate();
}

}  // namespace
}  // namespace varnel
