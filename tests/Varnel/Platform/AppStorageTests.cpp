#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Windows/SceneStorage.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

TEST(AppStorage, theBooleanRule) {
    test::TempFolder folder;
    const QString file = QString::fromStdString(folder / "settings.ini");
    struct Case {
        const char* name;
        QVariant stored;  // invalid: absent
        bool whenDefaultTrue, whenDefaultFalse;
    } cases[] = {
        {"absent", QVariant(), true, false},
        {"true", QVariant(true), true, true},
        {"false", QVariant(false), false, false},
        {"the word true", QVariant(QStringLiteral("true")), true, true},
        {"the word false", QVariant(QStringLiteral("false")), false, false},
        {"one", QVariant(1), true, false},
        {"zero", QVariant(0), true, false},
        {"the text 1", QVariant(QStringLiteral("1")), true, false},
        {"the text 0", QVariant(QStringLiteral("0")), true, false},
        {"YES", QVariant(QStringLiteral("YES")), true, false},
        {"TRUE", QVariant(QStringLiteral("TRUE")), true, false},
        {"a list", QVariant(QStringList{QStringLiteral("true")}), true, false},
    };
    for (const Case& c : cases) {
        {
            AppStorage storage(file);
            storage.settings().clear();
            if (c.stored.isValid()) storage.setValue(QStringLiteral("VarnelLowDiskAlerts"), c.stored);
        }
        // Read back from the file, as the next launch would.
        AppStorage storage(file);
        EXPECT_EQ(storage.boolean(QStringLiteral("VarnelLowDiskAlerts"), true), c.whenDefaultTrue) << c.name;
        EXPECT_EQ(storage.boolean(QStringLiteral("VarnelLowDiskAlerts"), false), c.whenDefaultFalse) << c.name;
    }
}

TEST(AppStorage, announcesOnlyChanges) {
    test::TempFolder folder;
    AppStorage storage(QString::fromStdString(folder / "settings.ini"));
    QSignalSpy spy(&storage, &AppStorage::changed);
    storage.setBoolean(StorageKeys::showMenuBarExtra, false);
    storage.setBoolean(StorageKeys::showMenuBarExtra, false);
    storage.setBoolean(StorageKeys::showMenuBarExtra, true);
    storage.remove(StorageKeys::showMenuBarExtra);
    storage.remove(StorageKeys::showMenuBarExtra);
    ASSERT_EQ(spy.count(), 3);
    for (const QList<QVariant>& call : spy) EXPECT_EQ(call.at(0).toString(), StorageKeys::showMenuBarExtra);
}

TEST(SceneStorage, keepsValuesPerWindow) {
    test::TempFolder folder;
    AppStorage storage(QString::fromStdString(folder / "settings.ini"));
    SceneStorage first(storage, "rootPath=%2Fa%2Fb&pathInVolume=");
    SceneStorage second(storage, "rootPath=%2Fa&pathInVolume=");
    EXPECT_EQ(first.string(QStringLiteral("varnel.folder")), QString());
    first.setString(QStringLiteral("varnel.folder"), QStringLiteral("Library\nCaches"));
    EXPECT_EQ(first.string(QStringLiteral("varnel.folder")), QStringLiteral("Library\nCaches"));
    EXPECT_EQ(second.string(QStringLiteral("varnel.folder"), QStringLiteral("none")), QStringLiteral("none"));
}

}  // namespace
}  // namespace varnel
