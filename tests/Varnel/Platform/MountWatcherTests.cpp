#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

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

// Ten mounts and unmounts in a row, each seen by the event loop, are one
// change to tell, not twenty.
TEST(MountWatcher, aBurstOfChangesIsToldOnce) {
    MountWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    QSignalSpy spy(&watcher, &MountWatcher::changed);
    test::TempFolder folder;
    for (int round = 0; round < 10; ++round) {
        {
            auto mount = test::ScratchMount::tmpfs(folder.path());
            if (!mount.mounted()) GTEST_SKIP() << "mounting is not permitted here";
            QCoreApplication::processEvents();  // the change is there when mount() returns
        }
        QCoreApplication::processEvents();
    }
    // Every change was seen in the loop: once one is told and the settle
    // timer is idle, nothing more is due.
    const auto* settle = watcher.findChild<QTimer*>();
    ASSERT_NE(settle, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty() && !settle->isActive(); }, 5000));
    // Others' mounts on this machine may add a burst or two, never twenty.
    EXPECT_LE(spy.size(), 3);
}

}  // namespace
}  // namespace varnel
