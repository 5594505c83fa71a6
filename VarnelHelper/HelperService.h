#pragma once
// The helper's end of one connection: the HelperProtocol calls of one
// client. At most one administrator scan runs per connection, on a thread of
// its own, and streams its chunks back over the same connection; a delete
// runs on a thread of its own and replies from there.
//
// Every call but identity and the two progress calls is made only for a peer
// that passes the context's peer check, asked again for each call; scans and
// deletes then need polkit's grant of their right. For a delete the helper
// lets polkit ask the administrator, in a dialog whose message it words
// itself from the paths (DeletePrompt), never from the client. It records
// what each path leads to (device, inode, type, birth time) before it asks,
// and deletes only those items: another item that takes a path while the
// administrator decides (a folder renamed onto it, a link, a mount) is left
// alone and reported with Deleter::changedCode. An
// authorization check runs on a job thread: when the connection ends while
// it is pending, the call stops waiting for it at once and counts as
// cancelled, and a check that comes back after the end counts as cancelled
// too, so nothing starts for a client that is gone.
//
// A delete's records go back in parts that each fit a frame (the context's
// `resultsPart`): its reply carries the first, and the service keeps the
// others, of its latest delete, for deleteResults until the connection ends.
// Nothing a delete meets ends the helper: a remover that throws anything
// else than a DeleteFailure fails that path, and a delete that cannot go on
// replies a failure (code `failed`).
//
// A quit is taken from root, and from any other client only while no other
// connection has work (a scan, a delete, or the authorization one waits
// for, `othersWorking`): one user's quit stops the helper accepting, and
// would leave everyone else's new connections waiting until that work is
// done. Refused, it is answered all the same, and logged.
//
// Thread rule: the protocol calls come from the connection's executor, one at
// a time. `lock_` guards `walk_`, `deleting_`, `checks_`, `gone_` and
// `resultParts_`; it is never held across a reply, a wait or a walk.
// invalidated() comes from the connection's reader thread.

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Scan/StreamedWalk.h"
#include "VarnelHelper/HelperContext.h"

namespace varnel {

class HelperService final : public HelperProtocol, public std::enable_shared_from_this<HelperService> {
public:
    static constexpr int32_t busy = 16;
    static constexpr int32_t invalid = 22;
    static constexpr int32_t notAuthorized = 1;
    static constexpr int32_t failed = EIO;  // a delete that could not go on

    // `favoured`: the peer's user is one of the context's favoured users,
    // whose lines in the log are never left out (HelperLog::peerLine).
    // `othersWorking`: whether a connection other than this one has work;
    // none when nobody else can (a helper of one connection).
    HelperService(const HelperContext& context, std::weak_ptr<Connection> connection, PeerCredentials peer,
                  bool favoured = false, std::function<bool()> othersWorking = {});

    void identity(IdentityReply reply) override;
    void deleteItems(std::vector<std::string> paths, std::vector<uint8_t> authorization, DeleteReply reply) override;
    void deleteProgress(DeleteProgressReply reply) override;
    void deleteResults(DeleteResultsReply reply) override;
    void scan(std::vector<uint8_t> request, std::vector<uint8_t> authorization, ScanReply reply) override;
    void scanProgress(ScanProgressReply reply) override;
    void stopScan(DoneReply reply) override;
    void quit(DoneReply reply) override;

    // The connection ended: cancels the running walk and every pending
    // authorization check.
    void invalidated();

private:
    struct Check;

    // Empty when the peer may make `call`; else logs the refusal and gives
    // why.
    std::string refusal(std::string_view call);
    // Rights::check on a job thread, with `prompt` as the password dialog's
    // message when one is given; canceled when the connection ended before
    // or while it ran.
    int32_t authorize(const std::string& right, const std::vector<uint8_t>& form,
                      std::optional<std::string> prompt = std::nullopt);
    void scanBody(std::shared_ptr<Connection> connection, std::shared_ptr<StreamedWalk> walk, ScanRequest request);
    // Removes each chosen item, keeps the records' later parts and replies
    // with the first.
    void deleteBody(const std::vector<std::string>& paths, const std::vector<std::optional<ItemIdentity>>& chosen,
                    DeleteCounter* counter, const DeleteReply& reply);

    const HelperContext& context_;
    const std::weak_ptr<Connection> connection_;
    const PeerCredentials peer_;
    const bool favoured_;
    const std::function<bool()> othersWorking_;

    std::mutex lock_;
    std::shared_ptr<StreamedWalk> walk_;
    std::shared_ptr<DeleteCounter> deleting_ = std::make_shared<DeleteCounter>();
    std::vector<std::shared_ptr<Check>> checks_;
    bool gone_ = false;
    std::deque<std::string> resultParts_;  // of the latest delete, not yet asked for
};

}  // namespace varnel
