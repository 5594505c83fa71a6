/*
 * Asks polkit over D-Bus whether a process holds a right, and packs that process and right into a
 * fixed 32-byte claim that the other side can verify. The application's path is create(), then
 * copy() or claim(), then externalForm(), and free() at the end; the receiving side runs check(),
 * which compares the claim with the connection's peer and with /proc before it asks polkit. Both
 * copy() and check() go through an Authority and turn its reply into a status with status().
 * processStartTime() supplies the value that ties a pid to one process throughout. Failures on the
 * way leave a reply unanswered, which never becomes success.
 */
#include "VarnelCore/Helper/Rights.h"

#include <fcntl.h>
#include <unistd.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "VarnelCore/Helper/HelperIdentity.h"

namespace varnel {

namespace {

constexpr const char* polkitService = "org.freedesktop.PolicyKit1";
constexpr const char* polkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* polkitInterface = "org.freedesktop.PolicyKit1.Authority";
// status() compares a failed call's error with this name to tell a cancelled check from a service
// that could not answer.
constexpr const char* polkitCancelled = "org.freedesktop.PolicyKit1.Error.Cancelled";

// sd_bus_call takes microseconds: 300 * 1000 * 1000 is five minutes, time for a person to type a
// password. The quiet limit also covers listing and revoking, which show no dialog.
constexpr uint64_t interactiveTimeout = 300ull * 1000 * 1000;  // microseconds
constexpr uint64_t quietTimeout = 25ull * 1000 * 1000;

// polkit's CheckAuthorization flag that lets it start an authentication agent.
constexpr uint32_t polkitAllowUserInteraction = 1;

// Flushes queued messages and closes the connection before dropping the reference, so every return
// path ends the connection it opened.
struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A bus_error that is always freed.
struct BusError {
    // sd_bus_call fills this in through a pointer. The name stays null when no error was set,
    // which name() turns into an empty string.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string name() const { return error.name != nullptr ? error.name : ""; }
};

Bus openBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) {
        if (sd_bus_open_system(&bus) < 0) return nullptr;
        return Bus(bus);
    }
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Ownership starts here, before the setup calls, so that a failure in one of them still
    // releases the bus. Marking it as a bus client makes sd-bus send the Hello call that a message
    // bus expects first; without it the connection would be treated as a direct peer.
    Bus owned(bus);
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return nullptr;
    return owned;
}

Message newCall(sd_bus* bus, const char* method) {
    sd_bus_message* message = nullptr;
    if (sd_bus_message_new_method_call(bus, &message, polkitService, polkitPath, polkitInterface, method) < 0)
        return nullptr;
    return Message(message);
}

// polkit's subject of kind "unix-process". Giving the uid lets polkit check it
// against the process instead of reading it racily itself.
int appendProcessSubject(sd_bus_message* message, const Subject& subject) {
    // The 3 is the number of dictionary entries that follow, each a key, a variant signature and a
    // value. The arguments are variadic, so their C types must match the signature exactly; hence
    // the casts to 32 bits for "u" and "i".
    return sd_bus_message_append(message, "(sa{sv})", "unix-process", 3, "pid", "u", uint32_t(subject.pid),
                                 "start-time", "t", subject.startTime, "uid", "i", int32_t(subject.uid));
}

// Reads one a{sv} member of a subject; leaves the others.
struct SubjectFields {
    std::string kind;
    std::optional<uint32_t> pid;
    std::optional<uint64_t> startTime;
};

