#pragma once
// The facts the application and its privileged helper agree on without
// talking first: the application identifier both derive, the helper's service
// label, the names of the two polkit actions, the identity texts each side
// demands of the other, the per-path delete result record and the shape of
// the calls that cross the helper's socket.
//
// Thread rule: every value here is constant after first use; the computed ones
// are function-local statics, so the first use may come from any thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

namespace HelperIdentity {

// The identifier of the released application.
inline constexpr std::string_view releaseAppIdentifier = "com.brennivald.Varnel";

// The application identifier for a program identifier (absent when the
// program has none): identifiers outside "com.brennivald.Varnel" and its
// dotted extensions fall back to the released one, and one trailing ".Helper"
// is dropped so that an application and its own helper get the same answer.
std::string appIdentifier(std::optional<std::string_view> identifier);

// appIdentifier of the running program's identifier. Linux programs carry no
// bundle identifier, so it is read once from the environment variable
// VARNEL_APP_IDENTIFIER (a development build sets it for both executables);
// unset, the released identifier.
const std::string& appIdentifier();

// appIdentifier() + ".Helper": the helper's service label, the name of its
// log and the identity the application expects of it.
const std::string& helperLabel();

// helperLabel() + ".plist". The helper is a socket-activated systemd service
// here; the name stays because both sides derive other names from the same
// rules and a stable name is easy to check.
const std::string& plistName();

// The helper executable's path inside the installed application folder. The
// installed layout keeps this relative path so that the application finds
// the helper it compares its launch hash with.
inline constexpr std::string_view executable = "Contents/MacOS/VarnelHelper";

// The ten-character identifier of the team that built the program, fixed at
// build time by the compile definition VARNEL_TEAM_IDENTIFIER; "0000000000"
// when the build supplies none.
std::string_view teamIdentifier();

// polkit action names. They do not follow appIdentifier(): a development build
// asks for the same two actions as the released one.
inline constexpr std::string_view scanRight = "com.brennivald.Varnel.scan";
inline constexpr std::string_view deleteRight = "com.brennivald.Varnel.delete";

// The identity requirement text naming `identifier` and teamIdentifier().
std::string requirement(std::string_view identifier);

// requirement(appIdentifier()): what the helper demands of every client.
const std::string& clientRequirement();
// requirement(helperLabel()): what the application demands of the helper.
const std::string& helperRequirement();

}  // namespace HelperIdentity

