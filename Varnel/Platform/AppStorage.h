#pragma once
// The application's settings ("app storage"): QSettings of organization
// "brennivald", application "Varnel", under the keys the windows share
// (VarnelShowMenuBarExtra, ...). A write that changes a value announces the
// key, so every view bound to it follows at once. Main thread only.
//
// The Boolean rule: a key that is absent, or whose value is not a Boolean
// (the INI form stores Booleans as the words "true" and "false"), reads as
// the default the caller gives; it is never coerced from other text or
// numbers.

#include <memory>

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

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
}  // namespace StorageKeys

class AppStorage : public QObject {
    Q_OBJECT
public:
    // The user's settings file.
    explicit AppStorage(QObject* parent = nullptr);
    // An INI file of its own (tests, benchmarks).
    explicit AppStorage(const QString& iniFile, QObject* parent = nullptr);
    ~AppStorage() override;

    bool boolean(const QString& key, bool defaultValue) const;
    void setBoolean(const QString& key, bool value) { setValue(key, value); }

    QVariant value(const QString& key) const { return settings_->value(key); }
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QSettings& settings() { return *settings_; }

Q_SIGNALS:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace varnel
