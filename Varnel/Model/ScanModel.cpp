#include "Varnel/Model/ScanModel.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "Varnel/Design/Formats.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/Observable.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/HeapPolicy.h"

namespace varnel {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::nanoseconds pollInterval = 100ms;

// Peak resident set of the process, in bytes; 0 when it cannot be read.
int64_t peakFootprint() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return int64_t(usage.ru_maxrss) * 1024;  // kibibytes
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace

QThreadPool& scanPool() {
    static QThreadPool* pool = PoolExecutor::lastingPool(std::max(8, QThread::idealThreadCount()));
    return *pool;
}

Q_LOGGING_CATEGORY(scanLog, "varnel.scan")

namespace {

// Why a file could not be read, in words for people.
QString whyNotRead(int code) {
    switch (code) {
    case EACCES:
    case EPERM: return QStringLiteral("your account may not read it");
    case ENOENT: return QStringLiteral("it is not there any more");
    case ENOTDIR: return QStringLiteral("a folder on its way is not there any more");
    case ESTALE: return QStringLiteral("it went away on its network share");
    case EIO: return QStringLiteral("the disk could not read it");
    case ELOOP: return QStringLiteral("its links go round in a circle");
    case ENAMETOOLONG: return QStringLiteral("its path is too long");
    case ENOMEM: return QStringLiteral("there is not enough memory");
    case EMFILE:
    case ENFILE: return QStringLiteral("too many files are open");
    default: return QStringLiteral("error %1").arg(code);
    }
}

// Why a file could not be written, in words for people.
QString whyNotWritten(int code) {
    switch (code) {
    case ENOSPC: return QStringLiteral("the disk is full");
    case EDQUOT: return QStringLiteral("your disk quota is used up");
    case EROFS: return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("your account may not write there");
    case EIO: return QStringLiteral("the disk could not write it");
    case EBUSY: return QStringLiteral("it is in use");
    case EISDIR: return QStringLiteral("a folder is in the way");
    default: return whyNotRead(code);
    }
}

QString quotedPath(const std::string& path) { return QStringLiteral("“%1”").arg(Formats::display(path)); }

// The technical line of an error, for the log.
QString technical(const std::exception& error) {
    QString text = Formats::errorText(error);
    int code = 0;
    if (const auto* scan = dynamic_cast<const ScanError*>(&error)) code = scan->code();
    if (const auto* index = dynamic_cast<const IndexError*>(&error)) code = index->code();
    if (code != 0) text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(code)));
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        text = QString::fromLocal8Bit(system->what());
    return text;
}

}  // namespace

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        // The technical line goes to the log; the window gets words.
        qCWarning(scanLog).noquote() << technical(caught);
        if (const auto* scan = dynamic_cast<const ScanError*>(&caught)) {
            switch (scan->which()) {
            case ScanError::Case::unreadableRoot:
                return quotedPath(scan->path()) + QStringLiteral(" could not be read: ") + whyNotRead(scan->code());
            case ScanError::Case::notAFolder: return quotedPath(scan->path()) + QStringLiteral(" is not a folder");
            case ScanError::Case::indexNotWritten:
                return QStringLiteral("its files could not be written: ") + whyNotWritten(scan->code());
            case ScanError::Case::networkVolume:
                return quotedPath(scan->path()) + QStringLiteral(" is on a network volume");
            case ScanError::Case::cancelled: return QStringLiteral("it was stopped");
            }
        }
        if (const auto* index = dynamic_cast<const IndexError*>(&caught)) {
            switch (index->which()) {
            case IndexError::Case::write:
                return QStringLiteral("the saved scan could not be written: ") + whyNotWritten(index->code());
            case IndexError::Case::open:
                return QStringLiteral("the saved scan could not be read: ") + whyNotRead(index->code());
            case IndexError::Case::damaged: return QStringLiteral("the saved scan is damaged");
            case IndexError::Case::outdated:
                return QStringLiteral("the saved scan was made by an older version of Varnel");
            }
        }
        if (const auto* system = dynamic_cast<const std::system_error*>(&caught)) {
            // What it was doing, without the system's own text; a path (a
            // scratch file's, say) is no word for people.
            std::string what = system->what();
            const std::string suffix = ": " + system->code().message();
            if (what.size() >= suffix.size() && what.compare(what.size() - suffix.size(), suffix.size(), suffix) == 0)
                what.resize(what.size() - suffix.size());
            if (what == system->code().message() || (!what.empty() && what[0] == '/')) what.clear();
            const int code = system->code().value();
            if (what.empty()) return whyNotWritten(code);
            if (code == EBUSY) return QString::fromUtf8(what);
            return QString::fromUtf8(what) + QStringLiteral(": ") + whyNotWritten(code);
        }
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The find model reads the home folder the scan model was given, if any.
static FindModel::Services findServices(const std::string& home, std::optional<uint32_t> user) {
    FindModel::Services services;
    if (!home.empty()) services.home = [home] { return home; };
    services.user = user;
    return services;
}

