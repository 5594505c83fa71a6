#pragma once
// The helper's log: one line per event. The installed helper writes them to
// stderr, where journald keeps them under the helper's label; tests capture
// them.
//
// Lines carry text from the peer (paths, roots), so they are escaped as the
// administrator's delete prompt shows a path (DeletePrompt::shown) before they
// go out: a peer can neither forge a second line, nor reorder or hide part of
// one, nor make the journal keep the line as unreadable data (it does so with
// a line that is not UTF-8 or holds a C1 control character such as NEL).
//
// Lines about what a peer asked for and how its connection came and went
// (peerLine), rather than about work done for it, are limited per user: a
// peer can make any number of them, and journald, once a service has sent
// it too many lines in a while, drops that service's later lines, the
// deletes' among them.
//
// Thread rule: line() and peerLine() may be called from any thread; an
// implementation of emit() takes its own lock or writes each line in one
// system call.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace varnel {

class HelperLog {
public:
    virtual ~HelperLog() = default;

    void line(std::string_view text) { emit(escape(text)); }

    // Each user has peerBurst such lines, and one more every peerRefill;
    // the rest are left out and counted, and the count is told before the
    // user's next line that goes out. Those of a favoured user (root, the
    // user at the active seat) are never left out.
    static constexpr size_t peerBurst = 64;
    static constexpr std::chrono::milliseconds peerRefill{1000};
    void peerLine(uint32_t uid, bool favoured, std::string_view text);

    // Backslash as "\\", ASCII control characters and bytes that are not
    // well-formed UTF-8 as "\xNN", other control, format (bidirectional
    // marks), separator, private-use and unassigned characters as
    // "\u{XXXX}"; letters of every script stay as they are.
    static std::string escape(std::string_view text);

protected:
    virtual void emit(const std::string& line) = 0;

private:
    struct PeerLines {
        size_t left = peerBurst;
        std::chrono::steady_clock::time_point refilled;
        size_t leftOut = 0;
    };
    std::mutex peerLock_;  // guards peers_
    std::map<uint32_t, PeerLines> peers_;
};

class StderrLog final : public HelperLog {
protected:
    void emit(const std::string& line) override;
};

}  // namespace varnel
