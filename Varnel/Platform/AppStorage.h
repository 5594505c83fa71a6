#pragma once
// The application's settings ("app storage"): an INI file on QSettings,
// $XDG_CONFIG_HOME/brennivald/Varnel.conf (the file QSettings gives
// organization "brennivald", application "Varnel"), under the keys the
// windows share. A write that changes a value announces the key
// (QSettings itself announces nothing), so every view bound to it follows
// at once. Main thread only.
//
// Every key the application reads or writes is in one table below, with
// its type and the value it has when absent. Reading is strict: a key that
// is absent, or whose stored value is not of its type, reads as the
// default; nothing is coerced (a plain QVariant::toBool would make any
// non-empty text true). The INI form keeps Booleans as the words "true"
// and "false", a one-element list as its single text and an empty list as
// "@Invalid()"; the readers take those forms back.
//
// The file is read only when it is a regular file of at most
// `largestFile` bytes: reading a FIFO blocks for ever, and a huge file
// keeps the first window away for seconds. Any other file (or a folder)
// in its place is moved aside, the application starts with the defaults,
// and `setAside()` holds the one sentence that tells the user so.

#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

class QTemporaryDir;

namespace varnel {

namespace StorageKeys {
inline const QString showMeasurements = QStringLiteral("VarnelShowMeasurements");
inline const QString showMenuBarExtra = QStringLiteral("VarnelShowMenuBarExtra");
inline const QString lowDiskAlerts = QStringLiteral("VarnelLowDiskAlerts");
inline const QString lowDiskAlerted = QStringLiteral("VarnelLowDiskAlerted");
inline const QString skipNotificationRequest = QStringLiteral("VarnelSkipNotificationRequest");
inline const QString assumeNoFullDiskAccess = QStringLiteral("VarnelAssumeNoFullDiskAccess");
inline const QString feedbackCardHidden = QStringLiteral("VarnelFeedbackCardHidden");
inline const QString welcomed = QStringLiteral("VarnelWelcomed");
inline const QString reduceMotion = QStringLiteral("VarnelReduceMotion");
inline const QString testHome = QStringLiteral("VarnelTestHome");
// The update checker's own settings (present only in builds with a feed).
inline const QString checksForUpdates = QStringLiteral("VarnelChecksForUpdates");
inline const QString showsUpdatesAtOnce = QStringLiteral("VarnelShowsUpdatesAtOnce");
inline const QString lastUpdateCheck = QStringLiteral("VarnelLastUpdateCheck");
}  // namespace StorageKeys

// One key of the table.
struct StorageKey {
    enum class Type { boolean, strings, text, date };
    QString name;
    Type type;
    QVariant whenAbsent;  // bool for Booleans, QStringList for lists; none for text and dates
};

// Every key, in one place.
const std::vector<StorageKey>& storageTable();
// The key's entry; none for a name the table does not hold.
const StorageKey* storageKey(const QString& name);

class AppStorage : public QObject {
    Q_OBJECT
public:
    // The user's settings file.
    explicit AppStorage(QObject* parent = nullptr);
    // An INI file of its own (tests, benchmarks).
    explicit AppStorage(const QString& iniFile, QObject* parent = nullptr);
    ~AppStorage() override;

    // The largest settings file that is read, in bytes.
    static constexpr qint64 largestFile = 1 << 20;
    // The file the user's settings live in.
    static QString userFile();

    // Why the file in the settings' place was moved aside (or could not
    // be), as one sentence for the user; none when it was read as it was.
    const std::optional<QString>& setAside() const { return setAside_; }

    // Typed reads by the table's type and default. A key the table does not
    // hold reads as false, empty or absent.
    bool boolean(const QString& key) const;
    // The Boolean rule with a default of the caller's (keys outside the
    // table, such as window state).
    bool boolean(const QString& key, bool defaultValue) const;
    QStringList strings(const QString& key) const;
    std::optional<QString> text(const QString& key) const;
    // Stored as ISO 8601 text in UTC, to the millisecond.
    std::optional<QDateTime> date(const QString& key) const;

    void setBoolean(const QString& key, bool value) { setValue(key, value); }
    void setStrings(const QString& key, const QStringList& value) { setValue(key, value); }
    void setText(const QString& key, const QString& value) { setValue(key, value); }
    void setDate(const QString& key, const QDateTime& value);

    QVariant value(const QString& key) const { return settings_->value(key); }
    // Announces `key` unless the value stored already reads back the same.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QSettings& settings() { return *settings_; }

Q_SIGNALS:
    void changed(const QString& key);

private:
    void open(const QString& file);

    std::unique_ptr<QTemporaryDir> standIn_;  // holds the settings when the file could not be moved aside
    std::unique_ptr<QSettings> settings_;
    std::optional<QString> setAside_;
};

}  // namespace varnel