ScanModel::ScanModel(AppModel& app, ScanWindowKey key, QObject* parent)
    : ScanModel(app, std::move(key), Services{}, parent) {}

ScanModel::ScanModel(AppModel& app, ScanWindowKey key, Services services, QObject* parent)
    : QObject(parent), app_(app), key_(std::move(key)), services_(std::move(services)),
      clock_(services_.clock ? *services_.clock : ScanClock::system()), map_(new MapState(this)), measurements_(new MapMeasurements(this)),
      find_(new FindModel(*map_, findServices(services_.home, services_.user), this)), deletes_(new DeleteModel(*this)), executor_(std::make_unique<PoolExecutor>(nullptr, &scanPool())),
      poll_(new QTimer(this)) {
    // Scans the saved-scans folder cannot take are kept in memory.
    if (!services_.store)
        services_.store = ScanStore::keepingUnsaved(app_.store() ? ScanStore::on(*app_.store()) : nullptr);
    if (services_.home.empty()) services_.home = homeFolder();
    poll_->setSingleShot(true);
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval));
    connect(poll_, &QTimer::timeout, this, &ScanModel::pollTick);
    // Quick wins that need an administrator are out of reach while the
    // helper cannot act for one.
    PrivilegedHelper& helper = app_.helper();
    find_->setAdministratorReady(helper.isReady());
    connect(&helper, &PrivilegedHelper::stateChanged, this, [this] { find_->setAdministratorReady(app_.helper().isReady()); });
}

ScanModel::~ScanModel() {
    executor_.reset();
    if (abandonStart_) *abandonStart_ = true;
    if (running_) running_->scanner->cancel();
    // Once the model and its views are gone (the next pass of the event
    // loop), the memory the open scan took is given back to the system:
    // glibc keeps freed memory in its arenas otherwise, and the process would
    // stay at its largest scan's size window after window.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { HeapPolicy::windowGone(); }, Qt::QueuedConnection);
}

uint32_t ScanModel::user() const { return services_.user.value_or(uint32_t(::getuid())); }

void ScanModel::release() {
    released_ = true;
    // A delete at work still journals its edits and tells the other windows.
    if (!running_ && !deletes_->working()) deleteLater();
}

void ScanModel::deleteEnded() {
    if (released_ && !running_) deleteLater();
}

void ScanModel::setMessage(std::optional<QString> message) {
    if (assignChanged(message_, std::move(message))) Q_EMIT messageChanged();
}

void ScanModel::setRunning(std::optional<RunningScan> running) {
    // A scan that ends may still be giving back the blocks of its scratch
    // files, and its scanner waits for that when it goes: held here last,
    // it goes on a pool thread rather than this one.
    std::shared_ptr<ScanControl> ending;
    if (running_ && (!running || running->scanner != running_->scanner)) ending = running_->scanner;
    if (assignChanged(running_, std::move(running))) Q_EMIT runningChanged();
    if (ending && ending.use_count() == 1)
        PoolExecutor::runDetached(scanPool(), [ending = std::move(ending)]() mutable { ending.reset(); });
}

void ScanModel::setRescanning(bool rescanning) {
    if (assignChanged(rescanning_, rescanning)) Q_EMIT rescanningChanged();
}

FullDiskAccess ScanModel::decideAccess() const { return app_.probeAccess(); }

void ScanModel::perform(const ScanIntent& intent) {
    // A folder rescan writes the saved scan that a new scan would write too.
    if (running_ || rescanning_) return;
    switch (intent.which) {
    case ScanIntent::Case::scan:
        scan(key_.rootPath, intent.title, intent.used);
        showSavedFirst();
        break;
    case ScanIntent::Case::scanAsAdministrator:
        // The scan begins only once the password is given: meanwhile the
        // window shows the target's saved scan.
        scanAsAdministrator(key_.rootPath, intent.title, intent.used);
        showSavedFirst();
        break;
    case ScanIntent::Case::open:
        if (auto saved = app_.saved(key_)) open(*saved, false);
        break;
    }
}

std::string ScanModel::rootTitle(const SavedScan& saved) const {
    if (saved.rootPath == Firmlinks::dataVolume) return app_.startupName();
    return Paths::lastComponent(saved.displayPath);
}

