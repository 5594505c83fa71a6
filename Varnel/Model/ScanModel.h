#pragma once
// The model of one scan window: it runs every scan of its target, shows the
// finished result, opens the target's saved scan and rescans it, the whole
// target or one folder in place. The window's views read it; all its
// operations and field changes run on the main thread (ScanModel.cpp:
// scanning; ScanModelShow.cpp: showing; ScanModelOpen.cpp: opening,
// rescanning and closing; ScanModelAdministrator.cpp: scans through the
// privileged helper and what to do when it cannot make them;
// and DeleteModel, a model of its own: deleting, the undo of a move to the
// Trash).
//
// Background work (a scan's run, opens, rescans, kind totals, journal
// writes) runs on a thread pool. Each task holds what it reads (the index,
// the live tree, the scan job) by shared_ptr, never this model, and hands
// its result back through a queued call on the model's mailbox; a result is
// applied only while its serial is current. A model deleted meanwhile gets
// nothing. A scan's task and a delete are the exceptions that must reach
// their model: a window that goes away calls `release()`, which keeps the
// model until its scan or delete has ended.
//
// Writers of one saved scan never overlap: while a folder rescan runs,
// scans, other rescans, deletes and undo are refused and changes from other
// windows wait; while changes are written to the journal, folder rescans
// and deletes are refused; while a delete is planned, shown for
// confirmation or at work, folder rescans are refused (they renumber the
// nodes it names), and while it works changes from other windows wait.
// Across processes the store's lock per scan id keeps them apart.
//
// When the saved-scans folder cannot take a scan (its disk full, over quota,
// read-only), the scan is made in memory all the same and shown unsaved
// with a message that says why (ScanStore::keepingUnsaved); its deletes and
// their undo work on that copy for as long as the window lives.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "Varnel/Helper/HelperEnvironment.h"
#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Model/ScanStore.h"
#include "Varnel/Model/ScanWindowKey.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Volume/VolumeSpace.h"

class QTimer;

