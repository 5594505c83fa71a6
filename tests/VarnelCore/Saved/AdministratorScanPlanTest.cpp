#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "VarnelCore/Saved/SavedScanStore.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Walk/Walker.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// A home folder with its consent folders, the place an administrator scan
// starts from.
struct PlanFixture {
    TempFolder storeFolder;
    TempFolder home;
    SavedScanStore store{storeFolder.path()};

    PlanFixture() {
        for (const char* name : {"Desktop", "Documents", "Downloads", "Music", "Other"}) makeFolder(home / name);
        makeFile(home / "Documents/a.txt", 4000);
    }
};

TEST(AdministratorScanPlan, RequestWritesNothingAndSkipsConsentFoldersOnlyWithoutAccess) {
    PlanFixture f;
    auto denied = f.store.prepareAdministratorScan(f.home.path(), FullDiskAccess::denied, f.home.path());
    EXPECT_TRUE(f.storeFolder.names().empty());
    EXPECT_EQ(denied.request.root, f.home.path());
    EXPECT_EQ(denied.indexFile, f.store.indexURL(denied.id));
    EXPECT_EQ(denied.request.firmlinks, "");
    EXPECT_TRUE(std::is_sorted(denied.request.skipped.begin(), denied.request.skipped.end()));
    for (const char* name : {"Desktop", "Documents", "Downloads", "Music"})
        EXPECT_NE(std::find(denied.request.skipped.begin(), denied.request.skipped.end(), f.home / name),
                  denied.request.skipped.end())
            << name;
    EXPECT_EQ(std::find(denied.request.skipped.begin(), denied.request.skipped.end(), f.home / "Other"),
              denied.request.skipped.end());
    // The request is what a walk would run: threads within the walker's bounds.
    EXPECT_GE(denied.request.threads, 1);
    EXPECT_LE(denied.request.threads, Walker::maxThreads());
    EXPECT_EQ(denied.request.threads, denied.request.walkerThreads());

    auto granted = f.store.prepareAdministratorScan(f.home.path(), FullDiskAccess::granted, f.home.path());
    EXPECT_TRUE(granted.request.skipped.empty());
    // Nothing was saved in between, so each plan has an id of its own.
    EXPECT_NE(granted.id, denied.id);
}

TEST(AdministratorScanPlan, AnEarlierScanOfThePlaceLendsItsIdSoTheNewIndexReplacesIt) {
    PlanFixture f;
    auto earlier = f.store.prepare(f.home.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
    auto plan = f.store.prepareAdministratorScan(f.home.path(), FullDiskAccess::granted, "/nonexistent-home");
    EXPECT_EQ(plan.id, earlier.id);
    EXPECT_EQ(plan.indexFile, f.store.indexURL(earlier.id));
    auto other = f.store.prepareAdministratorScan(f.home / "Other", FullDiskAccess::granted, "/nonexistent-home");
    EXPECT_NE(other.id, earlier.id);
}

// The root is checked with the user's own rights before any helper walks it,
// with the error the scan itself would end with.
TEST(AdministratorScanPlan, ARootTheUserCannotOpenFailsBeforeTheHelperIsAsked) {
    PlanFixture f;
    EXPECT_THROW(f.store.prepareAdministratorScan(f.home / "missing", FullDiskAccess::granted, "/nonexistent-home"),
                 ScanError);
    makeFile(f.home / "file", 10);
    EXPECT_THROW(f.store.prepareAdministratorScan(f.home / "file", FullDiskAccess::granted, "/nonexistent-home"),
                 ScanError);
}

}  // namespace
}  // namespace varnel::test