// Expects the read position right before the subject and, on success, leaves it right after, so
// the caller can go on with the next members. Returns a negative errno on failure. A subject of
// another kind reads well too, but leaves pid and startTime absent.
int readSubject(sd_bus_message* message, SubjectFields& out) {
    int r = sd_bus_message_enter_container(message, 'r', "sa{sv}");
    // Zero means there is nothing left to enter; it becomes an error because callers test only for
    // negative values.
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    const char* kind = nullptr;
    if ((r = sd_bus_message_read(message, "s", &kind)) < 0) return r;
    out.kind = kind;
    if ((r = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0) return r;
        std::string_view name = key;
        // Entering the variant fails without moving when it holds another type. The entry then
        // falls through to the skip below, so a pid of an unexpected type counts as absent instead
        // of failing the whole read.
        if (name == "pid" && sd_bus_message_enter_container(message, 'v', "u") > 0) {
            uint32_t pid = 0;
            if ((r = sd_bus_message_read(message, "u", &pid)) < 0) return r;
            out.pid = pid;
            if ((r = sd_bus_message_exit_container(message)) < 0) return r;
        } else if (name == "start-time" && sd_bus_message_enter_container(message, 'v', "t") > 0) {
            uint64_t start = 0;
            if ((r = sd_bus_message_read(message, "t", &start)) < 0) return r;
            out.startTime = start;
            if ((r = sd_bus_message_exit_container(message)) < 0) return r;
        } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    }
    if (r < 0) return r;
    // Leaves the dictionary first and then the structure, the reverse of the order they were
    // entered in.
    if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    return sd_bus_message_exit_container(message);
}

