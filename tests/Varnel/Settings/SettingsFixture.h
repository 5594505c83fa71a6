#pragma once
// An app model for the settings window's tests: settings in a temporary
// folder, a helper whose systemd answers as the test sets and whose start
// checks are counted, and, when asked, an update feed whose updater the
// test drives. Names live in varnel::test.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtTest/QTest>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/Updates.h"
#include "Varnel/Platform/AppStorage.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FakeUpdater.h"
#include "tests/Varnel/Model/FixedUnits.h"

namespace varnel::test {

struct SettingsFixture {
    TempFolder folder;
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    FakeVolumes volumes;
    std::shared_ptr<FixedUnits> units = std::make_shared<FixedUnits>();
    std::atomic<int> startChecks{0};
    FakeUpdater* updater = nullptr;
    std::unique_ptr<AppModel> app;

    explicit SettingsFixture(bool withFeed = false) {
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [] { return std::optional<SavedScanStore>(); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeHelper = [this](QObject* parent) {
            return new PrivilegedHelper(units, [this] { return ++startChecks, true; }, parent);
        };
        services.makeUpdates = [this, withFeed](QObject* parent) {
            const UpdateConfiguration configuration{withFeed ? "https://example.org/feed" : "",
                                                    QString::fromLatin1(QByteArray(32, 'k').toBase64())};
            return new Updates(configuration, [this](const QUrl&, const QByteArray&) {
                auto made = std::make_unique<FakeUpdater>();
                updater = made.get();
                return made;
            }, parent);
        };
        services.observe = false;
        app = std::make_unique<AppModel>(std::move(services));
        settle();
    }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !app->helper().refreshing(); }, 10'000)); }
};

}  // namespace varnel::test