namespace varnel {

class AppModel;
class FindModel;
class MapMeasurements;
class MapState;
class PoolExecutor;

// An error as a window says it after a colon, from a caught exception: in
// words for people, without the names of the program's files or of the
// system's errors. Its technical line goes to the log (stderr).
QString errorText(const std::exception_ptr& error);

struct RunningScan {
    std::string title;
    int64_t used = 0;  // bytes of the target's volume, as the request gave them
    std::chrono::system_clock::time_point started;
    std::shared_ptr<ScanControl> scanner;
    bool asAdministrator = false;
    bool operator==(const RunningScan&) const = default;
};

// How a finished scan went. Durations are spans of the continuous clock.
struct ScanMeasurements {
    std::chrono::nanoseconds elapsed{0};          // begin to the run's return
    int64_t peakFootprint = 0;                    // bytes, the process's peak resident set; 0 when unreadable
    std::chrono::nanoseconds longestMainWait{0};  // the longest poll lateness, or handOff when longer
    std::chrono::nanoseconds firstSecondWait{0};  // the longest poll lateness in the first second
    std::chrono::nanoseconds handOff{0};          // main-thread time to show the result
    std::chrono::nanoseconds longestAt{0};        // since polling began, when the longest lateness came
};

struct KindBytes {
    Kind kind = Kind::other;
    int64_t bytes = 0;
    bool operator==(const KindBytes&) const = default;
};
// Largest first; equal bytes in kind order.
using KindList = std::vector<KindBytes>;

// A whole-target rescan of a scan made as administrator, waiting for the
// user to decide what to do about the helper that cannot make it.
struct AdministratorRescan {
    SavedScan saved;
    std::string title;  // for the scan and its password prompt
    int64_t used = 0;   // bytes, passed on to the scan
    bool operator==(const AdministratorRescan&) const = default;
};

struct OpenScan {
    SavedScan saved;
    std::shared_ptr<ScanIndex> index;
    std::optional<ScanMeasurements> measured;
    KindList kinds;  // empty until computed
    std::optional<VolumeSpace> space;
};

class ScanModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<ScanStore> store;  // nothing when the app model has no store
        const ScanClock* clock = nullptr;  // the system clock when null
        std::string home;                  // the user's home folder; $HOME when empty
        // How administrator scans reach the helper, asked for on a worker
        // when a scan starts; the installed helper's when empty.
        std::function<HelperEnvironment()> helperEnvironment;
        // The user the scans run as; the process's real user (getuid) when
        // absent. Its own folders need no administrator.
        std::optional<uint32_t> user = std::nullopt;
    };
    // The app model's store, the system clock and $HOME.
    ScanModel(AppModel& app, ScanWindowKey key, QObject* parent = nullptr);
    ScanModel(AppModel& app, ScanWindowKey key, Services services, QObject* parent = nullptr);
    ~ScanModel() override;

    const ScanWindowKey& key() const { return key_; }
    AppModel& app() const { return app_; }
    MapState& map() const { return *map_; }
    // The window's measurement lines: when a scan or an open was asked for,
    // and what the map and the outline measured since.
    MapMeasurements& measurements() const { return *measurements_; }
    FindModel& find() const { return *find_; }
    // The user the scans run as (Services::user).
    uint32_t user() const;
    // The window's deletes.
    DeleteModel& deletes() const { return *deletes_; }

    // Observed state.
    const std::optional<RunningScan>& running() const { return running_; }
    const std::optional<ScanProgress>& progress() const { return progress_; }
    const std::optional<OpenScan>& open() const { return open_; }
    const std::optional<SavedScan>& opening() const { return opening_; }
    bool rescanning() const { return rescanning_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<int64_t>& unreadableAtScan() const { return unreadableAtScan_; }
    bool isReadOnly() const { return isReadOnly_; }
    // An administrator scan was asked for and its start (the password
    // dialog, the helper's answer) has not come back yet.
    bool startingAdministratorScan() const { return startingAdministratorScan_; }
    // While set, the window asks what to do about the helper; the question
    // clears it when it closes, whatever was chosen.
    const std::optional<AdministratorRescan>& askingHelper() const { return askingHelper_; }
    void setAskingHelper(std::optional<AdministratorRescan> rescan);
    // Plain storage: what the running open applies once it succeeds.
    const std::vector<std::string>& folderToReopen() const { return folderToReopen_; }
    const std::vector<PathChange>& changesWhileOpening() const { return changesWhileOpening_; }
    // Whether the scan view shows its side columns; the toolbar flips them.
    bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool shown);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool shown);

    // Starts what the intent asks for; nothing while a scan or a folder rescan runs.
    void perform(const ScanIntent& intent);
    std::string targetTitle() const;
    void scan(const std::string& root, const std::string& title, int64_t used);
    // Asks the running scan to stop; the first press is the one measured.
    void stop();
    bool lacksAccessGranted() const;

    // Makes the pair the window's open scan.
    void show(const SavedScan& saved, std::shared_ptr<ScanIndex> index, bool keepUndo);
    // Bytes per kind below `node` by ScanIndex::kindTotals, the one rule for
    // every folder and the root, handed to `done` on the main thread (at once
    // without an open scan, and for the root once its totals are in).
    void kinds(uint32_t node, std::function<void(KindList)> done);

    void open(const SavedScan& saved, bool keepingMessage);
    void reopen(const std::vector<std::string>& folder);
    void close();
    // When another program cut the open scan's index file short, what is
    // mapped of it no longer is the scan: the scan is closed (the window
    // stays, and may scan again) with `changedOnDiskMessage`. True when it
    // was. One fstat while nothing has noticed it yet.
    bool closeIfChangedOnDisk();
    static const QString changedOnDiskMessage;
    // Shown whenever the scan's journal had changes that could not be read
    // and were set aside (the scan shows it without them).
    static const QString changesLostMessage;
    // When another process wrote the open scan since it was shown (its
    // journal or index file changed: a delete made with the command-line
    // tools, a rescan), the scan is opened again, with what that process
    // recorded, in place of the one shown. Asked when the window comes
    // forward; nothing while this model itself works on the scan. Two stats.
    void followSavedScan();
    // Why a scan or rescan of the whole target is refused now (a delete at
    // work journals into the scan a rescan would replace); absent when it
    // may start.
    std::optional<QString> rescanRefusal() const;
    static const QString deleteAtWorkMessage;
    // Rescans the whole target.
    void rescan(const SavedScan& saved, const std::string& title, int64_t used);
    bool canRescanFolders() const;
    std::optional<uint32_t> folderToRescan() const;
    void rescan(uint32_t folder);
    // Whether a delete may start now: an open, writable scan, and no scan,
    // folder rescan or journal write under way.
    bool canDelete() const;
    // The Trash that Empty Trash empties for this scan.
    std::string trashFolder() const { return deletes_->trashFolder(); }
    // Applies changes other windows made on disk to the open scan.
    void applyExternal(const std::vector<PathChange>& changes);

    // The window is gone: deletes the model now, or once its scan or delete has ended.
    void release();

    static QString stoppedMessage(std::optional<std::chrono::nanoseconds> sinceStop);
    // What the window says of a scan kept in memory because the saved-scans
    // folder refused `because` (an errno): a new scan, or a saved scan
    // copied because its folder cannot take its changes.
    static QString unsavedMessage(int because, bool savedScan);

    // Administrator scans (ScanModelAdministrator.cpp). Starts a scan that
    // the helper walks as root, after the helper's state has been read
    // afresh and the administrator has given the password; one window at a
    // time (AppModel::administratorScan).
    void scanAsAdministrator(const std::string& root, const std::string& title, int64_t used);
    // Why the helper cannot rescan a scan made as administrator.
    QString helperProblem() const;
    // Tries to make the helper usable; starts the scan at once when a
    // registration makes it ready.
    void fixHelper(const AdministratorRescan& rescan);
    // Rescans as the user instead, on the next turn of the event loop.
    void rescanWithoutAdministrator(const AdministratorRescan& rescan);