std::string ScanModel::targetTitle() const {
    if (auto saved = app_.saved(key_)) return rootTitle(*saved);
    if (key_.rootPath == Firmlinks::dataVolume) return app_.startupName();
    return Paths::lastComponent(key_.rootPath);
}

std::shared_ptr<LiveTree> ScanModel::liveTree(const std::string& root, const std::string& title, int64_t used) const {
    // No bytes of other volumes share the disk: a Linux file system is its
    // own container.
    return std::make_shared<LiveTree>(title, Firmlinks::current().displayPath(root), used, 0);
}

const QString ScanModel::deleteAtWorkMessage =
    QStringLiteral("Varnel can't rescan while a delete is at work. Rescan when it has finished.");

std::optional<QString> ScanModel::rescanRefusal() const {
    if (deletes_->working()) return deleteAtWorkMessage;
    return std::nullopt;
}

void ScanModel::scan(const std::string& root, const std::string& title, int64_t used) {
    if (!services_.store || running_ || rescanning_) return;
    if (auto refusal = rescanRefusal()) return setMessage(std::move(refusal));
    app_.setAccess(decideAccess());
    setMessage(std::nullopt);
    lastScan_ = LastScan{root, title, used, false};
    std::shared_ptr<LiveTree> live = liveTree(root, title, used);
    std::shared_ptr<ScanJob> job;
    try {
        job = services_.store->prepare(root, app_.access(), services_.home, live);
    } catch (...) {
        setMessage(QStringLiteral("The scan failed: ") + errorText(std::current_exception()));
        return;
    }
    begin(title, used, std::move(job), std::move(live), false);
}

