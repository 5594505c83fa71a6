#pragma once
// What every connection's service shares with the rest of the helper. The
// installed helper fills it once at start-up (HelperDaemon); tests fill it
// with their own authority, log, peer check, remover and short waits.
//
// Thread rule: set up before the first connection, read-only afterwards; the
// objects it points to have their own rules.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/Frame.h"
#include "VarnelCore/Helper/PeerCredentials.h"
#include "VarnelCore/Helper/Rights.h"

namespace varnel {

class HelperLog;
class IdleExit;
class Jobs;

// The room one of the largest frames takes once decoded, as the frame
// budgets count it (FrameFormat::decodedSize): a delete of 20 MiB of paths
// of 60 bytes or more, each path a string. Shorter paths take more; a frame
// of empty ones takes over eight times its bytes, and passes only alone.
inline constexpr size_t largestDecodedFrame = FrameFormat::maxBody + FrameFormat::maxBody / 2;

// What one client, and all of them together, may make the helper hold: the
// socket is open to every local user. The application sends its calls one after another, polls
// progress every few hundred milliseconds and reads every reply at once, so
// none of these ever holds it back.
inline Connection::Limits defaultClientLimits() {
    Connection::Limits limits;
    limits.queuedCalls = 32;
    limits.queuedBytes = 4u << 20;
    limits.sendTimeout = std::chrono::seconds(10);
    limits.quietLimit = std::chrono::seconds(5);
    limits.workLimit = std::chrono::seconds(20);
    // All clients together hold no more than two of the largest frames at a
    // time (and the favoured users two more of their own, favouredFrames),
    // and what a client made the helper hold goes back to the system when it
    // has gone.
    limits.shared = std::make_shared<FrameBudget>(2 * largestDecodedFrame);
    limits.giveBack = true;
    return limits;
}

struct HelperContext {
    HelperLog* log = nullptr;
    std::string launchHash;
    IdleExit* idle = nullptr;
    Jobs* jobs = nullptr;
    Authority* authority = nullptr;
    // Why a peer may not make guarded calls; empty when it may.
    std::function<std::string(const PeerCredentials&)> peerCheck;
    // Users whose connections never count against the cap in all, so that
    // other accounts cannot take their places: root and the user at the
    // active seat in the installed helper. Asked once per connection; none
    // when empty.
    std::function<bool(uid_t)> favoured;
    // The bytes of frames that the connections of favoured users share, in
    // place of the client limits' shared budget: a call holds its frame's
    // bytes until it has run, and a delete runs until the administrator has
    // answered, so that two deletes of other accounts waiting for a person
    // would otherwise hold every byte the favoured users' calls need.
    std::shared_ptr<FrameBudget> favouredFrames =
        std::make_shared<FrameBudget>(2 * largestDecodedFrame);
    // Removes one item, which must be `expected` right before it goes;
    // throws DeleteFailure.
    std::function<void(const std::string& path, DeleteCounter* counter, const ItemIdentity& expected)> remove =
        [](const std::string& path, DeleteCounter* counter, const ItemIdentity& expected) {
            Deleter::deleteImmediately(path, counter, expected);
        };
    // Asked by an accepted quit request, after its reply went out.
    std::function<void()> quit;

    // The longest part of a delete's records, in bytes of JSON: a part and
    // the fields of its reply fit one frame.
    size_t resultsPart = FrameFormat::maxBody - 4096;

    std::chrono::milliseconds chunkWait{120'000};  // per `receive`
    std::chrono::milliseconds finishWait{60'000};
    Connection::Limits clientLimits = defaultClientLimits();
};

}  // namespace varnel
