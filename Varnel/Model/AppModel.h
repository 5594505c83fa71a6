#pragma once
// The one model of the application: the mounted volumes as cards, the saved
// scans sorted onto the cards and into disconnected volumes and folders, Full
// Disk Access, the helper client and the low-disk history; and the routing
// of every scan request to the scan window of its target (AppModelRouting).
//
// The model makes no window: it asks for one by a signal, which the window
// layer follows (and says so by `windowsReady`; requests made before then
// wait, in order). A scan window asked for with an intent is made by the
// window layer together with its scan model, which it registers here and
// starts on the intent; a window that exists already is brought forward,
// its model having performed the intent here.
//
// Main thread only. Each observable property has its own change signal, sent
// only when a write changes the value; `volumesChanged` is sent on every
// write, since a card has no equality. Refreshes are synchronous; every call
// that could hang on a dead mount goes through the volume source's probe.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/LowDiskAlerts.h"
#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Model/ScanWindowKey.h"
#include "Varnel/Model/Updates.h"
#include "Varnel/Model/VolumeCard.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "VarnelCore/Volume/FullDiskAccess.h"

class QSocketNotifier;
class QTimer;

namespace varnel {

class AppStorage;
class DesktopNotifications;
class MountWatcher;
class ScanModel;
class VolumeSource;

class AppModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppStorage* storage = nullptr;   // not owned
        VolumeSource* volumes = nullptr; // not owned
        // The saved-scans store; nothing when its folder cannot be created.
        std::function<std::optional<SavedScanStore>()> openStore;
        std::function<FullDiskAccess()> checkAccess;
        // Makes the helper client, a child of `parent`; the installed
        // helper's when empty.
        std::function<PrivilegedHelper*(QObject* parent)> makeHelper;
        // Makes the update mirror, a child of `parent`; the build's feed
        // (none by default) when empty.
        std::function<Updates*(QObject* parent)> makeUpdates;
        // Opens the start window, for the check after launch when no window
        // layer follows the model yet.
        std::function<void()> startWindowCommand;
        // Whether a start or scan window is visible now (the check after
        // launch); none visible when empty.
        std::function<bool()> windowShown;
        // Posts the low-disk notifications (not owned); none: none are posted.
        DesktopNotifications* notifications = nullptr;
        // Observe activation and mounts, run the volume timer and the check
        // after launch. Off in tests that drive refreshes themselves.
        bool observe = true;
    };

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // Observable state.
    FullDiskAccess access() const { return access_; }
    void setAccess(FullDiskAccess access);
    // Full Disk Access as a new scan sees it: denied when the user default
    // says to assume so, else the probe's answer. Writes nothing.
    FullDiskAccess probeAccess() const;
    const std::vector<VolumeCard>& volumes() const { return volumes_; }
    const std::vector<SavedScan>& disconnected() const { return disconnected_; }
    const std::vector<SavedScan>& folders() const { return folders_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<ScanWindowKey>& administratorScan() const { return administratorScan_; }
    void setAdministratorScan(std::optional<ScanWindowKey> key);
    const std::vector<std::string>& lowDiskHistory() const { return lowDiskHistory_; }

    LowDiskAlerts& lowDisk() { return lowDisk_; }
    PrivilegedHelper& helper() { return *helper_; }
    Updates& updates() { return *updates_; }
    const std::string& startupName() const { return startupName_; }
    // The application's settings, which views bind to; null when the model
    // was made without (some tests).
    AppStorage* storage() const { return services_.storage; }
    const std::optional<SavedScanStore>& store() const { return store_; }
    const std::set<std::string>& mountedVolumeIDs() const { return mountedVolumeIDs_; }
    // The startup volume's card, when it has one.
    std::optional<VolumeCard> startupVolume() const;

    // Re-reads everything the model mirrors.
    void refresh();
    // Rebuilds the volume cards only, keeping each card's saved scan by id.
    void refreshVolumes();
    // The newest saved scan of the key's identity.
    std::optional<SavedScan> saved(const ScanWindowKey& key) const;
    // Whether the saved scan's disk is here: by its volume UUID when it has
    // one and mounted ids are known, else by a file or folder at its root.
    bool isPresent(const SavedScan& saved) const;

    // Routing (AppModelRouting.cpp).
    // The window layer follows the request signals from now: the requests
    // that waited are made, in order. Later calls change nothing.
    void windowsReady();
    bool hasWindows() const { return windowsReady_; }
    // Asks for a window by its identifier ("start", "settings"); nothing
    // before the window layer is ready.
    void openWindow(const QString& id);
    void show(const ScanWindowKey& key, const ScanIntent& intent);
    void show(const SavedScan& saved, const ScanIntent& intent);
    // False, doing nothing but saying why in `refusedFolder`, unless `path`
    // is an existing folder. Its links are resolved first, so that every
    // name of one folder keys one window.
    bool scanFolder(const std::string& path);
    // What was wrong with the last path `scanFolder` was handed, as a whole
    // sentence ending in the system's words ("“/home/ann/notes.txt” could
    // not be scanned: Not a directory"); nothing once a scan is asked for.
    const std::optional<QString>& refusedFolder() const { return refusedFolder_; }
    void showVolume(const std::optional<std::string>& root);
    // Registers the model of a scan window under its key, replacing one
    // registered for an equal key.
    void attach(ScanModel* model);
    void detach(ScanModel* model);
    void broadcast(const std::vector<PathChange>& changes, const ScanModel* source);
    // The key of a root path, identified afresh.
    ScanWindowKey key(const std::string& rootPath) const;

    // Opens the start window unless a start or scan window is visible: by
    // asking the window layer, else by the start-window menu command. Runs
    // once, a second after launch.
    void showStartWindowIfNoneOpen();

    // The registered model of an equal key (nothing when its window is not shown).
    ScanModel* window(const ScanWindowKey& key) const;

    // Saved scans whose index file another program cut short while it was
    // open. From the first index mapped on, the process's notice of such a
    // file is watched; each registered window whose index it was then closes
    // its scan and says why. Called by a scan model that shows an index.
    void watchIndexFiles();
    // Asks every registered window whether its index changed on disk.
    void checkIndexFiles();

Q_SIGNALS:
    // Requests for the window layer: a window by identifier, and the scan
    // window of a key, to be made with its model and started on `intent`,
    // or brought forward when it exists (no intent then).
    void windowRequested(const QString& id);
    void scanWindowRequested(const ScanWindowKey& key, const std::optional<ScanIntent>& intent);

    void accessChanged();
    void volumesChanged();
    void disconnectedChanged();
    void foldersChanged();
    void messageChanged();
    void refusedFolderChanged();
    void administratorScanChanged();
    void lowDiskHistoryChanged();

private:
    std::vector<VolumeCard> mountedVolumes(const std::vector<MountedVolume>& mounted) const;
    void setVolumes(std::vector<VolumeCard> cards);
    void watchLowDisk();
    void setRefusedFolder(std::optional<QString> refused);

    Services services_;
    // Observable.
    FullDiskAccess access_ = FullDiskAccess::unknown;
    std::vector<VolumeCard> volumes_;
    std::vector<SavedScan> disconnected_;
    std::vector<SavedScan> folders_;
    std::optional<QString> message_;
    std::optional<QString> refusedFolder_;
    std::optional<ScanWindowKey> administratorScan_;
    std::vector<std::string> lowDiskHistory_;
    // Owned for the life of the process.
    LowDiskAlerts lowDisk_{services_.storage, services_.notifications};
    PrivilegedHelper* helper_ = nullptr;
    Updates* updates_ = nullptr;
    std::string startupName_;
    std::optional<SavedScanStore> store_;
    std::vector<SavedScan> saved_;  // newest `updated` first
    std::set<std::string> mountedVolumeIDs_;
    // Routing.
    std::unordered_map<ScanWindowKey, ScanModel*, ScanWindowKeyHash> windows_;
    bool windowsReady_ = false;
    std::vector<std::pair<ScanWindowKey, ScanIntent>> waiting_;
    MountWatcher* mounts_ = nullptr;
    QTimer* clock_ = nullptr;
    QSocketNotifier* indexFiles_ = nullptr;
};

}  // namespace varnel
