/*
 * Checks how the status read from systemd over D-Bus becomes a HelperState, and how
 * PrivilegedHelper acts on it. In the table test a row is set in a mock manager on a private bus,
 * SystemdUnits reads it back, and PrivilegedHelper::derive turns that status into the state to
 * compare. The same path then runs against the machine's own systemd, and against an installation
 * in a folder made by the user. The last test swaps the bus for ScriptedUnits, whose fields are
 * shared under a mutex, and waits on the Qt event loop for results. Tests skip where root, the bus
 * tools or systemd as PID 1 are missing.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <fstream>

#include "Varnel/Helper/PrivilegedHelper.h"

namespace varnel {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in HelperState's own
// namespace. A failed comparison then shows the case number and text instead of raw bytes.
void PrintTo(const HelperState& state, std::ostream* out) {
    *out << "case " << int(state.which) << " \"" << state.text.toStdString() << "\"";
}
}  // namespace varnel

namespace varnel::test {
namespace {

using Case = HelperState::Case;

// A private bus with the fake systemd manager of fake_systemd.py on it.
class FakeSystemd {
public:
    // Starts the bus daemon, then the mock as a child process, and polls up to 400 times with 25
    // ms pauses, so about ten seconds, for the manager's name. Each failure just returns early;
    // the constructor reports nothing, so a test has to ask ready() before it uses the object.
    FakeSystemd() {
        FILE* pipe = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!pipe) return;
        char line[1024];
        // The address is read first and the process id second, in the order the daemon prints
        // them. The newline is cut off because the address is later handed on as it is.
        if (std::fgets(line, sizeof line, pipe)) address = std::string(line).substr(0, std::string(line).find('\n'));
        if (std::fgets(line, sizeof line, pipe)) daemon = std::atoi(line);
        ::pclose(pipe);
        if (address.empty() || daemon <= 0) return;
        mock = ::fork();
        // The variable is set in the child alone, so the test process keeps its own session bus.
        // If exec fails, _exit ends the copy without running the exit handlers and stdio flushes
        // inherited from the test.
        if (mock == 0) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            const std::string tmpl = std::string(VARNEL_TEST_SOURCES) + "/Varnel/Helper/fake_systemd.py";
            ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--session", "--template", tmpl.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until the manager's name is on the bus (or the mock died).
        for (int i = 0; i < 400 && !ready(); ++i) {
            // The mock has ended and is reaped by this call. Its id is forgotten so that the
            // destructor does not signal a number the system may have given to another process.
            if (::waitpid(mock, nullptr, WNOHANG) == mock) {
                mock = -1;
                return;
            }
            ::usleep(25'000);
        }
    }
    // The mock is a direct child and is waited for, so no zombie stays. The daemon put itself in
    // the background with --fork and is no child of this process, so it can only be signalled.
    ~FakeSystemd() {
        if (mock > 0) {
            ::kill(mock, SIGTERM);
            ::waitpid(mock, nullptr, 0);
        }
        if (daemon > 0) ::kill(daemon, SIGTERM);
    }
    // Asks the bus daemon, not the mock, whether somebody owns systemd's name. A call that fails
    // leaves `has` at 0 and counts as not ready.
    bool ready() const {
        sd_bus* bus = open();
        if (!bus) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // An int and not a bool, because sd-bus writes a whole int for the type "b".
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", "org.freedesktop.systemd1") >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return has != 0;
    }
    // Waits for the mock's reply, so a status read afterwards meets the new row. The ASSERT leaves
    // only this function; the calling test goes on.
    void setRow(const std::string& fileState, const std::string& active) const {
        sd_bus* bus = open();
        ASSERT_NE(bus, nullptr);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Test", "SetRow", &error, nullptr, "ss",
                                     fileState.c_str(), active.c_str()),
                  0);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
    }
    std::string address;
    pid_t daemon = -1;
    pid_t mock = -1;

private:
    // Connects to the private address and not to the user's session bus. The caller owns the
    // result and must release it.
    sd_bus* open() const {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        // Being marked as a bus client makes sd-bus send the Hello call that a bus daemon demands
        // before it passes on other messages.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }
};

// An installation that root alone may change: root's own programs, and unit
// files in a fresh folder under /run.
struct RootInstallation {
    // Stays empty when the process is not root or the folder could not be made. Tests skip on
    // that, and the destructor then removes nothing.
    std::string folder;
    HelperInstallation installation;
    RootInstallation() {
        // An array and not a pointer to a literal, since mkdtemp writes the final name over the
        // X's.
        char name[] = "/run/varnel-units-XXXXXX";
        if (::geteuid() != 0 || !::mkdtemp(name)) return;
        ::chmod(name, 0755);
        folder = name;
        installation = {"/usr/bin/dash", "/usr/bin/true", folder, "com.brennivald.Varnel.Helper"};
        // The unit names are asked of the installation, so it has to be filled in before the files
        // are made.
        std::ofstream(folder + "/" + installation.socketUnit()) << "[Socket]\n";
        std::ofstream(folder + "/" + installation.serviceUnit()) << "[Service]\n";
    }
    ~RootInstallation() {
        if (folder.empty()) return;
        ::unlink((folder + "/" + installation.socketUnit()).c_str());
        ::unlink((folder + "/" + installation.serviceUnit()).c_str());
        ::rmdir(folder.c_str());
    }
};

// The state of each row systemd can report, read through the real D-Bus calls.
TEST(HelperState, TheStateTableOverSystemdsBus) {
    RootInstallation root;
    if (root.folder.empty()) GTEST_SKIP() << "needs root to make a root-only installation";
    FakeSystemd systemd;
    if (!systemd.ready()) GTEST_SKIP() << "no dbus-daemon or python3-dbusmock here";
    SystemdUnits units(root.installation, systemd.address);

    struct Row {
        const char* fileState;
        const char* active;
        HelperState state;
    };
    // Enabled counts as ready only while the socket is active: enabled/active is ready, but
    // enabled/failed needs approval. A file state outside the known ones, such as static, ends as
    // unavailable with a text.
    const std::vector<Row> rows{
        {"", "inactive", {Case::notRegistered, {}}},  // unit files installed, unit unknown
        {"disabled", "inactive", {Case::notRegistered, {}}},
        {"linked", "inactive", {Case::notRegistered, {}}},
        {"enabled", "active", {Case::ready, {}}},
        {"enabled", "inactive", {Case::needsApproval, {}}},
        {"enabled", "failed", {Case::needsApproval, {}}},
        {"masked", "inactive", {Case::needsApproval, {}}},
        {"static", "inactive", HelperState::unavailable("The system reports a helper state Varnel does not know.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fileState) + "/" + row.active);
        systemd.setRow(row.fileState, row.active);
        EXPECT_EQ(PrivilegedHelper::derive(units.status()), row.state);
    }

    // Without the unit files in the installation, an unknown unit is no helper.
    RootInstallation empty;
    ::unlink((empty.folder + "/" + empty.installation.socketUnit()).c_str());
    systemd.setRow("", "inactive");
    // The same empty row gave notRegistered at the top of the table. Only the removed socket file
    // makes the difference here.
    EXPECT_EQ(PrivilegedHelper::derive(SystemdUnits(empty.installation, systemd.address).status()),
              HelperState::unavailable("This build of Varnel has no helper in it."));

    // Registration links, enables and starts; removal stops and disables;
    // turning on again unmasks and starts.
    EXPECT_EQ(units.registerUnits(), "");
    // An empty string from registerUnits means success. The state is read from the bus again, so
    // this checks what the calls changed there and not merely what they returned.
    EXPECT_EQ(PrivilegedHelper::derive(units.status()), (HelperState{Case::ready, {}}));
    EXPECT_EQ(units.unregisterUnits(), "");
    EXPECT_EQ(PrivilegedHelper::derive(units.status()), (HelperState{Case::notRegistered, {}}));
    systemd.setRow("masked", "inactive");
    EXPECT_NE(units.registerUnits(), "");  // systemd refuses to enable a masked unit
    EXPECT_EQ(units.approve(), "");
    EXPECT_EQ(PrivilegedHelper::derive(units.status()), (HelperState{Case::ready, {}}));

    // A bus nobody answers on.
    systemd.setRow("enabled", "active");
    ::kill(systemd.mock, SIGSTOP);
    // The row says enabled and active, so a reply would give ready. The stopped mock still owns
    // its name but sends nothing, and status() has to come back without it. The mock is continued
    // before the checks because a stopped process does not act on SIGTERM, and the destructor
    // would wait for it forever.
    const auto silent = units.status();
    ::kill(systemd.mock, SIGCONT);
    EXPECT_FALSE(silent.answered);
    EXPECT_EQ(PrivilegedHelper::derive(silent).which, Case::unavailable);
}

// Registration with the machine's own systemd: a throw-away socket unit under
// /run is linked, enabled and started, then stopped and disabled.
TEST(HelperState, RegistrationWithTheRealSystemd) {
    std::ifstream comm("/proc/1/comm");
    std::string init;
    std::getline(comm, init);
    if (init != "systemd") GTEST_SKIP() << "systemd is not PID 1 here (PID 1 is \"" << init << "\")";
    RootInstallation root;
    if (root.folder.empty()) GTEST_SKIP() << "needs root";
    // The process id keeps this unit apart from an installed helper and from a parallel run. It is
    // set before the paths and the SystemdUnits below are built from the installation.
    root.installation.label = "varnel-client-test-" + std::to_string(::getpid());
    const std::string socketFile = root.folder + "/" + root.installation.socketUnit();
    const std::string serviceFile = root.folder + "/" + root.installation.serviceUnit();
    // The [Install] section is what lets systemd enable the socket. Without it the unit would be
    // reported as static, which the table above maps to unavailable.
    std::ofstream(socketFile) << "[Socket]\nListenStream=" << root.folder << "/socket\n[Install]\nWantedBy=sockets.target\n";
    std::ofstream(serviceFile) << "[Service]\nExecStart=/usr/bin/true\n";
    // No bus address is given here, unlike in the table test, so the calls go to the machine's own
    // systemd.
    SystemdUnits units(root.installation);
    EXPECT_EQ(PrivilegedHelper::derive(units.status()).which, Case::notRegistered);
    EXPECT_EQ(units.registerUnits(), "");
    EXPECT_EQ(PrivilegedHelper::derive(units.status()).which, Case::ready);
    EXPECT_EQ(units.unregisterUnits(), "");
    EXPECT_EQ(PrivilegedHelper::derive(units.status()).which, Case::notRegistered);
    ::unlink(socketFile.c_str());
    ::unlink(serviceFile.c_str());
}

// Files the user could change would give root to anything the user runs.
TEST(HelperState, AnInstallationTheUserCanWriteIsNotSystemWide) {
    char name[] = "/tmp/varnel-user-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string folder = name;
    std::ofstream(folder + "/app") << "x";
    // Nothing answers at this address, so the verdict has to come from the files, and it has to
    // win over the unavailable state of a silent bus.
    SystemdUnits units({folder + "/app", "/bin/true", "/nonexistent", "label"}, "unix:path=/nonexistent");
    const auto status = units.status();
    EXPECT_NE(status.untrusted, "");
    EXPECT_EQ(PrivilegedHelper::derive(status).which, Case::notInstalledSystemWide);
    ::unlink((folder + "/app").c_str());
    ::rmdir(folder.c_str());
}

// Scripted units for the object's behaviour on the GUI thread.
struct ScriptedUnits final : HelperUnits {
    // Guards `now` and `registerError`, which a test changes while the helper may use them from
    // another thread.
    std::mutex lock;
    Status now;
    std::string registerError;
    Status status() override {
        std::lock_guard guard(lock);
        return now;
    }
    std::string registerUnits() override {
        std::lock_guard guard(lock);
        // The comma puts both assignments under the if, so a refused registration leaves the units
        // as they were.
        if (registerError.empty()) now.unitFileState = "enabled", now.socketActiveState = "active";
        return registerError;
    }
    std::string unregisterUnits() override {
        std::lock_guard guard(lock);
        now.unitFileState = "disabled";
        return {};
    }
    std::string approve() override { return {}; }
};

// The macro runs the event loop while it waits, so results delivered to this thread can arrive. A
// plain sleep would hold them back.
void settle(PrivilegedHelper& helper) {
    QTRY_VERIFY_WITH_TIMEOUT(!helper.refreshing(), 10'000);
}

// One helper goes through all the steps, and each step starts from the state the one before it
// left.
TEST(PrivilegedHelper, RefreshCheckAndRegistrationNeverBlockTheGuiThread) {
    auto units = std::make_shared<ScriptedUnits>();
    units->now.answered = true;
    units->now.unitFilesInstalled = true;
    units->now.unitFileState = "enabled";
    units->now.socketActiveState = "active";
    // Declared before the helper, whose check refers to it, so it is destroyed after the helper.
    std::atomic<int> checks{0};
    PrivilegedHelper helper(units, [&] {
        ++checks;
        return false;
    });
    helper.refresh();
    settle(helper);
    EXPECT_EQ(helper.state().which, Case::ready);

    helper.check();
    helper.check();  // a second check while one runs does nothing
    QTRY_VERIFY_WITH_TIMEOUT(!helper.checking(), 10'000);
    EXPECT_EQ(checks, 1);
    // An optional: false says that a check ran and the helper did not start, nullopt that no
    // outcome is held.
    EXPECT_EQ(helper.starts(), false);
    EXPECT_TRUE(helper.explanation().contains("Set Up Again"));

    // The same state keeps the check's outcome; another state clears it.
    helper.refresh();
    settle(helper);
    EXPECT_EQ(helper.starts(), false);
    {
        std::lock_guard guard(units->lock);
        units->now.socketActiveState = "failed";
    }
    helper.refresh();
    settle(helper);
    EXPECT_EQ(helper.state().which, Case::needsApproval);
    EXPECT_EQ(helper.starts(), std::nullopt);

    // A failed registration becomes the note, unless the units now only wait
    // to be turned on.
    {
        std::lock_guard guard(units->lock);
        units->registerError = "Access denied";
        // The units stood at enabled and failed, which is needsApproval and would keep the error
        // out of the note. Disabled takes them out of that state.
        units->now.unitFileState = "disabled";
    }
    // Connected before the call so that the signal cannot be missed. The count runs on: 1 after
    // this registration, 2 after setUpAgain.
    QSignalSpy finished(&helper, &PrivilegedHelper::registrationFinished);
    helper.registerHelper();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10'000);
    EXPECT_EQ(helper.note(), QString("The system did not register the helper: Access denied"));

    {
        std::lock_guard guard(units->lock);
        units->registerError.clear();
    }
    helper.setUpAgain();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10'000);
    // setUpAgain also starts a check, which has to be under way when the signal arrives; otherwise
    // this wait could pass at once with `checks` still at 1.
    QTRY_VERIFY_WITH_TIMEOUT(!helper.checking(), 10'000);
    EXPECT_EQ(helper.state().which, Case::ready);
    EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace varnel::test
