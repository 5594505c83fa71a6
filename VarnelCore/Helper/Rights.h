#pragma once
// The two polkit actions that guard the privileged helper, checked the same
// way on both sides of its socket.
//
// For a scan the application makes an Authorization for its own process,
// copies the right into it (polkit asks for the administrator password here;
// with auth_admin_keep it then keeps the answer for that process a few
// minutes) and sends the helper the 32-byte external form with the request.
// For a delete it only names the right in its claim, and the helper asks for
// the password itself, with a message it words from the paths it is to
// delete. The external form is only a claim: it names the right and the
// process (pid, uid, start time). The helper believes none of it until it
// matches the connection's real credentials, and then asks polkit whether
// that process holds the right: for a scan without interaction, for a delete
// with the password dialog allowed.
//
// Statuses are the 32-bit authorization status values the application and the
// helper already exchange, with the same words, so that messages read the same
// on every platform. Nothing here throws or logs.
//
// Thread rule: no shared state. Every call through PolkitAuthority opens its
// own bus connection, so all functions may run on any thread at once.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// A process as polkit names it; the start time tells a process from a later
// one that got the same pid.
struct Subject {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint64_t startTime = 0;  // clock ticks after boot: field 22 of /proc/<pid>/stat

    bool operator==(const Subject&) const = default;
};

// The start time of process `pid`; absent when the process is gone or its stat
// line cannot be read.
std::optional<uint64_t> processStartTime(int32_t pid);

// One CheckAuthorization answer as polkit gave it.
struct AuthorityReply {
    bool answered = false;  // false: the call failed and `error` says how
    bool isAuthorized = false;
    bool isChallenge = false;  // authorization needs authentication that was not done
    std::map<std::string, std::string> details;
    std::string error;  // the D-Bus error name of a failed call; empty when there was no bus to ask
};

// The authorization service. PolkitAuthority is the real one; tests give their
// own.
class Authority {
public:
    using Details = std::map<std::string, std::string>;

    virtual ~Authority() = default;
    virtual AuthorityReply checkAuthorization(const Subject& subject, const std::string& actionId,
                                              const Details& details, bool allowInteraction) = 0;
    // Withdraws what `subject` keeps of `actionId` from an earlier
    // authentication, as far as the service allows; failures are ignored.
    virtual void revokeTemporary(const Subject& subject, const std::string& actionId) = 0;
};

// polkit on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), or on the bus at
// `address` when one is given. Each call opens and closes its own connection.
class PolkitAuthority final : public Authority {
public:
    explicit PolkitAuthority(std::string address = {}) : address_(std::move(address)) {}

    // Interactive calls wait up to five minutes for the person at the password
    // dialog; others up to 25 seconds.
    AuthorityReply checkAuthorization(const Subject& subject, const std::string& actionId, const Details& details,
                                      bool allowInteraction) override;
    // polkit manages kept authorizations only per login session: the
    // subject's logind session is asked for its list, and the entries of this
    // process and action are revoked one by one. Without a logind session
    // polkit offers no way to withdraw them; they lapse on their own.
    void revokeTemporary(const Subject& subject, const std::string& actionId) override;

private:
    std::string address_;
};