Q_SIGNALS:
    void runningChanged();
    void progressChanged();
    void openChanged();
    void openingChanged();
    void rescanningChanged();
    void messageChanged();
    void unreadableAtScanChanged();
    void readOnlyChanged();
    void startingAdministratorScanChanged();
    void askingHelperChanged();
    void showSidebarChanged();
    void showInspectorChanged();

private:
    using Outcome = std::function<PreparedScan::Result()>;

    void begin(const std::string& title, int64_t used, std::shared_ptr<ScanJob> job, std::shared_ptr<LiveTree> live,
               bool asAdministrator);
    void pollTick();
    void stopPolling();
    void scanSucceeded(PreparedScan::Result result, std::chrono::nanoseconds start);
    // `refused`: the errno of a saved-scans folder that would not take the
    // scan's files (SavedScanStore::refusalIn), 0 for any other failure.
    void scanFailed(const QString& error, bool cancelled, int refused = 0);
    std::shared_ptr<LiveTree> liveTree(const std::string& root, const std::string& title, int64_t used) const;
    FullDiskAccess decideAccess() const;
    std::string rootTitle(const SavedScan& saved) const;

    void showSavedFirst();
    void showSavedAgain();
    void dropOpening();

public:
    // The door of the window's deletes (DeleteModel): besides open(), key(),
    // app(), map() and find(), a delete reaches the scan only through what follows.
    // Main thread only, like the rest of the model.
    //
    // The home folder, store and helper environment a delete plans and acts
    // with. The store and the environment may be used on a worker.
    const Services& services() const { return services_; }
    // The scan shown is about to be replaced: a scan, a folder rescan or a
    // journal write is under way.
    bool updating() const { return running_ || rescanning_ || editing_; }
    // close() was called: the window shows no scan again.
    bool closed() const { return closed_; }
    // Shows `message` in the window until another one replaces it.
    void showMessage(QString message) { setMessage(std::move(message)); }
    // Runs `work` on the model's executor and `then` with its result on the
    // main thread, unless the model is gone by then (ScanModelTasks.h).
    // `work` holds what it reads by value or shared_ptr, never the model.
    template <typename Result>
    void background(std::function<Result()> work, std::function<void(Result)> then);
    // Journals `edits` of `index` (the open index of `saved`) and shows the
    // scan reopened with them, then runs `then` (also when the store is
    // missing, the reopen failed or the window closed meanwhile).
    // `recorded` runs on the worker once the edits are in the journal.
    // Edits that cannot be appended (the index was written anew meanwhile,
    // the journal cannot be written) are not kept in a view the disk no
    // longer matches: the scan is read again from its files and the folders
    // holding what the edits and the full paths `touched` name are
    // rescanned; `recorded` then runs on the scan that came out.
    using Recorded = std::function<void(ScanStore&, const SavedScan&, const ScanIndex&)>;
    void reload(const SavedScan& saved, std::shared_ptr<ScanIndex> index, std::vector<IndexEdit> edits, bool keepUndo,
                std::function<void()> then = {}, Recorded recorded = {}, std::vector<std::string> touched = {});
    // Applies the changes from other windows that waited for a folder
    // rescan, a journal write or a delete; nothing while one still runs.
    void applyWaitingChanges();
    // A delete or put-back ended: a released model goes once nothing else runs.
    void deleteEnded();

