#include <gtest/gtest.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>

#include "VarnelCore/Platform/ScanTime.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Scan/ScanSummary.h"
#include "support/WalkFixture.h"
#include "support/AsNobody.h"
#include "support/Command.h"
#include "support/TempFolder.h"
#include "support/WalkRows.h"

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

// Names in `folder` that a scan leaves behind besides its index.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename();
        if (name.find(".parts") != std::string::npos || name.find(".partial") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

ScanError scanError(const std::string& root, const std::string& index, int threads = 1) {
    ScanOptions options;
    options.threads = threads;
    DiskScanner scanner(root, index, options, Firmlinks());
    ScanOutcome outcome = scanner.scan().get();
    if (!outcome.failure) throw std::runtime_error("the scan succeeded");
    return std::get<ScanError>(*outcome.failure);
}

TEST(DiskScanner, RefusesRootsItCannotScan) {
    TempFolder folder;
    makeFile(folder / "file", 10);
    makeFolder(folder / "target");
    makeLink(folder / "target", folder / "link");
    struct Case {
        std::string root;
        ScanError expected;
    };
    const std::vector<Case> cases{
        {folder / "missing", ScanError::unreadableRoot(folder / "missing", ENOENT)},
        {folder / "file", ScanError::notAFolder(folder / "file")},
        {folder / "link", ScanError::notAFolder(folder / "link")},  // a link to a folder is no folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanError(c.root, folder / "index.varnel"), c.expected) << c.root;
        EXPECT_TRUE(leftovers(folder.path()).empty());
        EXPECT_FALSE(fs::exists(folder / "index.varnel"));
    }
    auto network = [](const std::string&) {
        VolumeSpace space;
        space.isLocal = false;
        return std::optional<VolumeSpace>(space);
    };
    try {
        DiskScanner::prepare(folder / "target", Firmlinks(), KindContext::none, network);
        ADD_FAILURE() << "a network volume was accepted";
    } catch (const ScanError& error) {
        EXPECT_EQ(error, ScanError::networkVolume(folder / "target"));
    }
    // A root whose volume cannot be read is scanned.
    auto unknown = [](const std::string&) { return std::optional<VolumeSpace>(); };
    EXPECT_EQ(DiskScanner::prepare(folder / "target", Firmlinks(), KindContext::none, unknown).root.name, "target");
}

// The root "/" is the startup disk's data volume, shown as "/". Without a
// firmlink table (Linux has none) every display path is final from the root
// down; with one, folders on the data volume wait for a link to name them.
TEST(DiskScanner, RootDisplayPathsAndNaming) {
    TempFolder folder;
    const Firmlinks none, some("/Home\tUsers\n");
    const auto root = DiskScanner::prepare("/", none, KindContext::none);
    EXPECT_EQ(root.start.displayPath, "/");
    EXPECT_TRUE(root.start.named);
    EXPECT_EQ(root.root.displayPath, "/");
    EXPECT_FALSE(DiskScanner::prepare("/", some, KindContext::none).start.named);
    EXPECT_TRUE(DiskScanner::prepare(folder.path(), none, KindContext::none).start.named);
    EXPECT_FALSE(DiskScanner::prepare(folder.path(), some, KindContext::none).start.named);

    // A child of a folder not yet named: final at once without a table; with
    // one, when a link translates it.
    PendingFolder top = root.start;
    top.named = false;
    EXPECT_EQ(top.childDisplay("/home", "home", none), std::make_pair(std::string("/home"), true));
    EXPECT_EQ(top.childDisplay("/home", "home", some), std::make_pair(std::string("/home"), false));
    EXPECT_EQ(top.childDisplay("/Users", "Users", some), std::make_pair(std::string("/Home"), true));
}

TEST(DiskScanner, UnreadableRootFailsBeforeAnyWalk) {
    TempFolder folder;
    chmod(folder.path().c_str(), 0777);
    makeFolder(folder / "closed", 0700);
    int status = runAsNobody([&] {
        ScanError error = scanError(folder / "closed", folder / "index.varnel");
        return error == ScanError::unreadableRoot(folder / "closed", EACCES) ? 0 : 11;
    });
    EXPECT_EQ(status, 0) << "11 wrong error, 101 no error";
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST(DiskScanner, ScansWithAnyThreadCountAndLeavesOnlyTheIndex) {
    TempFolder tree;
    generateTree(tree.path(), 5, 60);
    TempFolder store;
    for (int threads : {0, -3, 1, 8}) {
        ScanOptions options;
        options.threads = threads;
        DiskScanner scanner(tree.path(), store / "scan.varnel", options, Firmlinks());
        auto index = scanner.scan().get().get();
        ASSERT_TRUE(index);
        EXPECT_EQ(index->count(), int64_t(listTree(tree.path()).size()) + 1);
        EXPECT_EQ(scanner.progress().items, index->count() - 1);
        EXPECT_TRUE(leftovers(store.path()).empty());
    }
}

TEST(DiskScanner, CancelDuringTheWalkEndsCancelledWithoutScratch) {
    TempFolder tree;
    generateTree(tree.path(), 9, 200);
    TempFolder store;
    struct Canceller : LiveRecorder {
        DiskScanner* scanner = nullptr;
        uint32_t next = 1;
        uint32_t record(uint32_t, const LiveReport& report) override {
            scanner->cancel();
            uint32_t first = next;
            next += uint32_t(report.folders.size());
            return first;
        }
    } canceller;
    ScanOptions options;
    options.threads = 4;
    options.live = &canceller;
    DiskScanner scanner(tree.path(), store / "scan.varnel", options, Firmlinks());
    canceller.scanner = &scanner;
    ScanOutcome outcome = scanner.scan().get();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(std::get<ScanError>(*outcome.failure), ScanError::cancelled());
    EXPECT_TRUE(leftovers(store.path()).empty());
    EXPECT_FALSE(fs::exists(store / "scan.varnel"));
}

TEST(DiskScanner, FullVolumeEndsInIndexNotWritten) {
    TempFolder tree;
    for (int i = 0; i < 70000; ++i) makeFile(tree / ("f" + std::to_string(i)));
    TempFolder store;
    if (mount("tmpfs", store.path().c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(scanError(tree.path(), store / "scan.varnel"), ScanError::indexNotWritten(ENOSPC));
    EXPECT_TRUE(leftovers(store.path()).empty());
    umount2(store.path().c_str(), MNT_DETACH);
}

TEST(DiskScanner, LeavesItsOwnScratchFolderOutOfTheTree) {
    TempFolder tree;
    makeFile(tree / "a", 100);
    DiskScanner scanner(tree.path(), tree / "scan.varnel", ScanOptions(), Firmlinks());
    auto index = scanner.run();
    ASSERT_EQ(index->count(), 2);
    EXPECT_EQ(index->name(1), "a");
    EXPECT_TRUE(index->unreadable().empty());
}

TEST(DiskScanner, TotalsAgreeWithDu) {
    TempFolder tree;
    generateTree(tree.path(), 11, 400);
    TempFolder store;
    ScanOptions options;
    options.threads = 8;
    DiskScanner scanner(tree.path(), store / "scan.varnel", options, Firmlinks());
    auto index = scanner.run();
    auto du = [&](const std::string& flags) {
        auto line = firstLine("du -s " + flags + " '" + tree.path() + "'");
        return line ? int64_t(std::stoll(*line)) : int64_t(-1);
    };
    // Allocated bytes with hard links once; logical bytes of every name.
    EXPECT_EQ(index->totalSize()[0], du("-B1"));
    EXPECT_EQ(index->logicalTotal(0), du("-l -b"));
}

// Every date a file system holds reaches the index as a date: times before
// 2001 (reproducible builds date files 1970 and 1980) as the earliest one,
// which a reader shows as "before 2001", never as 0 = no date.
TEST(DiskScanner, DatesBefore2001AreKeptAsTheEarliestDate) {
    TempFolder tree;
    const struct {
        const char* name;
        int64_t unixSeconds;
        uint32_t stored;
    } cases[] = {
        {"epoch-1970", 0, ScanTime::beforeRange},
        {"zip-1980", 315532800, ScanTime::beforeRange},
        {"eve-2000-12-31", 978307199, ScanTime::beforeRange},
        {"midnight-2001", 978307200, ScanTime::beforeRange},
        {"two-seconds-2001", 978307202, 2},
        {"day-2024", 1718000000, 1718000000 - 978307200},
        {"last-2137", 978307200 + 0xFFFFFFFEll, 0xFFFFFFFE},
        {"past-2200", 7258118400, ScanTime::pastRange},
    };
    for (const auto& c : cases) {
        makeFile(tree / c.name, 10);
        const timespec times[2] = {{c.unixSeconds, 0}, {c.unixSeconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (tree / c.name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << c.name;
    }
    makeFolder(tree / "folder-1980");
    const timespec folderTimes[2] = {{315532800, 0}, {315532800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree / "folder-1980").c_str(), folderTimes, 0), 0);

    TempFolder store;
    ScanOptions options;
    options.threads = 2;
    DiskScanner scanner(tree.path(), store / "scan.varnel", options, Firmlinks());
    auto index = scanner.run();
    std::map<std::string, uint32_t> stored;
    for (uint32_t node = 1; node < index->count(); ++node) stored[index->name(node)] = index->modified()[node];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st;
        ASSERT_EQ(lstat((tree / c.name).c_str(), &st), 0);
        if (st.st_mtim.tv_sec != c.unixSeconds) continue;  // a file system that cannot hold the date
        ASSERT_TRUE(stored.count(c.name));
        EXPECT_EQ(stored[c.name], c.stored);
        EXPECT_EQ(ScanTime::isBeforeRange(stored[c.name]), c.unixSeconds < 978307202);
    }
    EXPECT_EQ(stored["folder-1980"], ScanTime::beforeRange);
}

// The legend of a folder and that of the whole scan by one rule: over a real
// scan (folders with blocks of their own, links, a developer folder), the
// root's bytes of each kind are its own plus its children's, they add up to
// the scanned bytes, and no folder holds more of a kind than the whole scan.
// The summary's stored kind bytes count files only and fall short of it.
TEST(DiskScanner, KindTotalsOfTheRootAddUpAsEveryFoldersDo) {
    TempFolder tree;
    generateTree(tree.path(), 5, 200);
    makeFolder(tree / "Build");
    makeFile(tree / "Build/out.o", 50'000);
    TempFolder store;
    ScanOptions options;
    options.threads = 4;
    DiskScanner scanner(tree.path(), store / "scan.varnel", options, Firmlinks());
    const auto index = scanner.run();
    const auto whole = index->kindTotals(0);
    std::array<int64_t, kindCount> parts{};
    parts[index->category()[0] % kindCount] += index->size()[0];
    for (uint32_t child : index->children(0)) {
        const auto kinds = index->kindTotals(child);
        for (size_t k = 0; k < kindCount; ++k) parts[k] += kinds[k];
    }
    EXPECT_EQ(whole, parts);
    EXPECT_EQ(std::accumulate(whole.begin(), whole.end(), int64_t(0)), index->totalSize()[0]);
    EXPECT_GT(whole[size_t(Kind::developer)], 0);
    for (uint32_t node = 0; node < index->count(); ++node) {
        if ((index->flags()[node] & NodeFlags::typeMask) != NodeFlags::folder) continue;
        const auto kinds = index->kindTotals(node);
        for (size_t k = 0; k < kindCount; ++k) EXPECT_LE(kinds[k], whole[k]) << index->path(node) << ", kind " << k;
    }
    const auto summary = ScanSummary::make(*index, FullDiskAccess::granted,
                                           [](const std::string&) { return std::optional<VolumeSpace>(); });
    ASSERT_TRUE(summary.kindBytes);
    for (size_t k = 0; k < kindCount; ++k) EXPECT_LE((*summary.kindBytes)[k], whole[k]) << "kind " << k;
}

}  // namespace
}  // namespace varnel::test