namespace Rights {

// Statuses.
inline constexpr int32_t success = 0;                   // "granted"
inline constexpr int32_t invalidRef = -60002;           // the external form is no authorization of this peer
inline constexpr int32_t denied = -60005;
inline constexpr int32_t canceled = -60006;             // the person dismissed the password dialog
inline constexpr int32_t interactionNotAllowed = -60007;  // a password is needed and nobody was asked
inline constexpr int32_t internal = -60008;             // polkit could not be asked or answered nonsense

// Authorization flags. Only interactionAllowed changes what polkit is asked;
// extending and pre-authorizing are what every polkit check does anyway, and
// destroyRights matters to free().
inline constexpr uint32_t flagDefaults = 0;
inline constexpr uint32_t flagInteractionAllowed = 1;
inline constexpr uint32_t flagExtendRights = 2;
inline constexpr uint32_t flagDestroyRights = 8;
inline constexpr uint32_t flagPreAuthorize = 16;

inline constexpr size_t externalFormSize = 32;
using ExternalForm = std::array<uint8_t, externalFormSize>;

// An authorization of the application's own process.
struct Authorization {
    Subject subject;
    std::string right;  // the right copied or claimed into it last; empty until then
};

struct Created {
    std::optional<Authorization> authorization;  // present exactly when status is success
    int32_t status = success;
};

// The connection's credentials as the kernel reports them (SO_PEERCRED),
// with the start time of that pid read when the connection was made: the
// process that connected, not whichever holds its pid by the time of a call.
struct Peer {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint64_t startTime = 0;
};

// The process the system's polkit asks about on behalf of every overload
// below that takes no Authority.
Authority& systemAuthority();

// An authorization for this process (its pid, effective uid and start time);
// no service is asked. internal when /proc cannot tell the start time.
Created create();

// Asks for `right` for the authorization's process, with the password dialog
// when `flags` has flagInteractionAllowed. On success the right is recorded in
// `authorization` for externalForm(). polkit takes the dialog's message from
// the policy file and accepts a message of the caller's ("polkit.message")
// only from uid 0, failing the whole check for anyone else; so `prompt` is
// passed only when this process runs as root, and with no prompt no details
// at all are passed.
int32_t copy(const std::string& right, Authorization& authorization, const std::optional<std::string>& prompt,
             uint32_t flags, Authority& authority);
int32_t copy(const std::string& right, Authorization& authorization, const std::optional<std::string>& prompt,
             uint32_t flags);

// Records `right` in the authorization without asking anyone, for a right
// the helper asks the administrator for itself (the delete right): only
// externalForm() reads it.
void claim(const std::string& right, Authorization& authorization);

// The 32-byte claim that travels to the helper, little-endian:
//   0  "VRNR"       4  version 1    5  right (1 scan, 2 delete)    6  two zero bytes
//   8  pid (u32)   12  uid (u32)   16  start time (u64)            24  eight zero bytes
// Absent until a scan or delete right was copied into the authorization.
std::optional<ExternalForm> externalForm(const Authorization& authorization);

// In the helper: whether the connection's process holds `right`. The claim must
// be 32 bytes of the layout above, name `right`, and name exactly the peer's
// pid, uid and start time, which /proc must still give for that pid; any
// difference is invalidRef, and polkit is not asked. So a connection whose
// process has gone can never stand for a later process that got its pid.
// Otherwise polkit is asked for that process: without interaction when there
// is no `prompt`; with one, polkit may ask for the administrator's password
// in a dialog that shows it (passed as copy() passes its prompt, so only by
// root, the helper's user).
int32_t check(const std::string& right, std::span<const uint8_t> externalForm, const Peer& peer,
              Authority& authority, const std::optional<std::string>& prompt = std::nullopt);
int32_t check(const std::string& right, std::span<const uint8_t> externalForm, const Peer& peer);

// Ends the application's use of an authorization. With flagDestroyRights, what
// polkit kept for the recorded right is revoked. Clears the recorded right.
void free(Authorization& authorization, uint32_t flags, Authority& authority);
void free(Authorization& authorization, uint32_t flags);

// The status of one polkit answer: authorized is success; a dismissed dialog
// canceled; a challenge interactionNotAllowed, with or without interaction
// asked for (interaction asked but no authentication agent to ask the
// password); any other refusal denied. A failed call is canceled when polkit
// says the check was cancelled, else internal, so that a missing service never
// grants anything.
int32_t status(const AuthorityReply& reply);

// "granted", "invalid authorization", "denied", "canceled", "needs a prompt",
// else "OSStatus <decimal>".
std::string describe(int32_t status);

}  // namespace Rights

}  // namespace varnel
