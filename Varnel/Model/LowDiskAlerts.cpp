#include "Varnel/Model/LowDiskAlerts.h"

#include <algorithm>

#include <QLocale>
#include <QStringList>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/AppStorage.h"

namespace varnel {

// Out of line: the pointer's conversions need the whole AppModel, whose
// header includes this one.
void LowDiskAlerts::setApp(AppModel* app) { app_ = app; }
AppModel* LowDiskAlerts::app() const { return app_; }

namespace {

constexpr size_t historyLength = 5;
constexpr double lowFraction = 0.10;    // alerted below this, strictly
constexpr double armedFraction = 0.12;  // armed again above this, strictly

// A card's id as the settings file keeps it: a mount point's bytes read as
// UTF-8, so that an id that is no UTF-8 matches itself after a restart.
std::string storedID(const std::string& id) { return QString::fromStdString(id).toStdString(); }

}  // namespace

LowDiskAlerts::LowDiskAlerts(AppStorage* storage, DesktopNotifications* notifications, QObject* parent)
    : QObject(parent), storage_(storage), notifications_(notifications) {
    if (storage_) {
        for (const QString& id : storage_->strings(StorageKeys::lowDiskAlerted)) alerted_.insert(id.toStdString());
    }
    if (notifications_) connect(notifications_, &DesktopNotifications::activated, this, &LowDiskAlerts::clicked);
}

LowDiskAlerts::Step LowDiskAlerts::step(std::set<std::string> alerted, const std::vector<VolumeCard>& volumes) {
    Step result;
    for (const VolumeCard& card : volumes) {
        const std::optional<double> free = VolumeCards::freeFraction(card);
        const std::string id = storedID(card.id);
        if (!free || *free > armedFraction) {
            alerted.erase(id);
        } else if (*free < lowFraction && alerted.insert(id).second) {
            result.fallen.push_back(&card);
        }
    }
    result.alerted = std::move(alerted);
    return result;
}

std::vector<std::string> LowDiskAlerts::check(const std::vector<VolumeCard>& volumes, bool enabled) {
    Step next = step(alerted_, volumes);
    alerted_ = std::move(next.alerted);
    std::vector<std::string> names;
    if (enabled) {
        for (const VolumeCard* card : next.fallen) {
            if (notifications_) notifications_->post(notification(*card));
            names.push_back(card->name);
        }
    }
    // The stored list is the sorted set after every check. Byte order of
    // UTF-8 is code point order. A file write only when it changed: an
    // unchanged list is what the file holds already, and a rewrite every
    // minute would wake the disk for nothing.
    if (storage_) {
        QStringList sorted;
        for (const std::string& id : alerted_) sorted.push_back(QString::fromStdString(id));
        if (storage_->strings(StorageKeys::lowDiskAlerted) != sorted) storage_->setStrings(StorageKeys::lowDiskAlerted, sorted);
    }
    if (!names.empty()) {
        const QString time = QLocale().toString(now(), QLocale::ShortFormat);
        std::vector<std::string> lines;
        for (const std::string& name : names) {
            lines.push_back((Formats::display(name) + QStringLiteral(" at ") + time).toStdString());
        }
        for (const std::string& line : history_) {
            if (lines.size() == historyLength) break;
            lines.push_back(line);
        }
        lines.resize(std::min(lines.size(), historyLength));
        history_ = std::move(lines);
    }
    return names;
}

QString LowDiskAlerts::percentFree(const VolumeCard& card, const QLocale& locale) {
    const std::optional<double> free = VolumeCards::freeFraction(card);
    return Formats::number(free ? *free * 100 : 100, 0, locale);
}

DesktopNotification LowDiskAlerts::notification(const VolumeCard& card, const QLocale& locale) {
    DesktopNotification notification;
    notification.identifier = QLatin1String(identifierPrefix) + QString::fromStdString(card.id);
    notification.title = Formats::display(card.name) + QStringLiteral(" is almost full");
    notification.body = Formats::bytes(VolumeCards::freeBytes(card), locale) + QStringLiteral(" free (") +
                        percentFree(card, locale) +
                        QStringLiteral(" %). Open Varnel to see what's using the space.");
    notification.defaultAction = QStringLiteral("Open Varnel");
    notification.userInfo.insert(QStringLiteral("root"), QString::fromStdString(card.scanRoot));
    return notification;
}

void LowDiskAlerts::clicked(const QString& identifier, const QVariantMap& userInfo) {
    if (!identifier.startsWith(QLatin1String(identifierPrefix))) return;
    if (!app_) return;  // the model is gone: nothing left to open
    const QVariant root = userInfo.value(QStringLiteral("root"));
    std::optional<std::string> path;
    if (root.typeId() == QMetaType::QString) path = root.toString().toStdString();
    // The window that opens is raised and activated by the window layer.
    app_->showVolume(path);
}

}  // namespace varnel