// Little-endian fields of the external form.
void put32(uint8_t* at, uint32_t value) {
    // Shifting instead of copying memory gives the same bytes on any host: 0x01020304 is stored as
    // 04 03 02 01.
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}
void put64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = uint8_t(value >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(at[i]) << (8 * i);
    return value;
}
uint64_t get64(const uint8_t* at) {
    uint64_t value = 0;
    // The cast must come before the shift: a bare byte is promoted to int, and shifting that by 32
    // or more is undefined.
    for (int i = 0; i < 8; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// check() compares these bytes and the version exactly, so both sides of the socket must agree on
// them whenever the layout changes.
constexpr uint8_t formMagic[4] = {'V', 'R', 'N', 'R'};
constexpr uint8_t formVersion = 1;

// The details of a check: the dialog's message when there is one and polkit
// takes it from this process, which it does only from root.
Authority::Details promptDetails(const std::optional<std::string>& prompt) {
    Authority::Details details;
    if (prompt && ::geteuid() == 0) details["polkit.message"] = *prompt;
    return details;
}

// The right's number in the external form; 0 for a right of no helper request.
uint8_t rightNumber(std::string_view right) {
    if (right == HelperIdentity::scanRight) return 1;
    if (right == HelperIdentity::deleteRight) return 2;
    return 0;
}

}  // namespace

std::optional<uint64_t> processStartTime(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The line is short (52 fields of numbers and a name of at most 16 bytes);
    // 4 KiB holds it whole.
    char buffer[4096];
    // Reads may come back short, so they are gathered until end of file or until 4095 bytes are
    // in, which keeps one byte for the terminator. An error other than EINTR ends the loop like
    // end of file; if nothing was read, no ')' is found below and the result is absent.
    size_t used = 0;
    for (;;) {
        ssize_t got = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += size_t(got);
        if (used == sizeof buffer - 1) break;
    }
    ::close(fd);
    buffer[used] = '\0';
    // The name in parentheses may hold blanks and ')' itself: the fields start
    // after the last ')'. Field 3 follows it; the start time is field 22.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) return std::nullopt;
    const char* at = close + 1;
    // Each round skips blanks and then one field. The 19 rounds pass over fields 3 to 21, so "at"
    // ends up before field 22. A line that ends early gives no value.
    for (int field = 3; field < 22; ++field) {
        while (*at == ' ') ++at;
        if (*at == '\0') return std::nullopt;
        while (*at != ' ' && *at != '\0') ++at;
    }
    while (*at == ' ') ++at;
    // strtoull would accept a sign and wrap a negative number to a huge one, so the first
    // character must be a digit.
    if (*at < '0' || *at > '9') return std::nullopt;
    // strtoull reports overflow only through errno and leaves it alone on success, so an old value
    // must be cleared first.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(at, &end, 10);
    if (errno != 0 || (*end != ' ' && *end != '\0' && *end != '\n')) return std::nullopt;
    return uint64_t(value);
}

// The call's body is the subject, the action id, the string details, the flags and a cancellation
// id, appended in exactly that order. Every early return hands back a reply with answered still
// false, which status() maps to canceled or internal.
AuthorityReply PolkitAuthority::checkAuthorization(const Subject& subject, const std::string& actionId,
                                                   const Details& details, bool allowInteraction) {
    AuthorityReply answer;
    Bus bus = openBus(address_);
    if (!bus) return answer;
    Message call = newCall(bus.get(), "CheckAuthorization");
    if (!call) return answer;
    sd_bus_message* m = call.get();
    if (appendProcessSubject(m, subject) < 0 || sd_bus_message_append(m, "s", actionId.c_str()) < 0 ||
        sd_bus_message_open_container(m, 'a', "{ss}") < 0)
        return answer;
    for (const auto& [key, value] : details)
        if (sd_bus_message_append(m, "{ss}", key.c_str(), value.c_str()) < 0) return answer;
    if (sd_bus_message_close_container(m) < 0 ||
        sd_bus_message_append(m, "us", allowInteraction ? polkitAllowUserInteraction : 0u, "") < 0)
        return answer;
    // This sets a flag in the message header, apart from polkit's own flag in the body; both
    // follow allowInteraction.
    if (allowInteraction) sd_bus_message_set_allow_interactive_authorization(m, 1);

    BusError error;
    sd_bus_message* rawReply = nullptr;
    int r = sd_bus_call(bus.get(), m, allowInteraction ? interactiveTimeout : quietTimeout, &error.error, &rawReply);
    Message reply(rawReply);
    if (r < 0) {
        answer.error = error.name();
        // Gives a failed call without an error name a name of its own, since an empty error stands
        // for having had no bus to ask.
        if (answer.error.empty()) answer.error = "org.freedesktop.DBus.Error.NoReply";
        return answer;
    }

    // (bba{ss}): is_authorized, is_challenge, details.
    int authorized = 0;
    // sd-bus writes a D-Bus boolean as a whole int, so these two cannot be bool.
    int challenge = 0;
    std::map<std::string, std::string> replyDetails;
    if (sd_bus_message_enter_container(reply.get(), 'r', "bba{ss}") <= 0 ||
        sd_bus_message_read(reply.get(), "bb", &authorized, &challenge) < 0 ||
        sd_bus_message_enter_container(reply.get(), 'a', "{ss}") < 0) {
        answer.error = "org.freedesktop.DBus.Error.InvalidSignature";
        return answer;
    }
    // These point into the reply message and are valid only while it lives; the map takes copies.
    const char* key = nullptr;
    const char* value = nullptr;
    while ((r = sd_bus_message_read(reply.get(), "{ss}", &key, &value)) > 0) replyDetails[key] = value;
    if (r < 0) {
        answer.error = "org.freedesktop.DBus.Error.InvalidSignature";
        return answer;
    }
    // Set only after the whole reply was read, so a malformed answer that began with "authorized"
    // still grants nothing.
    answer.answered = true;
    answer.isAuthorized = authorized != 0;
    answer.isChallenge = challenge != 0;
    answer.details = std::move(replyDetails);
    return answer;
}

// Works in two passes: it collects the matching ids from the session's list, then revokes each by
// id. A list that breaks off with a read error in an entry revokes nothing.
void PolkitAuthority::revokeTemporary(const Subject& subject, const std::string& actionId) {
    char* rawSession = nullptr;
    if (sd_pid_get_session(subject.pid, &rawSession) < 0 || rawSession == nullptr) return;
    std::string session = rawSession;
    std::free(rawSession);

    Bus bus = openBus(address_);
    if (!bus) return;
    Message call = newCall(bus.get(), "EnumerateTemporaryAuthorizations");
    if (!call ||
        sd_bus_message_append(call.get(), "(sa{sv})", "unix-session", 1, "session-id", "s", session.c_str()) < 0)
        return;
    BusError error;
    sd_bus_message* rawReply = nullptr;
    if (sd_bus_call(bus.get(), call.get(), quietTimeout, &error.error, &rawReply) < 0) return;
    Message reply(rawReply);

    // a(ss(sa{sv})tt): id, action id, subject, obtained, expires.
    std::vector<std::string> ours;
    if (sd_bus_message_enter_container(reply.get(), 'a', "(ss(sa{sv})tt)") < 0) return;
    while (sd_bus_message_enter_container(reply.get(), 'r', "ss(sa{sv})tt") > 0) {
        const char* id = nullptr;
        const char* action = nullptr;
        SubjectFields held;
        uint64_t obtained = 0;
        uint64_t expires = 0;
        if (sd_bus_message_read(reply.get(), "ss", &id, &action) < 0 || readSubject(reply.get(), held) < 0 ||
            sd_bus_message_read(reply.get(), "tt", &obtained, &expires) < 0 ||
            sd_bus_message_exit_container(reply.get()) < 0)
            return;
        // An entry without a pid never matches, while one without a start time matches on the pid
        // alone. For pid 500 started at 9000, an entry of 500 with no start time matches, and one
        // of 500 started at 8000 does not.
        bool sameProcess = held.kind == "unix-process" && held.pid == uint32_t(subject.pid) &&
                           (!held.startTime || *held.startTime == subject.startTime);
        if (sameProcess && actionId == action) ours.emplace_back(id);
    }
    // The ids are tried independently: one that cannot be revoked does not keep the rest from
    // being tried.
    for (const std::string& id : ours) {
        Message revoke = newCall(bus.get(), "RevokeTemporaryAuthorizationById");
        if (!revoke || sd_bus_message_append(revoke.get(), "s", id.c_str()) < 0) continue;
        BusError ignored;
        sd_bus_message* done = nullptr;
        sd_bus_call(bus.get(), revoke.get(), quietTimeout, &ignored.error, &done);
        sd_bus_message_unref(done);
    }
}

namespace Rights {

Authority& systemAuthority() {
    // Built on the first call, which C++ makes safe between threads, and shared from then on. It
    // holds only its address, so concurrent calls do not meet.
    static PolkitAuthority authority;
    return authority;
}

Created create() {
    Created created;
    int32_t pid = int32_t(::getpid());
    std::optional<uint64_t> start = processStartTime(pid);
    if (!start) {
        created.status = internal;
        return created;
    }
    // The right starts empty, so externalForm() gives nothing until copy() or claim() has recorded
    // one.
    created.authorization = Authorization{Subject{pid, uint32_t(::geteuid()), *start}, {}};
    return created;
}

int32_t copy(const std::string& right, Authorization& authorization, const std::optional<std::string>& prompt,
             uint32_t flags, Authority& authority) {
    AuthorityReply reply = authority.checkAuthorization(authorization.subject, right, promptDetails(prompt),
                                                        (flags & flagInteractionAllowed) != 0);
    // Any status but success leaves the recorded right as it was: after a granted scan right, a
    // denied delete right still leaves scan in the authorization.
    int32_t result = status(reply);
    if (result == success) authorization.right = right;
    return result;
}

int32_t copy(const std::string& right, Authorization& authorization, const std::optional<std::string>& prompt,
             uint32_t flags) {
    return copy(right, authorization, prompt, flags, systemAuthority());
}

// The recorded right replaces an earlier one, and free() with flagDestroyRights acts on it as
// well.
void claim(const std::string& right, Authorization& authorization) { authorization.right = right; }

std::optional<ExternalForm> externalForm(const Authorization& authorization) {
    uint8_t number = rightNumber(authorization.right);
    if (number == 0) return std::nullopt;
    // Starts as all zeros, which bytes 6, 7 and 24 to 31 must remain, because check() refuses a
    // form where they are not.
    ExternalForm form{};
    std::memcpy(form.data(), formMagic, sizeof formMagic);
    form[4] = formVersion;
    form[5] = number;
    // For example, pid 258 (0x0102) fills bytes 8 to 11 with 02 01 00 00.
    put32(form.data() + 8, uint32_t(authorization.subject.pid));
    put32(form.data() + 12, authorization.subject.uid);
    put64(form.data() + 16, authorization.subject.startTime);
    return form;
}

int32_t check(const std::string& right, std::span<const uint8_t> form, const Peer& peer, Authority& authority,
              const std::optional<std::string>& prompt) {
    // Must come first: everything below reads at fixed offsets up to byte 31.
    if (form.size() != externalFormSize) return invalidRef;
    const uint8_t* bytes = form.data();
    // The number comes from the right the caller is about to serve, not from the form. A right
    // without a number gives 0 and is refused outright, so it cannot match a form whose byte 5 is
    // zero.
    uint8_t number = rightNumber(right);
    if (std::memcmp(bytes, formMagic, sizeof formMagic) != 0 || bytes[4] != formVersion || number == 0 ||
        bytes[5] != number || bytes[6] != 0 || bytes[7] != 0 || get64(bytes + 24) != 0)
        return invalidRef;

    Subject claimed{int32_t(get32(bytes + 8)), get32(bytes + 12), get64(bytes + 16)};
    if (peer.pid <= 0 || claimed.pid != peer.pid || claimed.uid != peer.uid ||
        claimed.startTime != peer.startTime)
        return invalidRef;
    // Read again now: a process that has since exited and whose pid was
    // reused has another start time.
    std::optional<uint64_t> start = processStartTime(peer.pid);
    if (!start || *start != claimed.startTime) return invalidRef;

    // By now the claimed subject equals the peer, so polkit is asked about the process that really
    // connected. Passing a prompt does two things: it supplies the message and it allows the
    // dialog.
    return status(authority.checkAuthorization(claimed, right, promptDetails(prompt), prompt.has_value()));
}

int32_t check(const std::string& right, std::span<const uint8_t> form, const Peer& peer) {
    return check(right, form, peer, systemAuthority());
}

void free(Authorization& authorization, uint32_t flags, Authority& authority) {
    // Revoking needs the recorded right, so it comes before the clear. A second call finds the
    // right empty and revokes nothing.
    if ((flags & flagDestroyRights) != 0 && !authorization.right.empty())
        authority.revokeTemporary(authorization.subject, authorization.right);
    authorization.right.clear();
}

void free(Authorization& authorization, uint32_t flags) { free(authorization, flags, systemAuthority()); }

// The order decides. An unanswered reply is settled before its other fields are looked at, and a
// dismissal is tested before isChallenge, so a reply carrying both is canceled and not
// interactionNotAllowed.
int32_t status(const AuthorityReply& reply) {
    if (!reply.answered) return reply.error == polkitCancelled ? canceled : internal;
    if (reply.isAuthorized) return success;
    auto dismissed = reply.details.find("polkit.dismissed");
    if (dismissed != reply.details.end() && !dismissed->second.empty()) return canceled;
    if (reply.isChallenge) return interactionNotAllowed;
    return denied;
}

// internal has no words of its own and comes out as "OSStatus -60008".
std::string describe(int32_t value) {
    switch (value) {
    case success: return "granted";
    case invalidRef: return "invalid authorization";
    case denied: return "denied";
    case canceled: return "canceled";
    case interactionNotAllowed: return "needs a prompt";
    default: return "OSStatus " + std::to_string(value);
    }
}

}  // namespace Rights

}  // namespace varnel
