#include "Varnel/Windows/SceneStorage.h"

#include "Varnel/Platform/AppStorage.h"

namespace varnel {

QString SceneStorage::group() const {
    // Percent-encoded again so the "/" and "%" of a key cannot split groups.
    return QStringLiteral("Scenes/") + QString::fromLatin1(scene_.toPercentEncoding());
}

QString SceneStorage::path(const QString& key) const { return group() + QLatin1Char('/') + key; }

QString SceneStorage::string(const QString& key, const QString& defaultValue) const {
    const QVariant stored = storage_.value(path(key));
    return stored.typeId() == QMetaType::QString ? stored.toString() : defaultValue;
}

void SceneStorage::setString(const QString& key, const QString& value) { storage_.setValue(path(key), value); }

QVariant SceneStorage::value(const QString& key) const { return storage_.value(path(key)); }

void SceneStorage::setValue(const QString& key, const QVariant& value) { storage_.setValue(path(key), value); }

// A group is no key of its own: the settings object removes it with its keys.
void SceneStorage::clear() { storage_.settings().remove(group()); }

}  // namespace varnel
