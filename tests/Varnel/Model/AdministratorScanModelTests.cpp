// A scan window's administrator scans: the helper's state from scripted
// systemd units, the password dialog from a test authority that can hold it
// open, and the helper either scripted in this process or its real service
// in a child process on a socket pair.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Varnel/Helper/AdministratorScan.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "support/Command.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Helper/HelperFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"

namespace varnel::test {
namespace {

using Case = HelperState::Case;

const QString anotherWindow =
    QStringLiteral("Another window is scanning as administrator. Scan this one when it ends.");

// systemd's answers for the helper's units, one row at a time.
struct FakeUnits final : HelperUnits {
    std::mutex lock;
    Status now;
    Status afterRegister;
    std::atomic<int> registers{0}, unregisters{0}, approvals{0};

    static Status row(Case which) {
        Status status;
        status.answered = true;
        status.unitFilesInstalled = true;
        switch (which) {
        case Case::ready: status.unitFileState = "enabled", status.socketActiveState = "active"; break;
        case Case::needsApproval: status.unitFileState = "enabled", status.socketActiveState = "inactive"; break;
        case Case::notRegistered: status.unitFileState = "disabled"; break;
        case Case::notInstalledSystemWide: status.untrusted = "/opt/varnel is writable by its owner"; break;
        case Case::unavailable: status.answered = false; break;
        }
        return status;
    }
    void set(Case which) {
        std::lock_guard guard(lock);
        now = row(which);
    }
    Status status() override {
        std::lock_guard guard(lock);
        return now;
    }
    std::string registerUnits() override {
        std::lock_guard guard(lock);
        ++registers;
        now = afterRegister;
        return {};
    }
    std::string unregisterUnits() override {
        std::lock_guard guard(lock);
        ++unregisters;
        now = row(Case::notRegistered);
        return {};
    }
    std::string approve() override {
        std::lock_guard guard(lock);
        ++approvals;
        return {};
    }
};

// Keeps the text of every password prompt (handed over only when this
// process runs as root, as polkit takes it only from root).
struct PromptAuthority final : TestAuthority {
    std::mutex lock;
    std::vector<std::string> prompts;
    AuthorityReply checkAuthorization(const Subject& subject, const std::string& action, const Details& details,
                                      bool interaction) override {
        if (auto found = details.find("polkit.message"); found != details.end()) {
            std::lock_guard guard(lock);
            prompts.push_back(found->second);
        }
        return TestAuthority::checkAuthorization(subject, action, details, interaction);
    }
};

// The first value `running` took after now.
struct FirstRunning {
    std::optional<RunningScan> seen;
    int changes = 0;
    explicit FirstRunning(ScanModel& model) {
        QObject::connect(&model, &ScanModel::runningChanged, [this, &model] {
            if (!changes++) seen = model.running();
        });
    }
};

// The helper's real service in a child process, forked before this process
// runs threads of its own (the thread sanitizer supports no fork after
// that) and handed out at the first connect. Tells when the helper has
// handed over a scan's final result.
class PreforkedChild final : public Connector {
public:
    PreforkedChild() {
        auto slot = slot_;
        child_ = startHelperChild(
            [slot](Method method, std::vector<Value> values, Connection::Reply reply) {
                Connection::CallHandler handler;
                {
                    std::lock_guard guard(slot->lock);
                    handler = slot->handler;
                }
                if (handler) handler(method, std::move(values), std::move(reply));
                if (method == Method::finish) {
                    std::lock_guard guard(slot->lock);
                    slot->finished = true;
                    slot->changed.notify_all();
                }
            },
            [slot] {
                std::function<void()> invalidation;
                {
                    std::lock_guard guard(slot->lock);
                    invalidation = slot->invalidation;
                }
                if (invalidation) invalidation();
            });
    }
    ~PreforkedChild() override {
        if (child_.connection) child_.connection->invalidate();
        if (child_.pid > 0 && !reaped_) ::waitpid(child_.pid, nullptr, 0);
    }
    std::shared_ptr<Connection> connect(Connection::CallHandler handler, std::function<void()> invalidation) override {
        std::lock_guard guard(slot_->lock);
        if (slot_->handedOut) return nullptr;
        slot_->handedOut = true;
        slot_->handler = std::move(handler);
        slot_->invalidation = std::move(invalidation);
        return child_.connection;
    }
    bool handedOut() {
        std::lock_guard guard(slot_->lock);
        return slot_->handedOut;
    }
    void waitForResult() {
        std::unique_lock guard(slot_->lock);
        slot_->changed.wait(guard, [&] { return slot_->finished; });
    }
    // The child's exit status once it has ended.
    int exitStatus() {
        int status = -1;
        if (::waitpid(child_.pid, &status, 0) == child_.pid) reaped_ = true;
        return status;
    }

private:
    struct Slot {
        std::mutex lock;
        std::condition_variable changed;
        Connection::CallHandler handler;
        std::function<void()> invalidation;
        bool handedOut = false;
        bool finished = false;
    };
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    HelperChild child_;
    bool reaped_ = false;
};

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Scratch a scan left in the store folder: part folders, temporaries, locks.
std::vector<std::string> scratch(const TempFolder& folder) {
    std::vector<std::string> left;
    for (const std::string& name : folder.names())
        if (name.starts_with(".")) left.push_back(name);
    return left;
}

struct Fixture {
    TempFolder settings, storeFolder, trees, home;
    AppStorage storage{QString::fromStdString(settings / "settings.ini")};
    FakeVolumes volumes;
    std::shared_ptr<FakeUnits> units = std::make_shared<FakeUnits>();
    // The start check's answer. Shared with the check, which runs on a thread
    // of its own and may still be running when the fixture goes.
    std::shared_ptr<std::atomic<bool>> helperStarts = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<AppModel> app;
    std::shared_ptr<ScanStore> store = ScanStore::on(SavedScanStore(storeFolder.path()));
    PromptAuthority authority;
    std::shared_ptr<ScriptedHelper> scripted = std::make_shared<ScriptedHelper>();
    ScriptedConnector scriptedConnector{scripted};
    std::optional<PreforkedChild> child;  // made first, while this process has one thread

