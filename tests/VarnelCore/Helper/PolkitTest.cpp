// Rights against a real polkitd on a private system-type bus. The daemon reads
// actions and rules only from the system's folders, so the suite installs the
// policy file and a rules file there under names of its own for its run and
// removes them after; it needs root and skips otherwise.
//
// The rules grant the two actions to the user daemon, refuse them to bin and
// ask for an administrator password from anyone else; there is no
// authentication agent on the private bus, so nobody can give it.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Helper/Rights.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

const std::string scan(HelperIdentity::scanRight);
const std::string del(HelperIdentity::deleteRight);

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    return out.good() && ::chmod(path.c_str(), mode) == 0;
}

std::string policySource() {
    std::string source = __FILE__;
    return source.substr(0, source.rfind("/tests/")) + "/VarnelCore/Helper/com.brennivald.Varnel.policy";
}

// Whether the bus at `address` has an owner of polkit's name.
bool polkitOnBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    bool owned = false;
    if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", "org.freedesktop.PolicyKit1") >= 0) {
            int has = 0;
            if (sd_bus_message_read(reply, "b", &has) >= 0) owned = has != 0;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    sd_bus_flush_close_unref(bus);
    return owned;
}

struct User {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<User> user(const char* name) {
    struct passwd* entry = ::getpwnam(name);
    if (entry == nullptr) return std::nullopt;
    return User{name, entry->pw_uid, entry->pw_gid};
}

class Polkit : public ::testing::Test {
protected:
    static inline std::string skipReason;
    static inline std::unique_ptr<test::TempFolder> folder;
    static inline std::string address;
    static inline pid_t busPid = -1;
    static inline pid_t polkitPid = -1;
    static inline std::string installedPolicy;
    static inline std::string installedRules;
    static inline User granted, refused, asked;

    static void SetUpTestSuite() {
        skipReason = prepare();
        if (!skipReason.empty()) TearDownTestSuite();
    }

