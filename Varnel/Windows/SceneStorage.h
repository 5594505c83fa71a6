#pragma once
// Values kept per window and restored with it ("scene storage"), held in the
// app storage under the window's key. Main thread only.

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace varnel {

class AppStorage;

class SceneStorage {
public:
    // `scene` names the window: for a scan window its key's stored form.
    SceneStorage(AppStorage& storage, QByteArray scene) : storage_(storage), scene_(std::move(scene)) {}

    QString string(const QString& key, const QString& defaultValue = {}) const;
    void setString(const QString& key, const QString& value);
    // Any value the settings file can hold; an absent key reads as invalid.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // Forgets every value of this window.
    void clear();

private:
    QString group() const;
    QString path(const QString& key) const;
    AppStorage& storage_;
    QByteArray scene_;
};

}  // namespace varnel
