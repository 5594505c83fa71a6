#include "Varnel/Platform/AppStorage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace varnel {

const std::vector<StorageKey>& storageTable() {
    using Type = StorageKey::Type;
    static const std::vector<StorageKey> table{
        {StorageKeys::showMeasurements, Type::boolean, false},
        {StorageKeys::showMenuBarExtra, Type::boolean, true},
        {StorageKeys::lowDiskAlerts, Type::boolean, true},
        {StorageKeys::lowDiskAlerted, Type::strings, QStringList()},
        {StorageKeys::welcomed, Type::boolean, false},
        {StorageKeys::feedbackCardHidden, Type::boolean, false},
        {StorageKeys::skipNotificationRequest, Type::boolean, false},
        {StorageKeys::assumeNoFullDiskAccess, Type::boolean, false},
        {StorageKeys::reduceMotion, Type::boolean, false},
        {StorageKeys::testHome, Type::text, {}},
        {StorageKeys::checksForUpdates, Type::boolean, true},
        {StorageKeys::showsUpdatesAtOnce, Type::boolean, false},
        {StorageKeys::lastUpdateCheck, Type::date, {}},
    };
    return table;
}

const StorageKey* storageKey(const QString& name) {
    for (const StorageKey& key : storageTable()) {
        if (key.name == name) return &key;
    }
    return nullptr;
}

namespace {

// What stands in the settings' place, when it may not be read.
std::optional<QString> unreadable(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return QStringLiteral("is a folder");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("is not a plain file");
    if (info.st_size > AppStorage::largestFile) return QStringLiteral("is larger than 1 MB");
    return std::nullopt;
}

// Moves `path` to a free name beside it; the new name, or none with errno set.
std::optional<QString> moveAside(const QString& path) {
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside = path + (attempt == 1 ? QStringLiteral(".set-aside")
                                                   : QStringLiteral(".set-aside-%1").arg(attempt));
        const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(aside);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// The form a value takes once written to the INI file and read back, so a
// write is compared with what is there as the file would give it back:
// Booleans as their words, a one-element list as its text.
QVariant asStored(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        return list.size() == 1 ? QVariant(list.front()) : QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) list.push_back(asStored(element));
        return list.size() == 1 ? list.front() : QVariant(list);
    }
    default: return value;
    }
}

}  // namespace

QString AppStorage::userFile() {
    // Where QSettings keeps organization "brennivald", application "Varnel"
    // in user scope; named here so the file is checked before it is opened.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/brennivald/Varnel.conf");
}

AppStorage::AppStorage(QObject* parent) : QObject(parent) { open(userFile()); }

AppStorage::AppStorage(const QString& iniFile, QObject* parent) : QObject(parent) { open(iniFile); }

AppStorage::~AppStorage() = default;

void AppStorage::open(const QString& file) {
    // stat does not open: a FIFO or a device in the file's place is found
    // without blocking on it. QSettings reads the whole file as it is made.
    struct stat info {};
    const QByteArray path = QFile::encodeName(file);
    std::optional<QString> why;
    if (::stat(path.constData(), &info) == 0) why = unreadable(info);
    // Written only when something changes, but the lock file of a write
    // is read first: it may not be a FIFO either.
    const QString lock = file + QStringLiteral(".lock");
    struct stat lockInfo {};
    if (::stat(QFile::encodeName(lock).constData(), &lockInfo) == 0 && !S_ISREG(lockInfo.st_mode)) moveAside(lock);

    if (!why) {
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
        return;
    }
    const QString name = QFileInfo(file).fileName();
    if (const auto aside = moveAside(file)) {
        setAside_ = QStringLiteral("Varnel’s settings file “%1” %2, so Varnel moved it aside to “%3” and started "
                                   "with the default settings.")
                        .arg(name, *why, QFileInfo(*aside).fileName());
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
        return;
    }
    // It stays where it is: the settings live in a file of their own until
    // the application quits.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    standIn_ = std::make_unique<QTemporaryDir>();
    setAside_ = QStringLiteral("Varnel’s settings file “%1” %2 and could not be moved aside (%3), so Varnel uses "
                               "the default settings and keeps changes to them only until it quits.")
                    .arg(name, *why, reason);
    settings_ = std::make_unique<QSettings>(standIn_->filePath(QStringLiteral("Varnel.conf")), QSettings::IniFormat);
}

bool AppStorage::boolean(const QString& key) const {
    const StorageKey* entry = storageKey(key);
    return boolean(key, entry && entry->type == StorageKey::Type::boolean && entry->whenAbsent.toBool());
}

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

QStringList AppStorage::strings(const QString& key) const {
    const StorageKey* entry = storageKey(key);
    const QStringList fallback =
        entry && entry->type == StorageKey::Type::strings ? entry->whenAbsent.toStringList() : QStringList();
    if (!settings_->contains(key)) return fallback;
    const QVariant stored = settings_->value(key);
    switch (stored.typeId()) {
    case QMetaType::UnknownType: return {};  // "@Invalid()": how the file keeps an empty list
    case QMetaType::QString: return {stored.toString()};  // a one-element list
    case QMetaType::QStringList: return stored.toStringList();
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant& element : stored.toList()) {
            if (element.typeId() != QMetaType::QString) return fallback;
            list.push_back(element.toString());
        }
        return list;
    }
    default: return fallback;
    }
}

std::optional<QString> AppStorage::text(const QString& key) const {
    const QVariant stored = settings_->value(key);
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    return stored.toString();
}

std::optional<QDateTime> AppStorage::date(const QString& key) const {
    const auto stored = text(key);
    if (!stored) return std::nullopt;
    const QDateTime date = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

void AppStorage::setDate(const QString& key, const QDateTime& value) {
    setValue(key, value.toUTC().toString(Qt::ISODateWithMs));
}

void AppStorage::setValue(const QString& key, const QVariant& value) {
    const bool had = settings_->contains(key);
    const QVariant before = asStored(settings_->value(key));
    settings_->setValue(key, value);
    if (!had || before != asStored(value)) Q_EMIT changed(key);
}

void AppStorage::remove(const QString& key) {
    if (!settings_->contains(key)) return;
    settings_->remove(key);
    Q_EMIT changed(key);
}

}  // namespace varnel
