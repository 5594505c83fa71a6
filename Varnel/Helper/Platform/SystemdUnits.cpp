/*
 * Reads and changes the state of the helper's socket and service units through D-Bus calls to
 * systemd's manager. An operation opens its own bus connection, makes its calls in order and
 * closes the connection when the Bus goes out of scope. Failures travel as text, and an empty text
 * means success. Reading the status first checks the files on disk and turns to the bus only if
 * they are root's alone; the changes go straight to the bus and allow a password dialog.
 */
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Varnel/Helper/Platform/HelperUnits.h"
#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Helper/PeerCredentials.h"

namespace varnel {
namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* manager = "org.freedesktop.systemd1.Manager";

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// A fresh connection per operation: the object keeps no bus between calls.
Bus open(const std::string& address, std::chrono::milliseconds timeout, bool interactive, std::string& error) {
    sd_bus* bus = nullptr;
    int r;
    if (address.empty()) {
        r = sd_bus_open_system(&bus);
    } else {
        // A given address needs the steps sd_bus_open_system does by itself. Bus client mode must
        // be set before the start, since it makes the connection introduce itself to the bus
        // daemon, without which the daemon routes no calls.
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    }
    if (r < 0) {
        // The bus may exist although a later step failed. It is not yet held by a Bus here, so it
        // must be released by hand.
        if (bus) sd_bus_unref(bus);
        error = "no bus: " + std::string(strerror(-r));
        return nullptr;
    }
    // sd-bus counts in microseconds: the status time-out of 2000 ms becomes 2000000. The limit
    // holds for one call, not for the whole operation.
    sd_bus_set_method_call_timeout(bus, uint64_t(timeout.count()) * 1000);
    sd_bus_set_allow_interactive_authorization(bus, interactive ? 1 : 0);
    return Bus(bus);
}

// Takes the most telling text there is: the message, then the error's name, then the errno text.
// The last serves failures for which sd-bus filled in no error; its results are negative errno
// values, hence the minus.
std::string describe(const sd_bus_error& error, int r) {
    if (error.message) return error.message;
    if (error.name) return error.name;
    return strerror(-r);
}

// Calls a manager method whose arguments are one array of unit names and
// then `flags` booleans; the reply is not looked at.
std::string callWithNames(sd_bus* bus, const char* method, const std::vector<std::string>& names, int flags) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, destination, managerPath, manager, method);
    if (r < 0) return strerror(-r);
    Message call(raw);
    std::vector<const char*> list;
    for (const auto& name : names) list.push_back(name.c_str());
    // sd-bus finds the end of the list by this null. The pointers belong to the strings in names,
    // which outlive the append.
    list.push_back(nullptr);
    r = sd_bus_message_append_strv(call.get(), const_cast<char**>(list.data()));
    // The booleans are all false. For linking and enabling, the two are runtime and force, so the
    // change outlasts a reboot and does not replace conflicting links; for disabling and
    // unmasking, the single one is runtime.
    for (int i = 0; r >= 0 && i < flags; ++i) r = sd_bus_message_append(call.get(), "b", 0);
    if (r < 0) return strerror(-r);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The 0 selects the time-out that open set on the bus.
    r = sd_bus_call(bus, call.get(), 0, &error, &reply);
    // The text is copied out before the error that owns it is freed. After a failed call the reply
    // is still null, which the unref accepts.
    std::string text = r < 0 ? describe(error, r) : std::string();
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return text;
}

std::string callUnit(sd_bus* bus, const char* method, const std::string& unit) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The mode "replace" lets the new job take the place of a conflicting one already queued for
    // the unit.
    int r = sd_bus_call_method(bus, destination, managerPath, manager, method, &error, &reply, "ss", unit.c_str(),
                               "replace");
    std::string text = r < 0 ? describe(error, r) : std::string();
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return text;
}

std::string reload(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, destination, managerPath, manager, "Reload", &error, &reply, "");
    std::string text = r < 0 ? describe(error, r) : std::string();
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return text;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

HelperInstallation HelperInstallation::installed() {
    return {VARNEL_APPLICATION_PATH, VARNEL_HELPER_PATH, VARNEL_UNIT_FOLDER, HelperIdentity::helperLabel()};
}

SystemdUnits::SystemdUnits(HelperInstallation installation, std::string address)
    : installation_(std::move(installation)), address_(std::move(address)) {}

std::string SystemdUnits::untrusted(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        // The first path with a complaint ends the search, so the text names one path even if
        // several have a fault.
        std::string why = PeerCheck::rootOnly(path);
        if (!why.empty()) return path + ": " + why;
    }
    return {};
}

