#include "Varnel/Helper/PrivilegedHelper.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "VarnelCore/Helper/CodeIdentity.h"

namespace varnel {

HelperEnvironment HelperEnvironment::installed() {
    static SocketConnector connector;
    static PolkitAuthority authority;
    HelperEnvironment environment;
    environment.connector = &connector;
    environment.authority = &authority;
    environment.expectedHash = CodeIdentity::hash(HelperInstallation::installed().helper);
    return environment;
}

PrivilegedHelper::PrivilegedHelper(QObject* parent)
    : PrivilegedHelper(std::make_shared<SystemdUnits>(HelperInstallation::installed()),
                       [] {
                           HelperEnvironment environment = HelperEnvironment::installed();
                           auto link = HelperLink::verified(*environment.connector, environment.expectedHash, {},
                                                            environment.timings);
                           if (link) link->invalidate();
                           return link != nullptr;
                       },
                       parent) {}

PrivilegedHelper::PrivilegedHelper(std::shared_ptr<HelperUnits> units, std::function<bool()> check, QObject* parent)
    : QObject(parent), units_(std::move(units)), check_(std::move(check)) {}

PrivilegedHelper::~PrivilegedHelper() = default;

namespace {

// Finished background work waiting for the GUI thread. The results pass
// through this queue under its own lock, and the GUI thread is only woken by
// a call that carries nothing, so each result is handed over under a lock
// whose order every thread (and the thread sanitizer) sees.
// Never destroyed: a worker may still finish after the program has left
// main.
std::mutex& finishedLock = *new std::mutex;
std::deque<std::function<void()>>& finished = *new std::deque<std::function<void()>>;

// The GUI thread is woken through an eventfd that a notifier of the
// application object watches: the workers run no Qt code, the results pass
// under finishedLock (which the thread sanitizer sees, unlike Qt's own
// locks), and a worker that finishes after the application object is gone
// (a password dialog answered as the program quits) only writes to a
// descriptor nobody reads any more. Made once on the GUI thread, never closed.
int wakeDescriptor = -1;
std::once_flag wakeMade;

void runFinished();

void watchTheWakeUps() {
    wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    auto* notifier = new QSocketNotifier(wakeDescriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeDescriptor, &count, sizeof count);
        runFinished();
    });
}

// A wake-up of the GUI thread that carries no data of its own.
void wakeTheGUIThread() {
    const uint64_t one = 1;
    // Cannot fail short of a counter overflow; the notifier reads it back to 0.
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
}

void runFinished() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard guard(finishedLock);
            if (finished.empty()) return;
            next = std::move(finished.front());
            finished.pop_front();
        }
        next();
    }
}

}  // namespace

template <typename T>
void PrivilegedHelper::background(std::function<T()> work, std::function<void(T)> then) {
    // A thread of its own rather than a pool's: a registration may wait
    // minutes at the password dialog, and nothing else should queue behind it.
    // The result runs on the GUI thread, and only while this object lives.
    std::call_once(wakeMade, watchTheWakeUps);
    QPointer<PrivilegedHelper> self(this);
    std::function<void(T)> apply = [self, then = std::move(then)](T result) {
        if (self) then(std::move(result));
    };
    // The guard is copied and dropped only on the GUI thread: the worker moves
    // its one reference into the queue.
    std::thread([work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = std::make_shared<T>(work());
        {
            std::lock_guard guard(finishedLock);
            finished.push_back(
                [apply = std::move(apply), result]() mutable { apply(std::move(*result)); });
        }
        wakeTheGUIThread();
    }).detach();
}

HelperState PrivilegedHelper::derive(const HelperUnits::Status& status) {
    using Case = HelperState::Case;
    if (!status.untrusted.empty()) return {Case::notInstalledSystemWide, {}};
    if (!status.answered) return HelperState::unavailable("systemd does not answer, so the helper cannot be used.");
    const std::string& file = status.unitFileState;
    if (file.empty()) {
        if (status.unitFilesInstalled) return {Case::notRegistered, {}};
        return HelperState::unavailable("This build of Varnel has no helper in it.");
    }
    if (file == "disabled" || file == "linked" || file == "linked-runtime") return {Case::notRegistered, {}};
    if (file == "masked" || file == "masked-runtime") return {Case::needsApproval, {}};
    if (file == "enabled" || file == "enabled-runtime")
        return {status.socketActiveState == "active" ? Case::ready : Case::needsApproval, {}};
    return HelperState::unavailable("The system reports a helper state Varnel does not know.");
}

void PrivilegedHelper::apply(HelperState state) {
    if (state == state_) return;
    state_ = std::move(state);
    setStarts(std::nullopt);
    Q_EMIT stateChanged();
}

