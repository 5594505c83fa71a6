#include "Varnel/Platform/AppStorage.h"

namespace varnel {

AppStorage::AppStorage(QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(QStringLiteral("brennivald"), QStringLiteral("Varnel"))) {}

AppStorage::AppStorage(const QString& iniFile, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

AppStorage::~AppStorage() = default;

bool AppStorage::boolean(const QString& key, bool defaultValue) const {
    const QVariant stored = settings_->value(key);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    return defaultValue;
}

void AppStorage::setValue(const QString& key, const QVariant& value) {
    const QVariant before = settings_->value(key);
    settings_->setValue(key, value);
    // Compared in the stored form (the INI file keeps text), so writing true
    // over "true" is no change.
    if (!before.isValid() || before.toString() != value.toString()) Q_EMIT changed(key);
}

void AppStorage::remove(const QString& key) {
    if (!settings_->contains(key)) return;
    settings_->remove(key);
    Q_EMIT changed(key);
}

}  // namespace varnel
