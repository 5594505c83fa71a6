/*
 * Keeps what the application shows about the helper: its state, a note on the last change, and
 * whether it was found to start. An operation runs its blocking systemd calls in the background,
 * then derives a HelperState from the status read and applies it. The setters emit their signal
 * only when the value changes. The start check is separate from the state: it runs only when the
 * state is ready, and its result is cleared when the state changes.
 */
#include "Varnel/Helper/PrivilegedHelper.h"

#include "Varnel/Platform/Executor.h"
#include "VarnelCore/Helper/CodeIdentity.h"

namespace varnel {

HelperEnvironment HelperEnvironment::installed() {
    // Static, so the pointers in the returned environments stay valid after this call and all
    // environments share the same two objects.
    static SocketConnector connector;
    static PolkitAuthority authority;
    HelperEnvironment environment;
    environment.connector = &connector;
    environment.authority = &authority;
    // Computed anew at each call, so the expected hash follows the helper file as it is at that
    // time.
    environment.expectedHash = CodeIdentity::hash(HelperInstallation::installed().helper);
    return environment;
}

PrivilegedHelper::PrivilegedHelper(QObject* parent)
    : PrivilegedHelper(std::make_shared<SystemdUnits>(HelperInstallation::installed()),
                       [] {
                           // Built inside the check, not at construction, so a later check works
                           // with a newly computed hash and the hashing is done in the background.
                           HelperEnvironment environment = HelperEnvironment::installed();
                           auto link = HelperLink::verified(*environment.connector, environment.expectedHash, {},
                                                            environment.timings);
                           // The connection served only to prove that the helper starts.
                           // Destroying the link does not invalidate it, so that is done here.
                           if (link) link->invalidate();
                           return link != nullptr;
                       },
                       parent) {}

PrivilegedHelper::PrivilegedHelper(std::shared_ptr<HelperUnits> units, std::function<bool()> check, QObject* parent)
    : QObject(parent),
      units_(std::move(units)),
      check_(std::move(check)),
      // A registration may wait minutes at the password dialog, and a status
      // call on a systemd that does not answer: each call has a thread of its
      // own, so that none queues behind another or holds up the map's pool.
      executor_(new PoolExecutor(this, PoolExecutor::ThreadEach{})) {}

PrivilegedHelper::~PrivilegedHelper() = default;

// Maps a status to one case, and the order of the tests matters. An untrusted installation comes
// first because its status was returned before systemd was asked. For example, "enabled" with an
// "active" socket gives ready, "enabled" with "failed" gives needsApproval, and a state not
// listed, such as "static", gives unavailable.
HelperState PrivilegedHelper::derive(const HelperUnits::Status& status) {
    using Case = HelperState::Case;
    if (!status.untrusted.empty()) return {Case::notInstalledSystemWide, {}};
    if (!status.answered) return HelperState::unavailable("systemd does not answer, so the helper cannot be used.");
    const std::string& file = status.unitFileState;
    // systemd does not know the socket unit. With both unit files present it only needs
    // registering; without them there is nothing to register.
    if (file.empty()) {
        if (status.unitFilesInstalled) return {Case::notRegistered, {}};
        return HelperState::unavailable("This build of Varnel has no helper in it.");
    }
    if (file == "disabled" || file == "linked" || file == "linked-runtime") return {Case::notRegistered, {}};
    // A masked unit counts as waiting for approval because approve() is the operation that unmasks
    // it.
    if (file == "masked" || file == "masked-runtime") return {Case::needsApproval, {}};
    if (file == "enabled" || file == "enabled-runtime")
        return {status.socketActiveState == "active" ? Case::ready : Case::needsApproval, {}};
    return HelperState::unavailable("The system reports a helper state Varnel does not know.");
}

void PrivilegedHelper::apply(HelperState state) {
    if (state == state_) return;
    state_ = std::move(state);
    // The start result belonged to the former state. It is cleared before stateChanged goes out,
    // so listeners do not see the new state with the old result.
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
    // The first counter only grows, while the second falls again when the status arrives. It falls
    // before apply, so a listener to stateChanged no longer counts this refresh as running.
    ++refreshes_;
    ++refreshing_;
    // The background work holds its own reference to the units and does not touch this object.
    auto units = units_;
    executor_->background<HelperState>([units] { return derive(units->status()); },
                                       [this, then = std::move(then)](HelperState state) {
                                           --refreshing_;
                                           apply(std::move(state));
                                           if (then) then();
                                       });
}

void PrivilegedHelper::registerThen(std::function<void()> after) {
    // Units that are not root's alone are not registered. The continuation still runs, so a caller
    // waiting for registrationFinished gets it.
    if (state_.which == HelperState::Case::notInstalledSystemWide) {
        if (after) after();
        return;
    }
    auto units = units_;
    struct Outcome {
        std::string error;
        HelperUnits::Status status;
    };
    // Braces evaluate their elements from left to right, so the status is read after the
    // registration. The same holds for the other outcomes built this way.
    executor_->background<Outcome>([units] { return Outcome{units->registerUnits(), units->status()}; },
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
                                       // Runs after apply, because setUpAgain calls check() from
                                       // here and that looks at the new state.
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
    executor_->background<Outcome>([units] { return Outcome{units->unregisterUnits(), units->status()}; },
                                   [this](Outcome outcome) {
                                       if (outcome.error.empty())
                                           setNote("The helper is removed.");
                                       else
                                           setNote("The system did not remove the helper: " +
                                                   QString::fromStdString(outcome.error));
                                       // Cleared explicitly because apply does nothing when the
                                       // state is unchanged, as when the removal failed and the
                                       // helper is still ready.
                                       setStarts(std::nullopt);
                                       apply(derive(outcome.status));
                                       Q_EMIT registrationFinished();
                                   });
}

void PrivilegedHelper::setUpAgain() {
    auto units = units_;
    executor_->background<int>(
        [units] {
            // The error text is dropped: a failed removal does not stop the new registration,
            // whose outcome sets the note.
            units->unregisterUnits();
            return 0;
        },
        [this](int) {
            // A helper that was ready before and is ready afterwards counts as unchanged in apply,
            // which would then keep the old "does not start" result.
            setStarts(std::nullopt);
            registerThen([this] {
                // Does nothing unless the registration left the state ready.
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
    executor_->background<Outcome>([units] { return Outcome{units->approve(), units->status()}; },
                                   [this](Outcome outcome) {
                                       if (!outcome.error.empty())
                                           setNote("The system did not turn the helper on: " +
                                                   QString::fromStdString(outcome.error));
                                       // Applied whether or not the change succeeded, since the
                                       // status read afterwards tells what systemd now holds.
                                       apply(derive(outcome.status));
                                       Q_EMIT registrationFinished();
                                   });
}

void PrivilegedHelper::check() {
    // A call during a running check is dropped, not queued, so at most one check runs at a time.
    if (state_.which != HelperState::Case::ready || checking_) return;
    setChecking(true);
    auto verify = check_;
    executor_->background<bool>([verify] { return verify(); },
                                [this](bool starts) {
                                    // Lowered before the result is set, so a listener to
                                    // startsChanged finds the check finished.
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
        // True only when a check has found that the helper does not start; an empty value is not
        // equal to false. The test comes before checking_, so this text stays during a repeated
        // check until its result arrives.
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