void PrivilegedHelper::setNote(std::optional<QString> note) {
    if (note == note_) return;
    note_ = std::move(note);
    Q_EMIT noteChanged();
}

void PrivilegedHelper::setStarts(std::optional<bool> starts) {
    if (starts == starts_) return;
    starts_ = starts;
    Q_EMIT startsChanged();
}

void PrivilegedHelper::setChecking(bool checking) {
    if (checking == checking_) return;
    checking_ = checking;
    Q_EMIT checkingChanged();
}

void PrivilegedHelper::refresh(std::function<void()> then) {
    ++refreshes_;
    ++refreshing_;
    auto units = units_;
    background<HelperState>([units] { return derive(units->status()); },
                            [this, then = std::move(then)](HelperState state) {
                                --refreshing_;
                                apply(std::move(state));
                                if (then) then();
                            });
}

void PrivilegedHelper::registerThen(std::function<void()> after) {
    if (state_.which == HelperState::Case::notInstalledSystemWide) {
        if (after) after();
        return;
    }
    auto units = units_;
    struct Outcome {
        std::string error;
        HelperUnits::Status status;
    };
    background<Outcome>([units] { return Outcome{units->registerUnits(), units->status()}; },
                        [this, after](Outcome outcome) {
                            const HelperState state = derive(outcome.status);
                            // A registration that leaves the units waiting to be
                            // turned on is no failure: the card offers that step.
                            if (outcome.error.empty() || state.which == HelperState::Case::needsApproval)
                                setNote(std::nullopt);
                            else
                                setNote("The system did not register the helper: " +
                                        QString::fromStdString(outcome.error));
                            apply(state);
                            if (after) after();
                        });
}

void PrivilegedHelper::registerHelper(std::function<void()> then) {
    registerThen([this, then = std::move(then)] {
        Q_EMIT registrationFinished();
        if (then) then();
    });
}

void PrivilegedHelper::unregister() {
    auto units = units_;
    struct Outcome {
        std::string error;
        HelperUnits::Status status;
    };
    background<Outcome>([units] { return Outcome{units->unregisterUnits(), units->status()}; },
                        [this](Outcome outcome) {
                            if (outcome.error.empty())
                                setNote("The helper is removed.");
                            else
                                setNote("The system did not remove the helper: " +
                                        QString::fromStdString(outcome.error));
                            setStarts(std::nullopt);
                            apply(derive(outcome.status));
                            Q_EMIT registrationFinished();
                        });
}

void PrivilegedHelper::setUpAgain() {
    auto units = units_;
    background<int>(
        [units] {
            units->unregisterUnits();
            return 0;
        },
        [this](int) {
            setStarts(std::nullopt);
            registerThen([this] {
                check();
                Q_EMIT registrationFinished();
            });
        });
}

void PrivilegedHelper::approve() {
    auto units = units_;
    struct Outcome {
        std::string error;
        HelperUnits::Status status;
    };
    background<Outcome>([units] { return Outcome{units->approve(), units->status()}; },
                        [this](Outcome outcome) {
                            if (!outcome.error.empty())
                                setNote("The system did not turn the helper on: " +
                                        QString::fromStdString(outcome.error));
                            apply(derive(outcome.status));
                            Q_EMIT registrationFinished();
                        });
}

void PrivilegedHelper::check() {
    if (state_.which != HelperState::Case::ready || checking_) return;
    setChecking(true);
    auto verify = check_;
    background<bool>([verify] { return verify(); },
                     [this](bool starts) {
                         setChecking(false);
                         setStarts(starts);
                     });
}

QString PrivilegedHelper::explanation() const {
    switch (state_.which) {
    case HelperState::Case::notInstalledSystemWide:
        return QStringLiteral("The helper only works when Varnel is installed system-wide, owned by root, and this "
                              "copy is not. An administrator must install Varnel with its helper; then open the "
                              "installed Varnel.");
    case HelperState::Case::notRegistered:
        return "Set up the helper to delete items that belong to another user or the system, and to scan as an "
               "administrator.";
    case HelperState::Case::needsApproval:
        return "Turn the helper on for Varnel: choose Turn On Helper and give the administrator password.";
    case HelperState::Case::ready:
        if (starts_ == false)
            return "The helper is registered but does not start. This happens after installing another build of "
                   "Varnel. Choose Set Up Again.";
        if (checking_) return "Checking that the helper starts…";
        return "Ready. The system asks for an administrator password each time Varnel uses it.";
    case HelperState::Case::unavailable: return state_.text;
    }
    return state_.text;
}

}  // namespace varnel
