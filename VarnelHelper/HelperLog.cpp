/*
 * Escapes each line and writes it to stderr, after holding lines about ordinary peers to a
 * per-user allowance that refills with time. The allowance is settled under a lock, the writing is
 * done outside it.
 */
#include "VarnelHelper/HelperLog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "VarnelCore/Helper/DeletePrompt.h"

namespace varnel {

std::string HelperLog::escape(std::string_view text) { return DeletePrompt::shown(text); }

void HelperLog::peerLine(uint32_t uid, bool favoured, std::string_view text) {
    if (favoured) return line(text);
    size_t leftOut = 0;
    {
        std::lock_guard guard(peerLock_);
        const auto now = std::chrono::steady_clock::now();
        // Users whose lines are all back and none left out need no entry.
        if (peers_.size() >= 4096) {
            // After 64 seconds without a refill the allowance is full again, so a new entry would
            // behave the same.
            std::erase_if(peers_, [&](const auto& entry) {
                const PeerLines& lines = entry.second;
                return lines.leftOut == 0 && now - lines.refilled >= peerBurst * peerRefill;
            });
        }
        auto [at, fresh] = peers_.try_emplace(uid);
        PeerLines& lines = at->second;
        if (fresh) lines.refilled = now;
        // Only whole periods are credited and the remainder stays in refilled: after 2.5 seconds a
        // user earns 2 lines and keeps 500 ms towards the next.
        const auto earned = size_t((now - lines.refilled) / peerRefill);
        if (earned > 0) {
            lines.left = std::min(peerBurst, lines.left + earned);
            lines.refilled += earned * peerRefill;
        }
        if (lines.left == 0) {
            ++lines.leftOut;
            return;
        }
        --lines.left;
        // Taken and zeroed under the lock, so two threads never report the same omissions.
        leftOut = std::exchange(lines.leftOut, 0);
    }
    if (leftOut > 0)
        line("left out " + std::to_string(leftOut) + " lines about connections of uid " + std::to_string(uid));
    line(text);
}

void StderrLog::emit(const std::string& line) {
    // One write per line, so lines of different threads never interleave.
    std::string whole = line + "\n";
    size_t done = 0;
    while (done < whole.size()) {
        ssize_t written = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // The rest of the line is dropped, so a broken stderr cannot loop here forever.
        if (written <= 0) return;
        done += size_t(written);
    }
}

}  // namespace varnel