private:
    void setMessage(std::optional<QString> message);
    void setRunning(std::optional<RunningScan> running);
    void setRescanning(bool rescanning);
    void setStartingAdministratorScan(bool starting);
    // The part of scanAsAdministrator that follows the helper's fresh state.
    void askForAdministrator(const std::string& root, const std::string& title, int64_t used);
    bool heldByAnotherWindow() const;

    AppModel& app_;
    ScanWindowKey key_;
    Services services_;
    const ScanClock& clock_;
    MapState* map_;
    MapMeasurements* measurements_;
    FindModel* find_;
    DeleteModel* deletes_;
    // The model's background work; goes first when the model goes, so no
    // result lands in a model being taken apart.
    std::unique_ptr<PoolExecutor> executor_;

    std::optional<RunningScan> running_;
    std::optional<ScanProgress> progress_;
    std::optional<OpenScan> open_;
    std::optional<SavedScan> opening_;
    bool rescanning_ = false;
    std::optional<QString> message_;
    std::optional<int64_t> unreadableAtScan_;
    bool isReadOnly_ = false;
    bool showSidebar_ = true;
    bool showInspector_ = true;
    bool startingAdministratorScan_ = false;
    std::optional<AdministratorRescan> askingHelper_;
    // Set by close(): the start under way, if any, is abandoned (its
    // password dialog contacts no helper, a late scan is stopped).
    std::shared_ptr<std::atomic<bool>> abandonStart_;

    // The last in-process scan asked for, to be made again in memory when
    // the saved-scans folder cannot take it; `unsaved` once it was.
    struct LastScan {
        std::string root, title;
        int64_t used = 0;
        bool unsaved = false;
    };
    std::optional<LastScan> lastScan_;

    uint64_t openSerial_ = 0;
    // The scan's files as they were when what is shown was read from them.
    std::optional<SavedScanStore::Stamp> seen_;
    // `followingDeletes`: deletes the journal holds unfinished are followed
    // (at a first open; never while another process may be at work on one).
    void open(const SavedScan& saved, bool keepingMessage, bool followingDeletes);
    uint64_t showSerial_ = 0;  // raised by every show; kind totals of an earlier one are dropped
    // The root's kind totals of the open scan are in open_->kinds; until
    // then, who asked for them waits.
    bool rootKindsReady_ = false;
    std::vector<std::function<void(KindList)>> rootKindsWaiting_;
    std::vector<std::string> folderToReopen_;
    std::vector<PathChange> changesWhileOpening_;
    // Changes that came while a folder rescan or a journal write ran.
    std::vector<PathChange> changesWaiting_;
    bool editing_ = false;  // edits from other windows are being journaled and the scan reopened
    bool closed_ = false;
    bool released_ = false;

    QTimer* poll_;
    std::chrono::nanoseconds pollStart_{0}, lastTick_{0};
    std::chrono::nanoseconds longestMainWait_{0}, firstSecondWait_{0}, longestAt_{0};
    std::optional<std::chrono::nanoseconds> stopPressed_;
};

}  // namespace varnel
