#pragma once
// The application's one object that knows whether the privileged helper can
// be used: it reads the helper's systemd units (unit files, enablement, the
// socket's activity), registers and removes them, checks that the helper that
// answers is the installed one, and words the state as one sentence for the
// settings card and the scan and delete paths.
//
// Threads: the object lives on the GUI thread and its members are called
// there. Every systemd call and every helper call runs on a thread of its own,
// through the application's executor, and its result comes back to the GUI
// thread, so the GUI thread never waits on the bus or the helper. The static deleteItems blocks and is never called on
// the GUI thread.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Varnel/Helper/HelperEnvironment.h"
#include "Varnel/Helper/Platform/HelperUnits.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Helper/HelperIdentity.h"

namespace varnel {

class PoolExecutor;

struct HelperState {
    enum class Case { unavailable, notInstalledSystemWide, notRegistered, needsApproval, ready };
    Case which = Case::notRegistered;
    QString text;  // unavailable only: the sentence shown

    static HelperState unavailable(QString text) { return {Case::unavailable, std::move(text)}; }
    bool operator==(const HelperState& other) const {
        return which == other.which && (which != Case::unavailable || text == other.text);
    }
};

class PrivilegedHelper : public QObject {
    Q_OBJECT
public:
    // The installed program's units and helper. The state is read by the
    // first refresh(), which the owner makes at once.
    explicit PrivilegedHelper(QObject* parent = nullptr);
    // `units` answers for systemd; `check` verifies the running helper (it
    // blocks; run on a pool thread).
    PrivilegedHelper(std::shared_ptr<HelperUnits> units, std::function<bool()> check, QObject* parent = nullptr);
    ~PrivilegedHelper() override;

    HelperState state() const { return state_; }
    std::optional<QString> note() const { return note_; }
    bool checking() const { return checking_; }
    std::optional<bool> starts() const { return starts_; }
    // Whether a status read is under way, and how many were asked for.
    bool refreshing() const { return refreshing_ > 0; }
    int refreshes() const { return refreshes_; }
    // Registered, enabled and its socket listening.
    bool isReady() const { return state_.which == HelperState::Case::ready; }

    // Reads the state afresh off the GUI thread; stateChanged follows when it
    // differs. `starts` is cleared when the state changed. `then`, when
    // given, runs on the GUI thread once the new state is in, and only while
    // this object lives.
    void refresh(std::function<void()> then = {});
    // Links the service, enables and starts the socket (systemd asks for the
    // administrator's password through polkit); the outcome lands in `note`,
    // the new state in `state`, and then `then` runs, as for refresh.
    void registerHelper(std::function<void()> then = {});
    void unregister();
    // Remove (errors ignored), register, start check.
    void setUpAgain();
    // Turns the helper on again when its units are masked, failed or stopped.
    void approve();
    void check();
    QString explanation() const;

    // The command that installs Varnel system-wide (the application, the
    // helper with its units, the polkit policy), run in its source folder.
    static constexpr const char* installCommand = "tools/install";

    // The state the units' answer gives.
    static HelperState derive(const HelperUnits::Status& status);

    // Deletes `paths` as root, in order: the helper's record for every path,
    // or one failure for the whole batch. The helper asks for the
    // administrator's password itself, in a dialog it words from the paths.
    // `progress`, when given, follows the helper's count of removed entries.
    // Blocks; never on the GUI thread.
    using DeleteOutcome = std::variant<std::vector<HelperDeleteResult>, DeleteFailure>;
    static DeleteOutcome deleteItems(const std::vector<std::string>& paths, std::atomic<int64_t>* progress,
                                     const HelperEnvironment& environment);
    // The helper's records matched to the paths asked for by path, never by
    // position: one per path, in order. A path without a record failed
    // (noResultSentence, stillThere as lstat finds it); records of paths not
    // asked for are dropped.
    static std::vector<HelperDeleteResult> resultsByPath(const std::vector<std::string>& paths,
                                                         const std::vector<HelperDeleteResult>& results);
    static constexpr const char* noResultSentence = "The helper gave no result for it.";

Q_SIGNALS:
    void stateChanged();
    void noteChanged();
    void checkingChanged();
    void startsChanged();
    // A registration, removal or set-up-again has finished.
    void registrationFinished();

private:
    void apply(HelperState state);
    void setNote(std::optional<QString> note);
    void setStarts(std::optional<bool> starts);
    void setChecking(bool checking);
    void registerThen(std::function<void()> after);

    std::shared_ptr<HelperUnits> units_;
    std::function<bool()> check_;
    PoolExecutor* executor_;  // a child: results that arrive after this object is gone are dropped
    HelperState state_;
    std::optional<QString> note_;
    bool checking_ = false;
    std::optional<bool> starts_;
    int refreshing_ = 0;
    int refreshes_ = 0;
};

}  // namespace varnel
