/*
 * Checks how a scan index and the space figures of its volume become the numbers of a ScanSummary.
 * Small hand-made indexes go into ScanSummary::make with a reader that answers with chosen figures
 * or with none, and the results are compared with byte counts worked out by hand. The target
 * (startup disk, volume or folder) decides how the figures are used, so it is also tested alone.
 * Later tests cover errors, cloud items, kinds and removed items, the last of them against a plain
 * loop over the same nodes.
 */
#include <gtest/gtest.h>

#include "VarnelCore/Scan/ScanSummary.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

constexpr int64_t GB = 1000LL * 1000 * 1000;

// A root holding one folder with a file of `scanned` bytes.
std::shared_ptr<ScanIndex> indexOf(const TempFolder& folder, const std::string& root, int64_t scanned,
                                   const std::vector<Unreadable>& unreadable = {}) {
    // Each node names its parent by position in this list, so docs at 1 hangs under the root at 0
    // and big.pdf hangs under docs. `scanned` is given for both sizes of the file, so the total is
    // the same whichever of the two is summed.
    SmallIndex index({{ScanIndex::none, "root", NodeFlags::folder},
                      {0, "docs", NodeFlags::folder},
                      {1, "big.pdf", NodeFlags::file, uint8_t(Kind::documents), scanned, scanned}});
    return index.write(folder / "scan.varnel", root, unreadable);
}

std::optional<VolumeSpace> volume(const std::string& mountPoint, int64_t used) {
    VolumeSpace space;
    space.mountPoint = mountPoint;
    space.isLocal = true;
    space.used = used;
    return space;
}