// A helper-side delete result that cannot be read: the text is not JSON, not
// an array of objects, or an object lacks a member or has one of the wrong
// type. `reason` is a lower-case fragment without a final full stop.
class HelperDeleteResultError : public std::exception {
public:
    explicit HelperDeleteResultError(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

// The helper's outcome for one path it was asked to delete; the fields of a
// delete failure, with code 0, an empty reason and stillThere false for an
// item that was deleted.
struct HelperDeleteResult {
    std::string path;
    int32_t code = 0;     // 0, an errno value, or -1 for a refusal
    std::string reason;   // a whole sentence for the user; empty when deleted
    bool stillThere = false;

    bool operator==(const HelperDeleteResult&) const = default;

    // One compact JSON array of objects with the members "path", "code",
    // "reason" and "stillThere", in the order given. Bytes of a path or reason
    // that are not UTF-8 are written as U+FFFD.
    static std::string encode(const std::vector<HelperDeleteResult>& results);
    // The same records as several such arrays, in order, each at most
    // `largest` bytes long: a reply of a delete of many paths is sent in
    // parts that each fit a frame. A record that does not fit a part alone
    // is left out, and counted in `leftOut` when it is given.
    static std::vector<std::string> encodeInParts(const std::vector<HelperDeleteResult>& results, size_t largest,
                                                  size_t* leftOut = nullptr);

    // Reads such an array as a whole. Every object needs all four members with
    // their JSON types ("code" an integer within 32 bits); unknown members are
    // ignored. Throws HelperDeleteResultError, and nothing is read, otherwise.
    static std::vector<HelperDeleteResult> decode(std::string_view json);
};

// The calls the helper answers over its socket. Every call ends in its reply
// callback, which the implementation runs exactly once, from any thread. The
// framing of calls and replies on the socket lives with the transport; the
// selector texts name each call on the wire and never change.
class HelperProtocol {
public:
    // Result codes are errno-style values, 0 meaning success.
    using IdentityReply = std::function<void(int32_t uid, int32_t pid, std::string launchHash)>;
    using DeleteReply = std::function<void(std::vector<uint8_t> resultsJSON, int32_t code, std::string message)>;
    using DeleteProgressReply = std::function<void(int64_t removed)>;
    using DeleteResultsReply = std::function<void(std::vector<uint8_t> resultsJSON, int64_t partsLeft)>;
    using ScanReply = std::function<void(int32_t code, std::string message)>;
    using ScanProgressReply = std::function<void(int64_t items, int64_t bytes, std::string folder)>;
    using DoneReply = std::function<void()>;

    static constexpr std::string_view identitySelector = "identityWithReply:";
    static constexpr std::string_view deleteSelector = "delete:authorization:withReply:";
    static constexpr std::string_view deleteProgressSelector = "deleteProgressWithReply:";
    static constexpr std::string_view scanSelector = "scan:authorization:withReply:";
    static constexpr std::string_view scanProgressSelector = "scanProgressWithReply:";
    static constexpr std::string_view stopScanSelector = "stopScanWithReply:";
    static constexpr std::string_view quitSelector = "quitWithReply:";
    static constexpr std::string_view deleteResultsSelector = "deleteResultsWithReply:";

    virtual ~HelperProtocol() = default;

    // The helper's uid, pid and the code identity it was launched with.
    virtual void identity(IdentityReply reply) = 0;
    // Deletes `paths` in order; `authorization` is the 32-byte external form of
    // a delete right. The reply carries the HelperDeleteResult JSON array, or
    // its first part when the whole would not fit in one frame: it then holds
    // fewer records than paths, and deleteResults gives the others.
    virtual void deleteItems(std::vector<std::string> paths, std::vector<uint8_t> authorization,
                             DeleteReply reply) = 0;
    // The next part of the latest delete's records, a JSON array like the
    // first, and how many parts are left after it; an empty array and 0 when
    // none is left.
    virtual void deleteResults(DeleteResultsReply reply) = 0;
    // Entries removed so far by the running deletion.
    virtual void deleteProgress(DeleteProgressReply reply) = 0;
    // Walks the folder of a ScanRequest property list, streaming chunks back
    // through the caller's ScanSink; `authorization` holds a scan right.
    virtual void scan(std::vector<uint8_t> request, std::vector<uint8_t> authorization, ScanReply reply) = 0;
    // Items and bytes counted so far and the folder being read.
    virtual void scanProgress(ScanProgressReply reply) = 0;
    virtual void stopScan(DoneReply reply) = 0;
    virtual void quit(DoneReply reply) = 0;
};

// What the application offers the helper during an administrator scan, on the
// same connection.
class ScanSink {
public:
    using ReceiveReply = std::function<void(int32_t status)>;  // 0 when stored, else an errno value
    using FinishReply = std::function<void()>;

    static constexpr std::string_view receiveSelector = "receive:thread:withReply:";
    static constexpr std::string_view finishSelector = "finish:withReply:";

    virtual ~ScanSink() = default;

    // One spill chunk of walker thread `thread`, lent for the call: its bytes
    // stay valid until receive returns, so a sink that replies later keeps a
    // copy. Calls for different threads may come at once (Connection.h).
    virtual void receive(std::span<const uint8_t> chunk, int64_t thread, ReceiveReply reply) = 0;
    // The StreamedResult property list; no chunk follows it.
    virtual void finish(std::vector<uint8_t> result, FinishReply reply) = 0;
};

}  // namespace varnel
