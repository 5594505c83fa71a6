// Scans that the privileged helper walks as root, and what the window does
// when a scan made that way is to be rescanned and the helper cannot.
//
// One window at a time scans as administrator: AppModel::administratorScan
// holds its key from just before the password dialog until the start fails,
// the scan ends or the window goes. The start (the dialog, the helper's
// answer) blocks a pool thread; the helper's state is read on a thread of
// the helper object's own. Everything else here runs on the main thread.

#include <QPointer>
#include <QTimer>

#include "Varnel/Helper/AdministratorScan.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Platform/Observable.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"

namespace varnel {
namespace {

const QString anotherWindow =
    QStringLiteral("Another window is scanning as administrator. Scan this one when it ends.");

// A started administrator scan on its way to its window. Dropped unclaimed
// (the window closed or went away meanwhile), it is stopped and ended on a
// pool thread without building its index: the helper is freed, the polling
// thread ends, the scratch folder goes, the saved scan of the place stays
// as it was, and the GUI thread never waits for the helper.
class UnclaimedScan {
public:
    explicit UnclaimedScan(std::unique_ptr<AdministratorScan> scan) : scan_(std::move(scan)) {}
    ~UnclaimedScan() {
        if (!scan_) return;
        std::shared_ptr<AdministratorScan> scan = std::move(scan_);
        PoolExecutor::runDetached(scanPool(), [scan] { scan->abandon(); });
    }
    UnclaimedScan(const UnclaimedScan&) = delete;
    UnclaimedScan& operator=(const UnclaimedScan&) = delete;

    std::unique_ptr<AdministratorScan> claim() { return std::move(scan_); }

private:
    std::unique_ptr<AdministratorScan> scan_;
};

// How a start came back: a running scan, or the failure's sentence.
struct AdministratorStart {
    std::shared_ptr<UnclaimedScan> scan;
    std::string failure;
};

// The helper's scan as the window's running scan: progress and Stop go to
// the helper; the run waits for its result, builds the index here and
// records it as made by an administrator.
class AdministratorJob final : public ScanJob {
public:
    AdministratorJob(std::shared_ptr<ScanStore> store, SavedScanStore::AdministratorScanPlan plan,
                     FullDiskAccess access, std::unique_ptr<AdministratorScan> scan)
        : store_(std::move(store)), plan_(std::move(plan)), access_(access), scan_(std::move(scan)) {}

