#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Varnel/Platform/MountWatcher.h"
#include "support/ScratchMount.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

TEST(MountWatcher, seesAMountAndAnUnmount) {
    MountWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    QSignalSpy spy(&watcher, &MountWatcher::changed);
    test::TempFolder folder;
    {
        auto mount = test::ScratchMount::tmpfs(folder.path());
        if (!mount.mounted()) GTEST_SKIP() << "mounting is not permitted here";
        ASSERT_TRUE(spy.wait(5000));
        spy.clear();
    }
    ASSERT_TRUE(spy.wait(5000));
}

}  // namespace
}  // namespace varnel