TEST(ScanSummary, TargetsAndByteFigures) {
    using T = ScanSummary::Target;
    struct Case {
        const char* what;
        std::string root;
        int64_t scanned;
        std::function<std::optional<VolumeSpace>(const std::string&)> space;
        T target;
        int64_t whole, system, otherVolumes, unaccounted;
    };
    const std::string data(Firmlinks::dataVolume);
    // When a scan finds more than the volume reports as used, unaccounted stops at 0 instead of
    // going negative, but the whole depends on the target: the startup disk keeps the volume's 420
    // GB against 430 found, while another volume rises to the 105 GB found against 100 used. A
    // folder's whole is what was scanned, with or without volume figures.
    const std::vector<Case> cases{
        // The data volume "/" is the system's too: no system bytes apart.
        {"startup disk", data, 400 * GB, [&](const std::string&) { return volume(data, 420 * GB); },
         T::startupDisk, 420 * GB, 0, 0, 20 * GB},
        {"startup disk, more found than used", data, 430 * GB,
         [&](const std::string&) { return volume(data, 420 * GB); }, T::startupDisk, 420 * GB, 0, 0, 0},
        {"startup disk, no figures", data, 400 * GB, [](const std::string&) { return std::optional<VolumeSpace>(); },
         T::startupDisk, 400 * GB, 0, 0, 0},
        {"volume", "/media/disk", 90 * GB, [](const std::string&) { return volume("/media/disk", 100 * GB); },
         T::volume, 100 * GB, 0, 0, 10 * GB},
        {"volume, more found", "/media/disk", 105 * GB,
         [](const std::string&) { return volume("/media/disk", 100 * GB); }, T::volume, 105 * GB, 0, 0, 0},
        {"folder", "/media/disk/photos", 5 * GB,
         [](const std::string&) { return volume("/media/disk", 100 * GB); }, T::folder, 5 * GB, 0, 0, 0},
        {"folder, no volume", "/somewhere", 5 * GB, [](const std::string&) { return std::optional<VolumeSpace>(); },
         T::folder, 5 * GB, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        auto index = indexOf(folder, c.root, c.scanned);
        ScanSummary summary = ScanSummary::make(*index, FullDiskAccess::granted, c.space);
        EXPECT_EQ(summary.target, c.target);
        EXPECT_EQ(summary.scannedBytes, c.scanned);
        EXPECT_EQ(summary.wholeBytes, c.whole);
        EXPECT_EQ(summary.systemVolumeBytes, c.system);
        EXPECT_EQ(summary.otherVolumesBytes, c.otherVolumes);
        EXPECT_EQ(summary.unaccountedBytes, c.unaccounted);
    }
}

// A scan of "/" is a scan of the startup disk; the figures of the volume
// decide the rest.
TEST(ScanSummary, TheRootIsTheStartupDisk) {
    using T = ScanSummary::Target;
    // Apart from "/", a root is a volume when the mount point reported for it is the root itself:
    // /home is a volume if mounted at /home, and a folder if its space comes from "/". Without
    // figures such a root falls back to folder.
    const struct {
        const char* root;
        std::optional<VolumeSpace> space;
        T target;
    } cases[] = {
        {"/", volume("/", GB), T::startupDisk},
        {"/", std::nullopt, T::startupDisk},
        {"/media/disk", volume("/media/disk", GB), T::volume},
        {"/home", volume("/", GB), T::folder},
        {"/home", volume("/home", GB), T::volume},
        {"/media/disk/photos", volume("/media/disk", GB), T::folder},
        {"/System/Volumes/Data", volume("/", GB), T::folder},
        {"/somewhere", std::nullopt, T::folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(ScanSummary::targetOf(c.root, c.space), c.target);
    }
    // An index of "/" with this machine's own figures, without scanning it.
    TempFolder folder;
    // The figures are live ones from the machine running the test, so no exact size can be
    // expected below. The temporary index lives until the end of this full expression, long enough
    // for make to read it.
    const auto summary = ScanSummary::make(*indexOf(folder, "/", 5 * GB), FullDiskAccess::granted, VolumeSpace::read);
    EXPECT_EQ(summary.target, T::startupDisk);
    EXPECT_EQ(summary.systemVolumeBytes, 0);
    EXPECT_GT(summary.wholeBytes, 0);
}

TEST(ScanSummary, CountsErrorsCloudItemsAndKinds) {
    TempFolder folder;
    SmallIndex small({{ScanIndex::none, "root", NodeFlags::folder},
                      {0, "cloud", NodeFlags::folder | NodeFlags::cloudOnly, 0, 0, 7000},
                      {0, "a.mp3", NodeFlags::file, uint8_t(Kind::media), 300, 300},
                      {0, "b.pdf", NodeFlags::file | NodeFlags::cloudOnly, uint8_t(Kind::documents), 100, 5000},
                      {0, "link", NodeFlags::symlink, uint8_t(Kind::other), 50, 10}});
    std::vector<Unreadable> unreadable{{"/r/a", -1, 1}, {"/r/b", -1, std::nullopt}, {"/r/c", -1, std::nullopt},
                                       {"/r/d", 1, std::nullopt}, {"/r/e", 13, std::nullopt}, {"/r/f", 2, std::nullopt}};
    auto index = small.write(folder / "scan.varnel", "/r", unreadable);
    auto summary = ScanSummary::make(*index, FullDiskAccess::denied, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(summary.fullDiskAccess, FullDiskAccess::denied);
    // Six unreadable entries went in and 4 + 1 + 1 come out. The three with code -1 are among the
    // four, since the other two counters hold one entry each.
    EXPECT_EQ(summary.needsFullDiskAccess, 4);
    EXPECT_EQ(summary.needsAdministrator, 1);
    EXPECT_EQ(summary.otherErrors, 1);
    // A folder can be cloud-only too: the folder and the PDF make 2 items, and their logical
    // sizes, the last number of each node, add up to 7000 + 5000. The kinds sum the number before
    // it, so the PDF adds 100 there.
    EXPECT_EQ(summary.cloudOnlyItems, 2);
    EXPECT_EQ(summary.cloudOnlyBytes, 12000);
    // Files only: the link's bytes count in no kind.
    EXPECT_EQ(summary.kindBytes, (std::array<int64_t, 6>{0, 0, 300, 100, 0, 0}));
}

// Removed items and everything below them count nowhere: the summary of an
// index with a folder removed equals that of one that never held it.
TEST(ScanSummary, LeavesOutRemovedItems) {
    TempFolder folder;
    const std::vector<SmallNode> kept{
        {ScanIndex::none, "root", NodeFlags::folder},
        {0, "a.mp3", NodeFlags::file, uint8_t(Kind::media), 300, 300},
        {0, "b.pdf", NodeFlags::file | NodeFlags::cloudOnly, uint8_t(Kind::documents), 100, 5000}};
    std::vector<SmallNode> all = kept;
    all.push_back({0, "gone", NodeFlags::folder | NodeFlags::cloudOnly, 0, 0, 70});
    // Parent 3 is the position `gone` has just received, so removing 3 must take this file along.
    // If the folder alone dropped out, media would read 1200 instead of 300 and the cloud bytes
    // 5900 instead of 5000.
    all.push_back({3, "c.mp3", NodeFlags::file | NodeFlags::cloudOnly, uint8_t(Kind::media), 900, 900});
    auto noSpace = [](const std::string&) { return std::optional<VolumeSpace>(); };

    auto edited = SmallIndex(all).write(folder / "edited.varnel", "/r");
    edited->remove(3);
    auto expected = ScanSummary::make(*SmallIndex(kept).write(folder / "kept.varnel", "/r"),
                                      FullDiskAccess::granted, noSpace);
    auto summary = ScanSummary::make(*edited, FullDiskAccess::granted, noSpace);
    EXPECT_EQ(summary.kindBytes, expected.kindBytes);
    EXPECT_EQ(summary.cloudOnlyItems, expected.cloudOnlyItems);
    EXPECT_EQ(summary.cloudOnlyBytes, expected.cloudOnlyBytes);
}

// Large enough to be counted in ranges side by side; a removal that only the
// last range meets still sends the count down the child chains.
TEST(ScanSummary, LargeIndexesAgreeWithACountOfTheirNodes) {
    TempFolder folder;
    std::vector<SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder}};
    for (uint32_t i = 1; i <= 100'000; ++i) {
        // The steps 7 and 11 share no factor, so types and cloud flags mix: entry 77 is a
        // cloud-only symlink, which counts as a cloud item but in no kind.
        const uint8_t flags = (i % 7 == 0 ? NodeFlags::symlink : NodeFlags::file) | (i % 11 == 0 ? NodeFlags::cloudOnly : 0);
        nodes.push_back({0, "f" + std::to_string(i), flags, uint8_t(i % 6), int64_t(i % 1000), int64_t(i % 333)});
    }
    // The oracle is one pass over the nodes, whose position in the vector is their index in the
    // scan. Passing 0 leaves nothing out, because the loop starts after the root.
    auto expected = [&](uint32_t without) {
        ScanSummary summary;
        std::array<int64_t, 6> kinds{};
        for (uint32_t i = 1; i < nodes.size(); ++i) {
            if (i == without) continue;
            const SmallNode& n = nodes[i];
            if ((n.flags & NodeFlags::typeMask) == NodeFlags::file) kinds[n.category] += n.size;
            if (n.flags & NodeFlags::cloudOnly) {
                ++summary.cloudOnlyItems;
                summary.cloudOnlyBytes += n.logical;
            }
        }
        summary.kindBytes = kinds;
        return summary;
    };
    auto noSpace = [](const std::string&) { return std::optional<VolumeSpace>(); };
    auto index = SmallIndex(nodes).write(folder / "large.varnel", "/r");
    // Both rounds share one index and the removal stays in it, so the untouched round has to come
    // first. Entry 99990 is a cloud-only file of kind 0 with sizes 990 and 90: removing it lowers
    // kind 0 by 990, the cloud items from 9090 to 9089 and the cloud bytes by 90.
    for (uint32_t removed : {0u, 99'990u}) {
        SCOPED_TRACE(removed);
        if (removed != 0) index->remove(removed);
        const ScanSummary want = expected(removed);
        const ScanSummary got = ScanSummary::make(*index, FullDiskAccess::granted, noSpace);
        EXPECT_EQ(got.kindBytes, want.kindBytes);
        EXPECT_EQ(got.cloudOnlyItems, want.cloudOnlyItems);
        EXPECT_EQ(got.cloudOnlyBytes, want.cloudOnlyBytes);
    }
}

}  // namespace
}  // namespace varnel::test
