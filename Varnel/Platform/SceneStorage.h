#pragma once
// Values kept per window and restored with it ("scene storage"), held in the
// app storage under the window's key. Main thread only.

#include <QByteArray>
#include <QString>

namespace varnel {

class AppStorage;

class SceneStorage {
public:
    // `scene` names the window: for a scan window its key's stored form.
    SceneStorage(AppStorage& storage, QByteArray scene) : storage_(storage), scene_(std::move(scene)) {}

    QString string(const QString& key, const QString& defaultValue = {}) const;
    void setString(const QString& key, const QString& value);

private:
    QString path(const QString& key) const;
    AppStorage& storage_;
    QByteArray scene_;
};

}  // namespace varnel
