/*
 * Checks how AppStorage reads, writes and announces settings, each test working on files in its
 * own temporary folder. What a stored value means is tested by planting it, either through the
 * storage or as raw INI text, and then reading it with a newly made AppStorage. Where one storage
 * writes and another reads, the writer is destroyed first. The table behind storageTable() ties
 * the tests together: it gives each key its type, and the typed reads take their getter from it.
 * The last test covers a path that holds something other than a usable settings file.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <QSet>
#include <QSignalSpy>
#include <QThread>

#include "Varnel/Platform/AppStorage.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

// Only a stored Boolean or the exact lower-case words "true" and "false" count as a value;
// anything else gives the caller's default. So the number 0 reads as true when the default is
// true.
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
            // All rows share one file, so clear() removes what the row before left; the "absent"
            // row depends on it. The inner scope ends this storage before the next one opens the
            // same path.
            AppStorage storage(file);
            storage.settings().clear();
            if (c.stored.isValid()) storage.setValue(QStringLiteral("VarnelLowDiskAlerts"), c.stored);
        }
        // Read back from the file, as the next launch would.
        AppStorage storage(file);
        // Both defaults are asked because one alone cannot tell a stored value from a fallback:
        // "true" gives true and true, while the number 1 gives true and false.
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
    // Five calls make three signals: the first false (the key was absent), the change to true, and
    // the first removal. The repeated false and the second removal change nothing and stay silent.
    ASSERT_EQ(spy.count(), 3);
    for (const QList<QVariant>& call : spy) EXPECT_EQ(call.at(0).toString(), StorageKeys::showMenuBarExtra);
}

// The settings file as another start of the program wrote it: INI text.
void writeSettingsText(const std::string& path, const std::string& general) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the caller opens it.
    std::ofstream(path) << "[General]\n" << general;
}

TEST(AppStorage, TypedReadsOfEveryKindOfKey) {
    struct Case {
        const char* name;
        QString key;
        const char* stored;  // the line in the file; nullptr: absent
        // Compared after conversion to the key's type; for a text or a date an invalid variant
        // stands for std::nullopt.
        QVariant expected;   // bool, QStringList, or a text or date (invalid: none)
    } cases[] = {
        // Booleans: the table's default when absent or not a Boolean.
        {"absent, default true", StorageKeys::lowDiskAlerts, nullptr, true},
        {"absent, default false", StorageKeys::showMeasurements, nullptr, false},
        {"the word false", StorageKeys::lowDiskAlerts, "false", false},
        {"a number", StorageKeys::lowDiskAlerts, "0", true},
        {"other text", StorageKeys::showMeasurements, "yes", false},
        {"a list", StorageKeys::showMeasurements, "true, true", false},
        // Lists, in the forms the file gives them back.
        {"list absent", StorageKeys::lowDiskAlerted, nullptr, QStringList()},
        {"empty list", StorageKeys::lowDiskAlerted, "@Invalid()", QStringList()},
        {"one element", StorageKeys::lowDiskAlerted, "/media/a", QStringList{"/media/a"}},
        {"two elements", StorageKeys::lowDiskAlerted, "/, /media/a", QStringList{"/", "/media/a"}},
        {"a point is no list", StorageKeys::lowDiskAlerted, "@Point(1 2)", QStringList()},
        // Texts and dates.
        {"text", StorageKeys::testHome, "/home/t", QStringLiteral("/home/t")},
        {"text absent", StorageKeys::testHome, nullptr, QVariant()},
        {"a list is no text", StorageKeys::testHome, "a, b", QVariant()},
        {"date", StorageKeys::lastUpdateCheck, "2025-03-01T10:20:30.000Z",
         QDateTime(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC)},
        {"not a date", StorageKeys::lastUpdateCheck, "yesterday", QVariant()},
    };
    for (const Case& c : cases) {
        // A new folder for each row gives each storage a path not used before, so no value carries
        // over from another row.
        test::TempFolder folder;
        const std::string file = folder / "settings.ini";
        // A null `stored` leaves just the [General] header, which is how a row says that its key
        // is absent.
        writeSettingsText(file, c.stored ? c.key.toStdString() + "=" + c.stored + "\n" : "");
        AppStorage storage(QString::fromStdString(file));
        // The table picks the getter, so a row's key must be in it. A new key type needs its own
        // case here, or its rows would check nothing.
        switch (storageKey(c.key)->type) {
        // No default is passed, so the fallback comes from the table: the text "0" reads as true
        // for lowDiskAlerts, and "yes" as false for showMeasurements.
        case StorageKey::Type::boolean: EXPECT_EQ(storage.boolean(c.key), c.expected.toBool()) << c.name; break;
        case StorageKey::Type::strings: EXPECT_EQ(storage.strings(c.key), c.expected.toStringList()) << c.name; break;
        case StorageKey::Type::text:
            EXPECT_EQ(storage.text(c.key), c.expected.isValid() ? std::optional(c.expected.toString()) : std::nullopt)
                << c.name;
            break;
        case StorageKey::Type::date:
            EXPECT_EQ(storage.date(c.key), c.expected.isValid() ? std::optional(c.expected.toDateTime()) : std::nullopt)
                << c.name;
            break;
        }
    }
}

TEST(AppStorage, ListsAndDatesComeBackAsWritten) {
    // The 250 ms are there on purpose: a stored form that dropped fractions of a second would fail
    // the comparison.
    const QDateTime moment(QDate(2024, 12, 31), QTime(23, 59, 58, 250), Qt::UTC);
    // None, one and several elements are separate cases because the file holds them in different
    // forms, as the rows of the test above show.
    for (const QStringList& list : {QStringList(), QStringList{"/"}, QStringList{"/", "/media/a b"}}) {
        test::TempFolder folder;
        const QString file = QString::fromStdString(folder / "settings.ini");
        {
            // The scope destroys the storage, so its values are on disk before the file is copied.
            AppStorage storage(file);
            storage.setStrings(StorageKeys::lowDiskAlerted, list);
            storage.setDate(StorageKeys::lastUpdateCheck, moment);
        }
        // A copy of the file, which this process has never read: the next start.
        const QString copy = QString::fromStdString(folder / "copy.ini");
        ASSERT_TRUE(QFile::copy(file, copy));
        AppStorage later(copy);
        EXPECT_EQ(later.strings(StorageKeys::lowDiskAlerted), list) << list.join(',').toStdString();
        EXPECT_EQ(later.date(StorageKeys::lastUpdateCheck), moment);
    }
}

TEST(AppStorage, EveryKeyIsInTheTableOnce) {
    QSet<QString> names;
    for (const StorageKey& key : storageTable()) {
        EXPECT_FALSE(names.contains(key.name)) << key.name.toStdString();
        names.insert(key.name);
        EXPECT_TRUE(key.name.startsWith(QLatin1String("Varnel"))) << key.name.toStdString();
    }
    // This list is kept by hand: a new key constant is looked up in the table here only once it is
    // added.
    for (const QString& key : {StorageKeys::showMeasurements, StorageKeys::showMenuBarExtra, StorageKeys::lowDiskAlerts,
                               StorageKeys::lowDiskAlerted, StorageKeys::welcomed, StorageKeys::feedbackCardHidden,
                               StorageKeys::skipNotificationRequest, StorageKeys::assumeNoFullDiskAccess,
                               StorageKeys::reduceMotion, StorageKeys::testHome}) {
        EXPECT_TRUE(names.contains(key)) << key.toStdString();
    }
}

// A settings file that cannot be read as it is: a FIFO (reading it would
// block for ever), one of 100 MB, a folder. The settings start from the
// defaults at once, the file is moved aside, one sentence says so, and the
// next start finds nothing to say.
TEST(AppStorage, AnUnreadableSettingsFileIsMovedAsideAndTheDefaultsUsed) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        // Goes into the %1 of the expected sentence, so it must match the message word for word.
        const char* why;
    } cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "is not a plain file"},
        {"huge", [](const std::string& path) { test::makeFile(path, 100'000'000, true); }, "is larger than 1 MB"},
        {"folder", [](const std::string& path) { test::makeFolder(path); }, "is a folder"},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        const std::string path = folder / "Varnel.conf";
        c.make(path);
        // Made on another thread, so a start that blocks fails the test
        // instead of hanging it: a writer then lets the reader go.
        QThread* here = QThread::currentThread();
        auto made = std::async(std::launch::async, [&] {
            auto storage = std::make_unique<AppStorage>(QString::fromStdString(path));
            // A QObject can be pushed to another thread only from the one it lives in, so the
            // worker hands the storage over before returning it.
            storage->moveToThread(here);
            return storage;
        });
        if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // With O_NONBLOCK this open fails at once if nobody is reading the FIFO, so it cannot
            // hang itself. If a reader is waiting, opening and closing gives it an end of file.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            // The future of std::async would wait in its destructor anyway; the worker must finish
            // before the row can end.
            made.wait();
            ADD_FAILURE() << c.name << ": the settings did not open within 10 s";
            continue;
        }
        std::unique_ptr<AppStorage> storage = made.get();
        ASSERT_TRUE(storage->setAside()) << c.name;
        EXPECT_EQ(*storage->setAside(), QStringLiteral("Varnel’s settings file “Varnel.conf” %1, so Varnel moved it "
                                                       "aside to “Varnel.conf.set-aside” and started with the default "
                                                       "settings.")
                                            .arg(QString::fromUtf8(c.why)))
            << c.name;
        EXPECT_TRUE(storage->boolean(StorageKeys::lowDiskAlerts)) << c.name;
        struct stat aside {};
        // lstat looks at the entry without opening it, so it works alike for the FIFO, the huge
        // file and the folder.
        EXPECT_EQ(::lstat((path + ".set-aside").c_str(), &aside), 0) << c.name << ": the original is kept";
        // The settings are written as usual, and read at the next start.
        storage->setBoolean(StorageKeys::lowDiskAlerts, false);
        // The first storage must be gone before the next opens the same path. The stored false is
        // the opposite of the default checked above, so reading it back proves that it came from
        // the new file.
        storage.reset();
        AppStorage next(QString::fromStdString(path));
        EXPECT_FALSE(next.setAside()) << c.name;
        EXPECT_FALSE(next.boolean(StorageKeys::lowDiskAlerts)) << c.name;
    }
}

}  // namespace
}  // namespace varnel
