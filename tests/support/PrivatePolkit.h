/*
 * Starts a D-Bus daemon of its own, puts a real polkitd on it and takes both down again.
 * Everything is static, so a process has one such bus at a time: start() runs prepare(), which
 * records each file and pid it makes, and on failure calls stop(), which undoes what was recorded.
 * Tests connect to `address` once start() has returned an empty string, and call stop() when done.
 * The order inside prepare() matters: policy, rules and bus must be in place before polkitd is
 * launched, and success is reported only once polkitd owns its name.
 */
#pragma once
// A private system-type D-Bus with a real polkitd on it, for tests of the
// rights check. The daemon reads actions and rules only from the system's
// folders, so start() installs the policy file and a rules file there under
// names of its own and stop() removes them; it needs root.
//
// The rules grant the two actions to the user daemon, refuse them to bin and
// ask for an administrator password from anyone else; there is no
// authentication agent on the private bus, so nobody can give it. Only for
// daemon, a check whose password dialog would name an item called
// "refused-by-rule", or would show a control or bidirectional formatting
// character as it is, is refused: so a test sees what the helper told polkit.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "VarnelCore/Helper/HelperIdentity.h"
#include "support/TempFolder.h"

namespace varnel::test {

inline const std::string scanRightName(HelperIdentity::scanRight);
inline const std::string deleteRightName(HelperIdentity::deleteRight);

// A file that cannot be opened reads as empty text; the caller is not told.
inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Closing before good() is asked makes a failed flush count as a failure too. The chmod sets the
// mode exactly, whatever the umask, so that with 0644 a daemon running as another user can read
// the file.
inline bool writeText(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    return out.good() && ::chmod(path.c_str(), mode) == 0;
}

// Found from this header's own path at compile time: /src/tests/support/PrivatePolkit.h is cut at
// its last "/tests/" to /src, and the rest is added. So the build must pass a path that holds
// "/tests/", and the source tree must be present when the test runs.
inline std::string policySource() {
    std::string source = __FILE__;
    return source.substr(0, source.rfind("/tests/")) + "/VarnelCore/Helper/com.brennivald.Varnel.policy";
}

// Whether the bus at `address` has an owner of polkit's name.
inline bool polkitOnBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    bool owned = false;
    // Being a bus client makes sd-bus say Hello first; without it the daemon would not serve the
    // call below.
    if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The question goes to the bus daemon itself, so it gets an answer while polkitd is still
        // starting. A failed call counts as no owner.
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", "org.freedesktop.PolicyKit1") >= 0) {
            // sd-bus stores a D-Bus boolean in an int, so a bool here would be overrun.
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

// getpwnam's entry lives in storage the next lookup may overwrite, so the values are copied out at
// once; prepare() looks up three users in a row.
inline std::optional<User> user(const char* name) {
    struct passwd* entry = ::getpwnam(name);
    if (entry == nullptr) return std::nullopt;
    return User{name, entry->pw_uid, entry->pw_gid};
}

class PrivatePolkit {
public:
    static inline std::unique_ptr<TempFolder> folder;
    static inline std::string address;
    static inline pid_t busPid = -1;
    static inline pid_t polkitPid = -1;
    static inline std::string installedPolicy;
    static inline std::string installedRules;
    // Filled by prepare(); until then each has an empty name and uid 0, which is root's.
    static inline User granted, refused, asked;

    // Empty when the bus and polkitd run; else why the tests must skip.
    static std::string start() {
        std::string reason = prepare();
        if (!reason.empty()) stop();
        return reason;
    }

    // Returns why it gave up, or an empty string. It may return with files installed or the bus
    // running: cleaning up is left to start(), so call that instead.
    static std::string prepare() {
        if (::geteuid() != 0) return "needs root to install a polkit rules file";
        const char* daemonPath = nullptr;
        // There is no break, so where several of these exist the last one in the list is used.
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

        folder = std::make_unique<TempFolder>();
        // The pid keeps test processes that run at once apart: pid 4321 gives
        // zz-varnel-test-4321.policy and 49-varnel-test-4321.rules. polkit asks rules files in the
        // order of their names and takes the first answer, so 49- comes before the usual
        // 50-default.rules.
        std::string tag = "varnel-test-" + std::to_string(::getpid());
        installedPolicy = "/usr/share/polkit-1/actions/zz-" + tag + ".policy";
        installedRules = "/etc/polkit-1/rules.d/49-" + tag + ".rules";
        // The path is recorded before the write, so stop() also removes a file that was only
        // partly written.
        if (!writeText(installedPolicy, readText(policySource()), 0644)) return "cannot install the policy file";
        std::string rules = "polkit.addRule(function(action, subject) {\n"
                            "    if (action.id != \"" + scanRightName + "\" && action.id != \"" + deleteRightName + "\") return;\n"
                            "    if (subject.user == \"" + granted.name + "\") {\n"
                            "        var message = action.lookup(\"polkit.message\");\n"
                            "        if (message !== undefined && (message.indexOf(\"/refused-by-rule\") >= 0 ||\n"
                            "            /[\\u0000-\\u0009\\u000b-\\u001f\\u007f-\\u009f\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069]/.test(message)))\n"
                            "            return polkit.Result.NO;\n"
                            "        return polkit.Result.YES;\n"
                            "    }\n"
                            "    if (subject.user == \"" + refused.name + "\") return polkit.Result.NO;\n"
                            "    return polkit.Result.AUTH_ADMIN_KEEP;\n"
                            "});\n";
        if (!writeText(installedRules, rules, 0644)) return "cannot install the rules file";

        std::string socket = *folder / "bus";
        // EXTERNAL takes a client's uid from its socket, so the rules can tell the users apart;
        // the open policy lets any of them connect, own names and exchange messages.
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
        // With --fork, system() returns once the daemon has gone to the background. Its address,
        // its pid and any error text share one file, which serves both the parsing below and the
        // failure messages.
        std::string command = "dbus-daemon --config-file='" + (*folder / "system.conf") +
                              "' --fork --print-address=1 --print-pid=1 >'" + started + "' 2>&1";
        if (::system(command.c_str()) != 0) return "dbus-daemon did not start: " + readText(started);
        // The first line is the address, skipped because the socket path is already known; the
        // second is the pid. atol gives 0 for text that is no number, which the check below turns
        // into a failure.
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
            // The copies on 1 and 2 survive the exec, while `out` itself closes there. The bus
            // address is set in the child alone, so the test process keeps its own environment.
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
            ::execl(daemonPath, daemonPath, "--no-debug", static_cast<char*>(nullptr));
            // Reached only if the exec failed. _exit skips the exit handlers and buffered output
            // inherited from the test process; the loop below then sees the child end.
            _exit(127);
        }
        // 100 tries with 100 ms between them make the 10 s of the message below.
        for (int tries = 0; tries < 100; ++tries) {
            if (polkitOnBus(address)) return {};
            // waitpid gives 0 while polkitd runs and its pid once it has ended and been reaped.
            // The pid is then forgotten, since the system may reuse it and stop() would signal a
            // stranger.
            if (::waitpid(polkitPid, nullptr, WNOHANG) == polkitPid) {
                polkitPid = -1;
                return "polkitd exited: " + readText(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "polkitd did not take its name on the bus within 10 s: " + readText(log);
    }

    // May be called after a partial start or twice: each step runs only for what is recorded and
    // then clears the record. polkitd goes before the bus it is connected to, and the folder with
    // the socket and logs goes last.
    static void stop() {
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
};

}  // namespace varnel::test