    static std::string prepare() {
        if (::geteuid() != 0) return "needs root to install a polkit rules file";
        const char* daemonPath = nullptr;
        for (const char* candidate : {"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd", "/usr/libexec/polkit-1/polkitd"})
            if (::access(candidate, X_OK) == 0) daemonPath = candidate;
        if (daemonPath == nullptr) return "polkitd is not installed";
        if (::system("command -v dbus-daemon >/dev/null 2>&1") != 0) return "dbus-daemon is not installed";
        if (::access("/usr/share/polkit-1/actions", W_OK) != 0 || ::access("/etc/polkit-1/rules.d", W_OK) != 0)
            return "the polkit folders are missing or not writable";
        auto daemonUser = user("daemon");
        auto binUser = user("bin");
        auto nobodyUser = user("nobody");
        if (!daemonUser || !binUser || !nobodyUser) return "the users daemon, bin and nobody are needed";
        granted = *daemonUser;
        refused = *binUser;
        asked = *nobodyUser;

        folder = std::make_unique<test::TempFolder>();
        std::string tag = "varnel-test-" + std::to_string(::getpid());
        installedPolicy = "/usr/share/polkit-1/actions/zz-" + tag + ".policy";
        installedRules = "/etc/polkit-1/rules.d/49-" + tag + ".rules";
        if (!writeText(installedPolicy, readText(policySource()), 0644)) return "cannot install the policy file";
        std::string rules = "polkit.addRule(function(action, subject) {\n"
                            "    if (action.id != \"" + scan + "\" && action.id != \"" + del + "\") return;\n"
                            "    if (subject.user == \"" + granted.name + "\") return polkit.Result.YES;\n"
                            "    if (subject.user == \"" + refused.name + "\") return polkit.Result.NO;\n"
                            "    return polkit.Result.AUTH_ADMIN_KEEP;\n"
                            "});\n";
        if (!writeText(installedRules, rules, 0644)) return "cannot install the rules file";

        std::string socket = *folder / "bus";
        std::string config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>unix:path=" + socket + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
        if (!writeText(*folder / "system.conf", config, 0644)) return "cannot write the bus configuration";
        std::string started = *folder / "started";
        std::string command = "dbus-daemon --config-file='" + (*folder / "system.conf") +
                              "' --fork --print-address=1 --print-pid=1 >'" + started + "' 2>&1";
        if (::system(command.c_str()) != 0) return "dbus-daemon did not start: " + readText(started);
        std::istringstream lines(readText(started));
        std::string line;
        std::getline(lines, line);
        address = "unix:path=" + socket;
        if (std::getline(lines, line)) busPid = pid_t(std::atol(line.c_str()));
        if (busPid <= 0) return "dbus-daemon gave no pid: " + readText(started);

        std::string log = *folder / "polkitd.log";
        polkitPid = ::fork();
        if (polkitPid < 0) return "cannot fork polkitd";
        if (polkitPid == 0) {
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
            ::execl(daemonPath, daemonPath, "--no-debug", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 100; ++tries) {
            if (polkitOnBus(address)) return {};
            if (::waitpid(polkitPid, nullptr, WNOHANG) == polkitPid) {
                polkitPid = -1;
                return "polkitd exited: " + readText(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "polkitd did not take its name on the bus within 10 s: " + readText(log);
    }

    static void TearDownTestSuite() {
        if (polkitPid > 0) {
            ::kill(polkitPid, SIGTERM);
            ::waitpid(polkitPid, nullptr, 0);
            polkitPid = -1;
        }
        if (busPid > 0) {
            ::kill(busPid, SIGTERM);  // forked away: not our child to reap
            busPid = -1;
        }
        if (!installedRules.empty()) ::unlink(installedRules.c_str());
        if (!installedPolicy.empty()) ::unlink(installedPolicy.c_str());
        installedRules.clear();
        installedPolicy.clear();
        folder.reset();
    }

    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    }

    // What a client process running as `who` got: the statuses of an
    // interactive and a quiet copy, and its claim naming `right`.
    struct Client {
        pid_t pid = -1;
        int32_t interactive = 1;
        int32_t quiet = 1;
        Rights::ExternalForm form{};
        int release = -1;
    };

    // Forks a client as `who` that asks polkit for `right` the way the
    // application does and waits, alive, until finish() so the helper side
    // can check its claim.
    static Client startClient(const User& who, const std::string& right) {
        int results[2];
        int release[2];
        Client client;
        if (::pipe2(results, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return client;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(results[0]);
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) _exit(100);
            PolkitAuthority authority(address);
            Rights::Authorization asking = *Rights::create().authorization;
            int32_t statuses[2];
            statuses[0] = Rights::copy(right, asking, std::string("Varnel needs to work as administrator."), 19,
                                       authority);
            Rights::Authorization quiet = *Rights::create().authorization;
            statuses[1] = Rights::copy(right, quiet, std::nullopt, Rights::flagExtendRights, authority);
            // The claim is sent whatever polkit said: the helper must not
            // believe it on its own.
            asking.right = right;
            Rights::ExternalForm form = *Rights::externalForm(asking);
            bool sent = ::write(results[1], statuses, sizeof statuses) == ssize_t(sizeof statuses) &&
                        ::write(results[1], form.data(), form.size()) == ssize_t(form.size());
            char done = 0;
            (void)!::read(release[0], &done, 1);
            Rights::free(asking, Rights::flagDestroyRights, authority);
            _exit(sent ? 0 : 101);
        }
        ::close(results[1]);
        ::close(release[0]);
        client.pid = child;
        client.release = release[1];
        int32_t statuses[2] = {1, 1};
        if (child > 0 && ::read(results[0], statuses, sizeof statuses) == ssize_t(sizeof statuses) &&
            ::read(results[0], client.form.data(), client.form.size()) == ssize_t(client.form.size())) {
            client.interactive = statuses[0];
            client.quiet = statuses[1];
        }
        ::close(results[0]);
        return client;
    }

    static int finish(Client& client) {
        ::close(client.release);
        int status = 0;
        if (client.pid <= 0 || ::waitpid(client.pid, &status, 0) != client.pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
};

TEST_F(Polkit, GrantedUserHoldsBothRights) {
    PolkitAuthority authority(address);
    for (const std::string& right : {scan, del}) {
        Client client = startClient(granted, right);
        EXPECT_EQ(client.interactive, Rights::success) << Rights::describe(client.interactive);
        EXPECT_EQ(client.quiet, Rights::success);
        Rights::Peer peer{int32_t(client.pid), uint32_t(granted.uid)};
        EXPECT_EQ(Rights::check(right, client.form, peer, authority), Rights::success) << right;
        // The same claim from a connection of another user is no authorization.
        EXPECT_EQ(Rights::check(right, client.form, {int32_t(client.pid), uint32_t(refused.uid)}, authority),
                  Rights::invalidRef);
        EXPECT_EQ(finish(client), 0);
        // Once the process is gone its claim holds nothing.
        EXPECT_EQ(Rights::check(right, client.form, peer, authority), Rights::invalidRef);
    }
}

TEST_F(Polkit, RefusedUserIsDenied) {
    PolkitAuthority authority(address);
    Client client = startClient(refused, del);
    EXPECT_EQ(client.interactive, Rights::denied) << Rights::describe(client.interactive);
    EXPECT_EQ(client.quiet, Rights::denied);
    EXPECT_EQ(Rights::check(del, client.form, {int32_t(client.pid), uint32_t(refused.uid)}, authority),
              Rights::denied);
    EXPECT_EQ(finish(client), 0);
}

TEST_F(Polkit, PasswordWithoutAnAgentNeedsAPrompt) {
    PolkitAuthority authority(address);
    Client client = startClient(asked, scan);
    // Interaction was allowed, but no agent could ask for the password.
    EXPECT_EQ(client.interactive, Rights::interactionNotAllowed) << Rights::describe(client.interactive);
    EXPECT_EQ(client.quiet, Rights::interactionNotAllowed);
    EXPECT_EQ(Rights::check(scan, client.form, {int32_t(client.pid), uint32_t(asked.uid)}, authority),
              Rights::interactionNotAllowed);
    EXPECT_EQ(finish(client), 0);
}

TEST_F(Polkit, RootMayPassAPrompt) {
    // polkit fails a check that carries details unless the caller is uid 0, and
    // grants everything to uid 0: as root, copy passes its prompt and succeeds.
    PolkitAuthority authority(address);
    Rights::Authorization own = *Rights::create().authorization;
    EXPECT_EQ(Rights::copy(scan, own, std::string("Varnel needs to scan as administrator."), 19, authority),
              Rights::success);
    Rights::free(own, Rights::flagDestroyRights, authority);
}

}  // namespace
}  // namespace varnel
