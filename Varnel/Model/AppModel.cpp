#include "Varnel/Model/AppModel.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/MountWatcher.h"
#include "Varnel/Platform/Observable.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/ScanModel.h"

namespace varnel {
namespace {

// A saved scan belongs to a target by volume UUID and path in volume when the
// target has a UUID, else by root path among scans without one.
bool belongsTo(const SavedScan& saved, const std::optional<std::string>& uuid, const std::string& pathInVolume,
               const std::string& rootPath) {
    if (uuid) return saved.volumeUUID == uuid && saved.pathInVolume == pathInVolume;
    return !saved.volumeUUID && saved.rootPath == rootPath;
}

}  // namespace

AppModel::AppModel(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // The helper exists before the first refresh below, which asks it for
    // its state again.
    helper_ = services_.makeHelper ? services_.makeHelper(this) : new PrivilegedHelper(this);
    helper_->refresh();
    // A build that names no feed gets updates without a controller, so
    // nothing checks and nothing offers to update.
    updates_ = services_.makeUpdates
                   ? services_.makeUpdates(this)
                   : new Updates(UpdateConfiguration::built(),
                                 Updates::feedUpdater(services_.storage, QCoreApplication::applicationVersion()), this);
    // Read once: the startup volume's name does not change while we run.
    startupName_ = services_.volumes->startupName();
    // Without a store nothing can be saved or listed; the user is told
    // why once instead of seeing an empty list.
    store_ = services_.openStore ? services_.openStore() : std::nullopt;
    if (!store_) message_ = QStringLiteral("The saved-scans folder in your data folder could not be created.");
    // A settings file that could not be read is said once, at the start that
    // set it aside.
    if (services_.storage && services_.storage->setAside())
        message_ = message_ ? *message_ + QLatin1Char(' ') + *services_.storage->setAside() : *services_.storage->setAside();
    // Desktop notifications need no permission on Linux, so nothing is
    // asked before the low-disk check that the first refresh runs.
    refresh();
    lowDisk_.setApp(this);
    if (!services_.observe) return;
    // Coming back to the app and a change of mounts can each change access,
    // the saved scans and the volumes, so each runs the full refresh.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        refresh();
        // A file cut short is noticed when it is read; one not read since
        // is found by asking each, once the user is back.
        checkIndexFiles();
    });
    mounts_ = new MountWatcher(this);
    connect(mounts_, &MountWatcher::changed, this, &AppModel::refresh);
    // Free space changes without a mount event; a minute keeps the cards
    // and the low-disk check current at almost no cost.
    clock_ = new QTimer(this);
    clock_->setInterval(60'000);
    connect(clock_, &QTimer::timeout, this, &AppModel::refreshVolumes);
    clock_->start();
    // Delayed so that a window opened at launch (from the command line or
    // an open request) comes up first; the start window shows only if none did.
    QTimer::singleShot(1000, this, &AppModel::showStartWindowIfNoneOpen);
}

AppModel::~AppModel() = default;

void AppModel::setAccess(FullDiskAccess access) {
    if (assignChanged(access_, access)) Q_EMIT accessChanged();
}

void AppModel::setAdministratorScan(std::optional<ScanWindowKey> key) {
    if (assignChanged(administratorScan_, std::move(key))) Q_EMIT administratorScanChanged();
}

void AppModel::setVolumes(std::vector<VolumeCard> cards) {
    volumes_ = std::move(cards);
    Q_EMIT volumesChanged();
}

std::optional<VolumeCard> AppModel::startupVolume() const {
    for (const VolumeCard& card : volumes_) {
        if (card.scanRoot == VolumeCards::startupRoot) return card;
    }
    return std::nullopt;
}

std::vector<VolumeCard> AppModel::mountedVolumes(const std::vector<MountedVolume>& mounted) const {
    return VolumeCards::make(mounted);
}

FullDiskAccess AppModel::probeAccess() const {
    if (services_.storage->boolean(StorageKeys::assumeNoFullDiskAccess, false)) return FullDiskAccess::denied;
    return services_.checkAccess ? services_.checkAccess() : checkFullDiskAccess();
}

