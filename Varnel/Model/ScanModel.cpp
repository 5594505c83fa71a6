#include "Varnel/Model/ScanModel.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/Observable.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/HugePages.h"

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

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ScanError& scan) {
        QString text = QString::fromUtf8(scan.what());
        if (!scan.path().empty()) text += QStringLiteral(" (%1)").arg(Formats::display(scan.path()));
        if (scan.code() != 0) text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(scan.code()));
        return text;
    } catch (const IndexError& index) {
        QString text = QString::fromUtf8(index.what());
        if (!index.path().empty()) text += QStringLiteral(" (%1)").arg(Formats::display(index.path()));
        if (!index.reason().empty()) text += QStringLiteral(": ") + QString::fromStdString(index.reason());
        if (index.code() != 0) text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(index.code()));
        return text;
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The find model reads the home folder the scan model was given, if any.
static FindModel::Services findServices(const std::string& home) {
    FindModel::Services services;
    if (!home.empty()) services.home = [home] { return home; };
    return services;
}

ScanModel::ScanModel(AppModel& app, ScanWindowKey key, QObject* parent)
    : ScanModel(app, std::move(key), Services{}, parent) {}

ScanModel::ScanModel(AppModel& app, ScanWindowKey key, Services services, QObject* parent)
    : QObject(parent), app_(app), key_(std::move(key)), services_(std::move(services)),
      clock_(services_.clock ? *services_.clock : ScanClock::system()), map_(new MapState(this)), measurements_(new MapMeasurements(this)),
      find_(new FindModel(*map_, findServices(services_.home), this)), deletes_(new DeleteModel(*this)), executor_(std::make_unique<PoolExecutor>(nullptr, &scanPool())),
      poll_(new QTimer(this)) {
    if (!services_.store && app_.store()) services_.store = ScanStore::on(*app_.store());
    if (services_.home.empty()) services_.home = homeFolder();
    poll_->setSingleShot(true);
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval));
    connect(poll_, &QTimer::timeout, this, &ScanModel::pollTick);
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
        QMetaObject::invokeMethod(application, [] { trimHeap(); }, Qt::QueuedConnection);
}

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
    if (assignChanged(running_, std::move(running))) Q_EMIT runningChanged();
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
        return [this, result, error, cancelled, start] {
            if (*result) scanSucceeded(std::move(**result), start);
            else scanFailed(errorText(error), cancelled);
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

void ScanModel::scanFailed(const QString& error, bool cancelled) {
    stopPolling();
    map_->clear();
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
