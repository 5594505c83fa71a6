// A settings file that cannot be read at the start: the start goes on with
// the defaults and says so once, in the start window's message.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/SettledAppModel.h"

namespace varnel {
namespace settings_file_tests {

test::SettledAppModel startOn(AppStorage& storage, test::FakeVolumes& volumes) {
    AppModel::Services services;
    services.storage = &storage;
    services.volumes = &volumes;
    services.openStore = [] { return std::optional<SavedScanStore>(SavedScanStore("/nonexistent")); };
    services.checkAccess = [] { return FullDiskAccess::granted; };
    services.observe = false;
    return test::makeSettledAppModel(std::move(services));
}

TEST(SettingsFile, TheStartGoesOnWithTheDefaultsAndSaysSoOnce) {
    test::TempFolder folder;
    const std::string path = folder / "Varnel.conf";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    test::FakeVolumes volumes;
    {
        AppStorage storage(QString::fromStdString(path));
        auto app = startOn(storage, volumes);
        ASSERT_TRUE(app->message());
        EXPECT_TRUE(app->message()->startsWith(QStringLiteral("Varnel’s settings file “Varnel.conf” is not a plain file")));
    }
    AppStorage storage(QString::fromStdString(path));
    auto app = startOn(storage, volumes);
    EXPECT_FALSE(app->message()) << "said once";
}

}  // namespace settings_file_tests
}  // namespace varnel