void AppModel::refresh() {
    // Everything is read again: access can be granted, the helper installed,
    // scans saved and volumes mounted while the app was in the background.
    setAccess(probeAccess());
    helper_->refresh();
    saved_ = store_ ? store_->list() : std::vector<SavedScan>{};
    // One reading of the mount table gives the cards and every volume's
    // identity, hidden and network volumes included.
    const std::vector<MountedVolume> mounted = services_.volumes->volumes();
    std::vector<VolumeCard> cards = mountedVolumes(mounted);
    for (VolumeCard& card : cards) {
        const ScanTarget target = ScanTarget::identify(card.scanRoot, card.identity);
        for (const SavedScan& scan : saved_) {
            if (belongsTo(scan, target.volumeUUID, target.pathInVolume, target.rootPath)) {
                card.saved = scan;
                break;
            }
        }
    }
    std::set<std::string> ids;
    for (const MountedVolume& volume : mounted) {
        if (auto uuid = ScanTarget::identify(volume.mountPoint, volume.identity).volumeUUID) ids.insert(*uuid);
    }
    mountedVolumeIDs_ = std::move(ids);
    // The cards are set before the low-disk check, which reads them.
    setVolumes(std::move(cards));
    watchLowDisk();
    // Every saved scan ends in exactly one place: on its volume's card, among
    // the disconnected volumes, or among the folders.
    std::set<std::string> shown;
    for (const VolumeCard& card : volumes_) {
        if (card.saved) shown.insert(card.saved->id);
    }
    std::vector<SavedScan> disconnected, folders;
    for (const SavedScan& scan : saved_) {
        if (shown.count(scan.id)) continue;
        if (scan.pathInVolume.empty() && !isPresent(scan)) disconnected.push_back(scan);
        else folders.push_back(scan);
    }
    if (assignChanged(disconnected_, std::move(disconnected))) Q_EMIT disconnectedChanged();
    if (assignChanged(folders_, std::move(folders))) Q_EMIT foldersChanged();
}

void AppModel::refreshVolumes() {
    std::vector<VolumeCard> cards = mountedVolumes(services_.volumes->volumes());
    for (VolumeCard& card : cards) {
        for (const VolumeCard& old : volumes_) {
            if (old.id == card.id) {
                card.saved = old.saved;
                break;
            }
        }
    }
    setVolumes(std::move(cards));
    watchLowDisk();
}

void AppModel::watchLowDisk() {
    const bool enabled = services_.storage->boolean(StorageKeys::lowDiskAlerts, true);
    const std::vector<std::string> notified = lowDisk_.check(volumes_, enabled);
    if (!notified.empty() && assignChanged(lowDiskHistory_, lowDisk_.history())) Q_EMIT lowDiskHistoryChanged();
}

std::optional<SavedScan> AppModel::saved(const ScanWindowKey& key) const {
    for (const SavedScan& scan : saved_) {
        if (belongsTo(scan, key.volumeUUID, key.pathInVolume, key.rootPath)) return scan;
    }
    return std::nullopt;
}

void AppModel::watchIndexFiles() {
    if (indexFiles_) return;
    const int notifier = ScanIndex::changeNotifier();
    if (notifier < 0) return;  // windows still look when they come forward
    indexFiles_ = new QSocketNotifier(notifier, QSocketNotifier::Read, this);
    connect(indexFiles_, &QSocketNotifier::activated, this, [this, notifier] {
        uint64_t count = 0;
        // Makes it unreadable again; nothing is lost if another reader took it.
        [[maybe_unused]] const ssize_t read = ::read(notifier, &count, sizeof count);
        checkIndexFiles();
    });
}

void AppModel::checkIndexFiles() {
    // Copied first: a window's model changes as it closes its scan.
    std::vector<ScanModel*> models;
    for (const auto& [key, model] : windows_) models.push_back(model);
    for (ScanModel* model : models) model->closeIfChangedOnDisk();
}

bool AppModel::isPresent(const SavedScan& saved) const {
    if (saved.volumeUUID && !mountedVolumeIDs_.empty()) return mountedVolumeIDs_.count(*saved.volumeUUID) > 0;
    return services_.volumes->exists(saved.rootPath);
}

}  // namespace varnel
