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
// Thread rule: line() may be called from any thread; an implementation of
// emit() takes its own lock or writes each line in one system call.

#include <string>
#include <string_view>

namespace varnel {

class HelperLog {
public:
    virtual ~HelperLog() = default;

    void line(std::string_view text) { emit(escape(text)); }

    // Backslash as "\\", ASCII control characters and bytes that are not
    // well-formed UTF-8 as "\xNN", other control, format (bidirectional
    // marks), separator, private-use and unassigned characters as
    // "\u{XXXX}"; letters of every script stay as they are.
    static std::string escape(std::string_view text);

protected:
    virtual void emit(const std::string& line) = 0;
};

class StderrLog final : public HelperLog {
protected:
    void emit(const std::string& line) override;
};

}  // namespace varnel