    ScanProgress progress() const override { return scan_->progress(); }
    void cancel() override { scan_->cancel(); }
    PreparedScan::Result run() override {
        bool finishing = false;
        try {
            return store_->recordAdministratorScan(plan_, access_, [&] {
                finishing = true;
                return scan_->finish();
            });
        } catch (...) {
            // The store refused before the result was awaited (another writer
            // holds the scan): the walk is stopped and ended all the same.
            if (!finishing) scan_->abandon();
            throw;
        }
    }

private:
    std::shared_ptr<ScanStore> store_;
    const SavedScanStore::AdministratorScanPlan plan_;
    const FullDiskAccess access_;
    std::unique_ptr<AdministratorScan> scan_;
};

}  // namespace

void ScanModel::setStartingAdministratorScan(bool starting) {
    if (assignChanged(startingAdministratorScan_, starting)) Q_EMIT startingAdministratorScanChanged();
}

void ScanModel::setAskingHelper(std::optional<AdministratorRescan> rescan) {
    if (assignChanged(askingHelper_, std::move(rescan))) Q_EMIT askingHelperChanged();
}

bool ScanModel::heldByAnotherWindow() const {
    const auto& holder = app_.administratorScan();
    return holder && !(*holder == key_);
}

void ScanModel::scanAsAdministrator(const std::string& root, const std::string& title, int64_t used) {
    if (!services_.store || running_ || rescanning_ || startingAdministratorScan_ || closed_) return;
    if (auto refusal = rescanRefusal()) return setMessage(std::move(refusal));
    app_.setAccess(decideAccess());
    if (heldByAnotherWindow()) {
        setMessage(anotherWindow);
        return;
    }
    QPointer<ScanModel> self(this);
    app_.helper().refresh([self, root, title, used] {
        if (self) self->askForAdministrator(root, title, used);
    });
}

void ScanModel::askForAdministrator(const std::string& root, const std::string& title, int64_t used) {
    // The request waited for the helper's state: what happened meanwhile
    // counts (a scan or another request of this window, another window's
    // administrator scan, the window closing).
    if (closed_ || running_ || rescanning_ || startingAdministratorScan_) return;
    if (heldByAnotherWindow()) {
        setMessage(anotherWindow);
        return;
    }
    const PrivilegedHelper& helper = app_.helper();
    if (!helper.isReady()) {
        setMessage(helper.explanation());
        return;
    }
    app_.setAdministratorScan(key_);
    setMessage(std::nullopt);
    const auto release = [this] {
        if (app_.administratorScan() == key_) app_.setAdministratorScan(std::nullopt);
    };
    SavedScanStore::AdministratorScanPlan plan;
    try {
        plan = services_.store->prepareAdministratorScan(root, app_.access(), services_.home);
    } catch (...) {
        release();
        setMessage(QStringLiteral("The scan failed: ") + errorText(std::current_exception()));
        return;
    }
    const FullDiskAccess access = app_.access();
    setStartingAdministratorScan(true);
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    abandonStart_ = abandon;
    const std::string prompt =
        "Varnel wants to scan " + title + " as an administrator, which shows every user's files.";
    background<AdministratorStart>(
        [environment = services_.helperEnvironment, request = plan.request, indexFile = plan.indexFile, prompt,
         abandon] {
            AdministratorScan::Started started = AdministratorScan::start(
                request, indexFile, prompt, environment ? environment() : HelperEnvironment::installed(), abandon);
            AdministratorStart outcome;
            if (auto* failure = std::get_if<DeleteFailure>(&started)) outcome.failure = failure->reason;
            else outcome.scan = std::make_shared<UnclaimedScan>(std::move(std::get<0>(started)));
            return outcome;
        },
        [this, root, title, used, plan, access, release](AdministratorStart outcome) {
            if (closed_) {
                // The window went away while the dialog was up. A scan that
                // started all the same is dropped unclaimed, so it is stopped
                // and finished off this thread; only the key is let go.
                release();
                return;
            }
            setStartingAdministratorScan(false);
            if (!outcome.scan) {
                setMessage(QString::fromStdString(outcome.failure));
                release();
                return;
            }
            auto job = std::make_shared<AdministratorJob>(services_.store, plan, access, outcome.scan->claim());
            begin(title, used, std::move(job), liveTree(root, title, used), true);
        });
}

QString ScanModel::helperProblem() const {
    const QString needs = QStringLiteral("Rescanning it the same way needs the privileged helper");
    const HelperState& state = app_.helper().state();
    switch (state.which) {
    case HelperState::Case::notInstalledSystemWide:
        return needs + QStringLiteral(", which only works when Varnel is installed system-wide, owned by root.");
    case HelperState::Case::notRegistered:
        return needs + QStringLiteral(", which is not set up in this copy of Varnel.");
    case HelperState::Case::needsApproval:
        return needs + QStringLiteral(", which is set up but waits for you to turn it on with the administrator "
                                      "password.");
    case HelperState::Case::ready:
        return needs + QStringLiteral(", which is registered but does not start. This happens after installing "
                                      "another build of Varnel.");
    case HelperState::Case::unavailable: return needs + QStringLiteral(". ") + state.text;
    }
    return needs + QStringLiteral(".");
}

void ScanModel::fixHelper(const AdministratorRescan& rescan) {
    PrivilegedHelper& helper = app_.helper();
    const QString turnOn =
        QStringLiteral("Turn the helper on in Settings (File › Settings…), under Privileged helper, then rescan.");
    switch (helper.state().which) {
    case HelperState::Case::notInstalledSystemWide:
    case HelperState::Case::unavailable: return;
    case HelperState::Case::notRegistered: {
        QPointer<ScanModel> self(this);
        helper.registerHelper([self, rescan, turnOn] {
            if (!self) return;
            if (self->app_.helper().isReady())
                self->scanAsAdministrator(rescan.saved.rootPath, rescan.title, rescan.used);
            else
                self->setMessage(turnOn);
        });
        return;
    }
    case HelperState::Case::needsApproval:
        // No settings pane to send the user to: systemd turns the units on
        // once the administrator password is given.
        helper.approve();
        setMessage(QStringLiteral("Give the administrator password to turn the helper on, then rescan."));
        return;
    case HelperState::Case::ready:
        helper.setUpAgain();
        setMessage(QStringLiteral("Varnel is setting up the helper again. Rescan once Settings shows it ready."));
        return;
    }
}

void ScanModel::rescanWithoutAdministrator(const AdministratorRescan& rescan) {
    // After the question's button has returned.
    QTimer::singleShot(0, this, [this, rescan] { scan(rescan.saved.rootPath, rescan.title, rescan.used); });
}

}  // namespace varnel