    explicit Fixture(Case helper = Case::ready, bool withChild = false) {
        if (withChild) child.emplace();
        units->set(helper);
        units->afterRegister = FakeUnits::row(Case::ready);
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] { return std::optional<SavedScanStore>(SavedScanStore(storeFolder.path())); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeHelper = [this](QObject* parent) {
            return new PrivilegedHelper(units, [starts = helperStarts] { return starts->load(); }, parent);
        };
        services.observe = false;
        app = std::make_unique<AppModel>(std::move(services));
        settleHelper();
    }
    ~Fixture() {
        scriptedConnector.dropAll();  // a scripted walk never ends by itself
        drain();
    }

    void settleHelper() {
        ASSERT_TRUE(settle([&] { return !app->helper().refreshing(); }));
    }
    // A window whose administrator scans go to the scripted helper, or to the
    // helper's real service in a child process.
    std::unique_ptr<ScanModel> model(const std::string& root) {
        Connector* connector = child ? static_cast<Connector*>(&*child) : &scriptedConnector;
        const std::string hash = child ? "child" : "scripted";
        ScanModel::Services services{store, nullptr, home.path(),
                                     [this, connector, hash] { return environmentFor(*connector, authority, hash); }};
        return std::make_unique<ScanModel>(*app, keyOf(root), std::move(services));
    }
    std::string tree(const std::string& name) { return makeTree(trees, volumes, name); }
    PreparedScan::Result saved(const std::string& root, bool asAdministrator) {
        auto result =
            SavedScanStore(storeFolder.path()).prepare(root, FullDiskAccess::granted, home.path(), asAdministrator).run();
        app->refresh();
        settleHelper();
        return result;
    }
    static ScanWindowKey keyOf(const std::string& root) { return windowKeyOf(root); }
};

// Two windows, one administrator scan: the second window is turned away
// while the first one's password dialog is up and while its scan runs; the
// first asking twice starts one dialog; the prompt names the target.
TEST(AdministratorScanModel, OneWindowAtATimeAndOneDialogPerWindow) {
    Fixture f;
    const std::string a = f.tree("A"), b = f.tree("B");
    auto first = f.model(a);
    auto second = f.model(b);
    f.authority.hold();
    first->perform(ScanIntent::scanAsAdministrator("Alpha disk", 0));
    ASSERT_TRUE(settle([&] { return first->startingAdministratorScan(); }));
    EXPECT_EQ(f.app->administratorScan(), std::optional<ScanWindowKey>(first->key()));
    EXPECT_FALSE(first->running());
    EXPECT_FALSE(first->message());
    f.authority.waitForChecks(1);

    const int refreshes = f.app->helper().refreshes();
    first->scanAsAdministrator(a, "Alpha disk", 0);
    first->perform(ScanIntent::scanAsAdministrator("Alpha disk", 0));
    EXPECT_EQ(f.app->helper().refreshes(), refreshes) << "a second request while the dialog is up does nothing";

    second->perform(ScanIntent::scanAsAdministrator("Beta", 0));
    EXPECT_EQ(second->message(), std::optional<QString>(anotherWindow));
    EXPECT_FALSE(second->startingAdministratorScan());

    f.authority.release();
    ASSERT_TRUE(settle([&] { return first->running().has_value(); }));
    EXPECT_TRUE(first->running()->asAdministrator);
    EXPECT_EQ(first->running()->title, "Alpha disk");
    EXPECT_FALSE(first->startingAdministratorScan());
    EXPECT_EQ(f.authority.checks.load(), 1);
    EXPECT_EQ(f.scriptedConnector.connects.load(), 1);
    if (::geteuid() == 0) {
        std::lock_guard guard(f.authority.lock);
        EXPECT_EQ(f.authority.prompts, std::vector<std::string>{
                                           "Varnel wants to scan Alpha disk as an administrator, which shows every "
                                           "user's files."});
    }

    QSignalSpy secondMessages(second.get(), &ScanModel::messageChanged);
    second->scanAsAdministrator(b, "Beta", 0);
    EXPECT_EQ(second->message(), std::optional<QString>(anotherWindow));
    EXPECT_EQ(secondMessages.count(), 0) << "the same text again is no change";
    EXPECT_FALSE(second->running());

    // The helper goes away mid-walk: the scan fails, the slot is free again.
    f.scriptedConnector.dropAll();
    ASSERT_TRUE(settle([&] { return !first->running(); }));
    ASSERT_TRUE(first->message());
    EXPECT_TRUE(first->message()->startsWith("The scan failed: ")) << first->message()->toStdString();
    EXPECT_FALSE(f.app->administratorScan());
    drain();
    EXPECT_EQ(scratch(f.storeFolder), std::vector<std::string>{});
}

// Starts that end before any walk: the message, the slot and what the
// window showed.
TEST(AdministratorScanModel, AStartThatEndsBeforeTheWalk) {
    struct Row {
        const char* name;
        Case helper;
        TestAuthority::Answer answer;
        const char* message;  // nothing: the helper's own explanation
        bool slotTaken;       // the window held the administrator slot meanwhile
    };
    const std::vector<Row> rows{
        {"not set up", Case::notRegistered, TestAuthority::Answer::grant, nullptr, false},
        {"systemd silent", Case::unavailable, TestAuthority::Answer::grant, nullptr, false},
        {"not root's", Case::notInstalledSystemWide, TestAuthority::Answer::grant, nullptr, false},
        {"password not given", Case::ready, TestAuthority::Answer::cancel, "The administrator password was not given.",
         true},
        {"right refused", Case::ready, TestAuthority::Answer::deny,
         "The system did not grant the right to scan (denied).", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.helper);
        const std::string root = f.tree("T");
        const auto [saved, index] = f.saved(root, false);
        auto model = f.model(root);
        model->show(saved, index, false);
        f.authority.answer = row.answer;
        QSignalSpy slot(f.app.get(), &AppModel::administratorScanChanged);
        model->perform(ScanIntent::scanAsAdministrator("T", 0));
        ASSERT_TRUE(settle([&] { return model->message().has_value(); }));
        drain();
        const QString expected = row.message ? QString::fromUtf8(row.message) : f.app->helper().explanation();
        EXPECT_EQ(model->message(), std::optional<QString>(expected));
        EXPECT_EQ(slot.count(), row.slotTaken ? 2 : 0);
        EXPECT_FALSE(f.app->administratorScan());
        EXPECT_FALSE(model->startingAdministratorScan());
        EXPECT_FALSE(model->running());
        EXPECT_EQ(f.authority.checks.load(), row.slotTaken ? 1 : 0);
        EXPECT_EQ(f.scriptedConnector.connects.load(), 0);
        ASSERT_TRUE(model->open()) << "the scan shown before stays";
        EXPECT_EQ(model->open()->saved.id, saved.id);
        EXPECT_EQ(scratch(f.storeFolder), std::vector<std::string>{});
    }
}

// Rescanning a scan made as administrator: straight to the dialog when the
// helper is ready and its start check has not failed, else the question,
// with the sentence for the helper's state.
TEST(AdministratorScanModel, RescanningAScanMadeAsAdministrator) {
    struct Row {
        Case helper;
        std::optional<bool> starts;
        const char* problem;  // nothing: straight to the dialog
    };
    const std::vector<Row> rows{
        {Case::ready, std::nullopt, nullptr},
        {Case::ready, true, nullptr},
        {Case::ready, false,
         "Rescanning it the same way needs the privileged helper, which is registered but does not start. This "
         "happens after installing another build of Varnel."},
        {Case::notRegistered, std::nullopt,
         "Rescanning it the same way needs the privileged helper, which is not set up in this copy of Varnel."},
        {Case::needsApproval, std::nullopt,
         "Rescanning it the same way needs the privileged helper, which is set up but waits for you to turn it on "
         "with the administrator password."},
        {Case::notInstalledSystemWide, std::nullopt,
         "Rescanning it the same way needs the privileged helper, which only works when Varnel is installed "
         "system-wide, owned by root."},
        {Case::unavailable, std::nullopt,
         "Rescanning it the same way needs the privileged helper. systemd does not answer, so the helper cannot be "
         "used."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.helper) * 10 + (row.starts ? 1 + int(*row.starts) : 0));
        Fixture f(row.helper);
        if (row.starts) {
            *f.helperStarts = *row.starts;
            f.app->helper().check();
            ASSERT_TRUE(settle([&] { return f.app->helper().starts().has_value(); }));
        }
        const std::string root = f.tree("T");
        const auto [saved, index] = f.saved(root, true);
        auto model = f.model(root);
        model->show(saved, index, false);
        f.authority.hold();
        model->rescan(saved, "T", 1234);
        ASSERT_TRUE(settle([&] { return model->startingAdministratorScan() || model->askingHelper(); }));
        if (!row.problem) {
            EXPECT_FALSE(model->askingHelper());
            f.authority.waitForChecks(1);
        } else {
            EXPECT_EQ(model->askingHelper(), std::optional<AdministratorRescan>(AdministratorRescan{saved, "T", 1234}));
            EXPECT_EQ(model->helperProblem(), QString::fromUtf8(row.problem));
            EXPECT_FALSE(model->startingAdministratorScan());
            EXPECT_EQ(f.authority.checks.load(), 0);
        }
        f.authority.answer = TestAuthority::Answer::cancel;
        f.authority.release();
        drain();
    }
}

// The question's fix button, by the helper's state.
TEST(AdministratorScanModel, FixingTheHelper) {
    struct Row {
        const char* name;
        Case helper;
        Case afterRegister;
        const char* message;  // nothing: unchanged
        bool scans;           // the administrator scan starts without a further question
        int registers, unregisters, approvals;
    };
    const std::vector<Row> rows{
        {"set up and ready", Case::notRegistered, Case::ready, nullptr, true, 1, 0, 0},
        {"set up, not running", Case::notRegistered, Case::needsApproval,
         "Turn the helper on in Settings (File › Settings…), under Privileged helper, then rescan.", false, 1, 0, 0},
        {"turned off", Case::needsApproval, Case::ready,
         "Give the administrator password to turn the helper on, then rescan.", false, 0, 0, 1},
        {"does not start", Case::ready, Case::ready,
         "Varnel is setting up the helper again. Rescan once Settings shows it ready.", false, 1, 1, 0},
        {"not root's", Case::notInstalledSystemWide, Case::ready, nullptr, false, 0, 0, 0},
        {"systemd silent", Case::unavailable, Case::ready, nullptr, false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.helper);
        f.units->afterRegister = FakeUnits::row(row.afterRegister);
        const std::string root = f.tree("T");
        const auto [saved, index] = f.saved(root, true);
        auto model = f.model(root);
        model->show(saved, index, false);
        f.authority.hold();
        const AdministratorRescan rescan{saved, "T", 0};
        QSignalSpy finished(&f.app->helper(), &PrivilegedHelper::registrationFinished);
        model->fixHelper(rescan);
        if (row.registers + row.approvals > 0) {
            ASSERT_TRUE(settle([&] { return finished.count() == 1; }));
        }
        if (row.scans) {
            ASSERT_TRUE(settle([&] { return model->startingAdministratorScan(); }));
            f.authority.waitForChecks(1);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(model->startingAdministratorScan(), row.scans);
        EXPECT_EQ(model->message(), row.message ? std::optional<QString>(QString::fromUtf8(row.message)) : std::nullopt);
        EXPECT_EQ(f.units->registers.load(), row.registers);
        EXPECT_EQ(f.units->unregisters.load(), row.unregisters);
        EXPECT_EQ(f.units->approvals.load(), row.approvals);
        EXPECT_FALSE(model->askingHelper()) << "the question clears it, not the fix";
        f.authority.answer = TestAuthority::Answer::cancel;
        f.authority.release();
        drain();
    }
}

// Without the helper: a scan in this process, begun after the question's
// button has returned, saved as not made as administrator.
TEST(AdministratorScanModel, RescanningWithoutAdministrator) {
    Fixture f(Case::notRegistered);
    const std::string root = f.tree("T");
    const auto [saved, index] = f.saved(root, true);
    auto model = f.model(root);
    model->show(saved, index, false);
    FirstRunning running(*model);
    model->rescanWithoutAdministrator(AdministratorRescan{saved, "T", 0});
    EXPECT_FALSE(model->running()) << "not inside the button's action";
    ASSERT_TRUE(settle([&] { return running.changes == 2; }));
    ASSERT_TRUE(running.seen);
    EXPECT_FALSE(running.seen->asAdministrator);
    ASSERT_TRUE(model->open());
    EXPECT_EQ(model->open()->saved.id, saved.id);
    EXPECT_FALSE(model->open()->saved.asAdministrator);
    EXPECT_EQ(f.authority.checks.load(), 0);
}

// A window closed while its password dialog is up. Either the dialog ends
// after the close (the helper is never contacted), or the start came back
// but its result had not reached the window yet (the helper's walk is
// stopped and finished). Either way no scan begins in the closed window, the
// slot is let go and no scratch stays.
void closeDuringTheDialog(bool startReturned) {
    Fixture f(Case::ready, true);
    const std::string root = f.tree("T");
    const auto [saved, index] = f.saved(root, false);
    auto model = f.model(root);
    model->show(saved, index, false);
    f.authority.hold();
    model->perform(ScanIntent::scanAsAdministrator("T", 0));
    ASSERT_TRUE(settle([&] { return model->startingAdministratorScan(); }));
    f.authority.waitForChecks(1);
    if (startReturned) {
        f.authority.release();
        // The helper has walked the whole tree and handed over its result,
        // and the start's outcome waits in the window's mailbox.
        f.child->waitForResult();
        scanPool().waitForDone();
        EXPECT_EQ(scratch(f.storeFolder).size(), 1u) << "the receiver's part folder";
    }
    const std::string indexFile = SavedScanStore(f.storeFolder.path()).indexURL(saved.id);
    const std::vector<uint8_t> indexBefore = readBytes(indexFile);
    const ino_t inodeBefore = inodeOf(indexFile);
    model->close();
    if (!startReturned) f.authority.release();
    drain();
    EXPECT_FALSE(model->running());
    EXPECT_FALSE(model->open());
    EXPECT_FALSE(model->map().tree()) << "nothing is shown in the closed window";
    EXPECT_FALSE(f.app->administratorScan());
    EXPECT_FALSE(model->message());
    EXPECT_EQ(f.child->handedOut(), startReturned) << "the helper is contacted only by a start already past the dialog";
    if (startReturned) {
        const int status = f.child->exitStatus();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper ended its walk and left";
    }
    EXPECT_EQ(scratch(f.storeFolder), std::vector<std::string>{});
    // The saved scan is the one from before, its index file untouched.
    EXPECT_EQ(f.app->saved(Fixture::keyOf(root)), std::optional<SavedScan>(saved));
    EXPECT_EQ(readBytes(indexFile), indexBefore);
    EXPECT_EQ(inodeOf(indexFile), inodeBefore) << "no index was built for the closed window";
}

TEST(AdministratorScanModel, AWindowClosedWhileItsPasswordDialogIsUpNeverContactsTheHelper) {
    closeDuringTheDialog(false);
}

TEST(AdministratorScanModel, AWindowClosedBeforeItsStartCameBackStopsTheWalkAndBuildsNothing) {
    closeDuringTheDialog(true);
}

int64_t duBytes(const std::string& path) {
    auto line = firstLine("du -s -B1 '" + path + "'");
    return line ? int64_t(std::stoll(*line)) : -1;
}

// A real administrator scan: the helper's own service in a child process
// walks the tree and streams it back; the window shows the index built here,
// which agrees with the scan this window made in process and with du, and
// which replaces that scan under the same id.
TEST(AdministratorScanModel, AScanThroughTheHelpersServiceInAChildProcess) {
    Fixture f(Case::ready, true);
    const std::string root = f.trees / "generated";
    makeFolder(root);
    generateTree(root, 23, 60);
    f.volumes.existing.insert(root);
    auto model = f.model(root);

    model->perform(ScanIntent::scan("generated", 0));
    ASSERT_TRUE(settle([&] { return !model->running(); }));
    ASSERT_TRUE(model->open()) << (model->message() ? model->message()->toStdString() : "");
    const SavedScan here = model->open()->saved;
    const std::shared_ptr<ScanIndex> hereIndex = model->open()->index;
    EXPECT_FALSE(here.asAdministrator);

    FirstRunning running(*model);
    QSignalSpy slot(f.app.get(), &AppModel::administratorScanChanged);
    model->perform(ScanIntent::scanAsAdministrator("generated", 0));
    ASSERT_TRUE(settle([&] { return running.changes == 2; }));
    ASSERT_TRUE(running.seen);
    EXPECT_TRUE(running.seen->asAdministrator);
    EXPECT_EQ(slot.count(), 2) << "held for the scan, then let go";
    ASSERT_TRUE(model->open()) << (model->message() ? model->message()->toStdString() : "");
    EXPECT_FALSE(model->message());
    const SavedScan& asRoot = model->open()->saved;
    const ScanIndex& index = *model->open()->index;
    EXPECT_TRUE(asRoot.asAdministrator);
    EXPECT_EQ(asRoot.id, here.id) << "the administrator scan replaces the earlier one";
    EXPECT_EQ(index.count(), hereIndex->count());
    EXPECT_EQ(index.totalSize()[0], hereIndex->totalSize()[0]);
    EXPECT_EQ(index.totalSize()[0], duBytes(root));
    EXPECT_EQ(asRoot.summary.scannedBytes, here.summary.scannedBytes);
    EXPECT_EQ(asRoot.items, here.items);
    EXPECT_TRUE(model->open()->measured);
    EXPECT_TRUE(model->map().tree());
    EXPECT_FALSE(f.app->administratorScan());
    EXPECT_EQ(f.app->saved(model->key()), std::optional<SavedScan>(asRoot));
    drain();
    EXPECT_EQ(scratch(f.storeFolder), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnel::test