HelperUnits::Status SystemdUnits::status() {
    Status status;
    const std::string socketFile = installation_.unitFolder + "/" + installation_.socketUnit();
    const std::string serviceFile = installation_.unitFolder + "/" + installation_.serviceUnit();
    status.unitFilesInstalled = exists(socketFile) && exists(serviceFile);
    std::vector<std::string> paths{installation_.application, installation_.helper};
    // The unit files are checked only when both are there; a missing one is told by
    // unitFilesInstalled instead.
    if (status.unitFilesInstalled) paths.insert(paths.end(), {socketFile, serviceFile});
    status.untrusted = untrusted(paths);
    // Returns with answered still false although systemd was not asked. PrivilegedHelper::derive
    // therefore has to look at untrusted before answered.
    if (!status.untrusted.empty()) return status;

    Bus bus = open(address_, statusTimeout, false, status.error);
    if (!bus) return status;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.get(), destination, managerPath, manager, "GetUnitFileState", &error, &reply, "s",
                               installation_.socketUnit().c_str());
    if (r < 0) {
        // Not knowing the unit is an answer too: it returns answered as true with an empty
        // unitFileState. Any other failure leaves answered false and gives its reason in error.
        const bool unknown = sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit") ||
                             sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.FileNotFound");
        if (!unknown) {
            status.error = describe(error, r);
            sd_bus_error_free(&error);
            return status;
        }
        sd_bus_error_free(&error);
        status.answered = true;
        return status;
    }
    const char* state = nullptr;
    // The string read lies inside the reply, so it must be copied before the reply is released.
    if (sd_bus_message_read(reply, "s", &state) >= 0 && state) status.unitFileState = state;
    sd_bus_message_unref(reply);
    reply = nullptr;

    // A unit systemd has not loaded is not active.
    status.socketActiveState = "inactive";
    // GetUnit finds only loaded units and does not load one. If it or the property read fails,
    // "inactive" stands and the status still counts as answered.
    r = sd_bus_call_method(bus.get(), destination, managerPath, manager, "GetUnit", &error, &reply, "s",
                           installation_.socketUnit().c_str());
    if (r >= 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) >= 0 && path) {
            char* active = nullptr;
            if (sd_bus_get_property_string(bus.get(), destination, path, "org.freedesktop.systemd1.Unit",
                                           "ActiveState", &error, &active) >= 0 &&
                active) {
                status.socketActiveState = active;
                ::free(active);
            }
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    status.answered = true;
    return status;
}

std::string SystemdUnits::registerUnits() {
    std::string problem;
    Bus bus = open(address_, changeTimeout, true, problem);
    if (!bus) return problem;
    const std::string serviceFile = installation_.unitFolder + "/" + installation_.serviceUnit();
    const std::string socketFile = installation_.unitFolder + "/" + installation_.socketUnit();
    // Files are named by full path because the unit folder need not be on systemd's search path.
    // The service is linked first so that the socket has something to start. A failing step ends
    // the sequence and leaves the earlier ones in place.
    if (auto e = callWithNames(bus.get(), "LinkUnitFiles", {serviceFile}, 2); !e.empty()) return e;
    if (auto e = callWithNames(bus.get(), "EnableUnitFiles", {socketFile}, 2); !e.empty()) return e;
    // The manager has to read the new links before it is asked to start the socket by name.
    if (auto e = reload(bus.get()); !e.empty()) return e;
    return callUnit(bus.get(), "StartUnit", installation_.socketUnit());
}

std::string SystemdUnits::unregisterUnits() {
    std::string problem;
    Bus bus = open(address_, changeTimeout, true, problem);
    if (!bus) return problem;
    // The socket stops first, as a client connecting to it could otherwise start the service
    // again. Errors from stopping are dropped, for instance when a unit is not loaded, and
    // disabling is tried regardless; its text alone decides the result.
    callUnit(bus.get(), "StopUnit", installation_.socketUnit());
    callUnit(bus.get(), "StopUnit", installation_.serviceUnit());
    std::string disabled =
        callWithNames(bus.get(), "DisableUnitFiles", {installation_.socketUnit(), installation_.serviceUnit()}, 1);
    reload(bus.get());
    return disabled;
}

std::string SystemdUnits::approve() {
    std::string problem;
    Bus bus = open(address_, changeTimeout, true, problem);
    if (!bus) return problem;
    // A masked unit cannot be started, and the manager notices the unmasking only after the
    // reload.
    if (auto e = callWithNames(bus.get(), "UnmaskUnitFiles", {installation_.socketUnit()}, 1); !e.empty()) return e;
    if (auto e = reload(bus.get()); !e.empty()) return e;
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The outcome is ignored: there may be no failure to clear, and the start below reports
        // what matters.
        sd_bus_call_method(bus.get(), destination, managerPath, manager, "ResetFailedUnit", &error, nullptr, "s",
                           installation_.socketUnit().c_str());
        sd_bus_error_free(&error);
    }
    return callUnit(bus.get(), "StartUnit", installation_.socketUnit());
}

}  // namespace varnel