void ScanModel::begin(const std::string& title, int64_t used, std::shared_ptr<ScanJob> job,
                      std::shared_ptr<LiveTree> live, bool asAdministrator) {
    measurements_->request(clock_.mediaSeconds());
    const std::chrono::nanoseconds start = clock_.continuous();
    setRunning(RunningScan{title, used, std::chrono::system_clock::now(), job, asAdministrator});
    if (progress_) {
        progress_.reset();
        Q_EMIT progressChanged();
    }
    dropOpening();
    if (open_) {
        open_.reset();
        Q_EMIT openChanged();
    }
    find_->reset();
    map_->showLive(live);
    longestMainWait_ = firstSecondWait_ = longestAt_ = 0ns;
    stopPressed_.reset();

    // The poll: a first read now, then one every 100 ms, each measuring how
    // late it came.
    pollStart_ = lastTick_ = clock_.continuous();
    if (assignChanged(progress_, std::optional<ScanProgress>(job->progress()))) Q_EMIT progressChanged();
    poll_->start();

    // The run, on a worker. It holds the job (and through it the live tree);
    // its outcome reaches this model through the executor: a released model
    // waits for it, a deleted one cancelled it and drops it.
    executor_->start([this, job, live, start]() -> Executor::Continuation {
        auto result = std::make_shared<std::optional<PreparedScan::Result>>();
        std::exception_ptr error;
        bool cancelled = false;
        try {
            *result = job->run();
        } catch (const ScanError& scan) {
            cancelled = scan.which() == ScanError::Case::cancelled;
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        const int refused = error ? SavedScanStore::refusalIn(error) : 0;
        return [this, result, error, cancelled, refused, start] {
            if (*result) scanSucceeded(std::move(**result), start);
            else scanFailed(errorText(error), cancelled, refused);
        };
    });
}

void ScanModel::pollTick() {
    const std::chrono::nanoseconds tick = clock_.continuous();
    const std::chrono::nanoseconds lateness = (tick - lastTick_) - pollInterval;
    if (longestMainWait_ < lateness) longestAt_ = tick - pollStart_;
    longestMainWait_ = std::max(longestMainWait_, lateness);
    if (tick - pollStart_ < 1s) firstSecondWait_ = longestMainWait_;
    lastTick_ = tick;
    if (!running_) return;
    if (assignChanged(progress_, std::optional<ScanProgress>(running_->scanner->progress()))) Q_EMIT progressChanged();
    poll_->start();
}

void ScanModel::stopPolling() { poll_->stop(); }

void ScanModel::scanSucceeded(PreparedScan::Result result, std::chrono::nanoseconds start) {
    stopPolling();
    const std::chrono::nanoseconds elapsed = clock_.continuous() - start;
    const int64_t peak = peakFootprint();
    const std::chrono::nanoseconds handOffStart = clock_.continuous();
    find_->opensOnQuickWins = true;
    const ScanSummary& summary = result.saved.summary;
    const int64_t unreadable = summary.needsFullDiskAccess >= 1 ? summary.unaccountedBytes : 0;
    if (assignChanged(unreadableAtScan_, std::optional<int64_t>(unreadable))) Q_EMIT unreadableAtScanChanged();
    // A window that closed meanwhile maps nothing more.
    if (!closed_) show(result.saved, std::move(result.index), false);
    if (const int because = services_.store->unsavedBecause(result.saved.id); because != 0 && !closed_) {
        qCWarning(scanLog).noquote() << "the scan of" << QString::fromStdString(result.saved.rootPath)
                                     << "is kept in memory, unsaved:" << QString::fromLocal8Bit(std::strerror(because));
        setMessage(unsavedMessage(because, false));
    }
    // The scanner and the live tree the window drew while the scan ran go
    // with it, on a pool thread; the last scan under way to go gives the
    // heap back there (the HeapPolicy::ScanUnderWay of its ScanControl).
    setRunning(std::nullopt);
    if (app_.administratorScan() == key_) app_.setAdministratorScan(std::nullopt);
    app_.refresh();
    const std::chrono::nanoseconds handOff = clock_.continuous() - handOffStart;
    if (open_) {
        open_->measured = ScanMeasurements{elapsed,         peak,         std::max(longestMainWait_, handOff),
                                           firstSecondWait_, handOff,      longestAt_};
        Q_EMIT openChanged();
    }
    if (released_) deleteLater();
}

QString ScanModel::stoppedMessage(std::optional<std::chrono::nanoseconds> sinceStop) {
    if (!sinceStop) return QStringLiteral("The scan was stopped.");
    const double seconds = std::chrono::duration<double>(*sinceStop).count();
    return QStringLiteral("The scan stopped %1 s after Stop.").arg(QLocale().toString(seconds, 'f', 2));
}

void ScanModel::scanFailed(const QString& error, bool cancelled, int refused) {
    stopPolling();
    map_->clear();
    // The saved-scans folder would not take the scan's files: the scan is
    // made again, kept in memory, and shown unsaved. Once: a scan in memory
    // that fails for room fails as any other.
    if (refused != 0 && !cancelled && running_ && !running_->asAdministrator && lastScan_ && !lastScan_->unsaved &&
        !closed_ && !released_ && services_.store->prepareUnsaved(refused)) {
        LastScan again = *lastScan_;
        setRunning(std::nullopt);
        scan(again.root, again.title, again.used);
        if (lastScan_) lastScan_->unsaved = true;
        if (running_) return;
    }
    if (cancelled) {
        std::optional<std::chrono::nanoseconds> since;
        if (stopPressed_) since = clock_.continuous() - *stopPressed_;
        setMessage(stoppedMessage(since));
    } else {
        setMessage(QStringLiteral("The scan failed: ") + error);
    }
    setRunning(std::nullopt);
    if (app_.administratorScan() == key_) app_.setAdministratorScan(std::nullopt);
    app_.refresh();
    showSavedAgain();
    if (released_) deleteLater();
}

QString ScanModel::unsavedMessage(int because, bool savedScan) {
    if (savedScan) {
        const QString why = because == EROFS ? QStringLiteral("Your data folder is on a read-only disk")
                                             : QStringLiteral("Varnel may not write to your data folder");
        return why + QStringLiteral(", so this saved scan cannot record changes. What you delete leaves this window "
                                    "until it closes; the saved scan keeps it.");
    }
    switch (because) {
    case ENOSPC:
        return QStringLiteral("Your disk is full, so this scan is not saved. Free some space and rescan to keep it.");
    case EDQUOT:
        return QStringLiteral("Your disk quota is used up, so this scan is not saved. Free some space and rescan to "
                              "keep it.");
    case EROFS: return QStringLiteral("Your data folder is on a read-only disk, so this scan is not saved.");
    case ENOENT: return QStringLiteral("Varnel could not make its folder for saved scans, so this scan is not saved.");
    default: return QStringLiteral("Varnel may not write to your data folder, so this scan is not saved.");
    }
}

void ScanModel::stop() {
    if (!stopPressed_) stopPressed_ = clock_.continuous();
    if (running_) running_->scanner->cancel();
}

bool ScanModel::lacksAccessGranted() const {
    return open_ && !isReadOnly_ && open_->saved.summary.fullDiskAccess != FullDiskAccess::granted &&
           app_.access() == FullDiskAccess::granted;
}

void ScanModel::setShowSidebar(bool shown) {
    if (showSidebar_ == shown) return;
    showSidebar_ = shown;
    Q_EMIT showSidebarChanged();
}

void ScanModel::setShowInspector(bool shown) {
    if (showInspector_ == shown) return;
    showInspector_ = shown;
    Q_EMIT showInspectorChanged();
}

}  // namespace varnel
