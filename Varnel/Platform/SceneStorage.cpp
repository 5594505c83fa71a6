#include "Varnel/Platform/SceneStorage.h"

#include "Varnel/Platform/AppStorage.h"

namespace varnel {

QString SceneStorage::path(const QString& key) const {
    // Percent-encoded again so the "/" and "%" of a key cannot split groups.
    return QStringLiteral("Scenes/") + QString::fromLatin1(scene_.toPercentEncoding()) + QLatin1Char('/') + key;
}

QString SceneStorage::string(const QString& key, const QString& defaultValue) const {
    const QVariant stored = storage_.value(path(key));
    return stored.typeId() == QMetaType::QString ? stored.toString() : defaultValue;
}

void SceneStorage::setString(const QString& key, const QString& value) { storage_.setValue(path(key), value); }

}  // namespace varnel
