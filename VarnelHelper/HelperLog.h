#pragma once
// The helper's log: one line per event. The installed helper writes them to
// stderr, where journald keeps them under the helper's label; tests capture
// them.
//
// Lines carry text from the peer (paths, roots), so every control character
// and backslash is escaped before a line goes out: a peer can neither forge
// a second line nor hide part of one.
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

    // Backslash as "\\", other bytes below 0x20 and 0x7f as "\xNN"; other
    // bytes (UTF-8 or not) stay as they are.
    static std::string escape(std::string_view text);

protected:
    virtual void emit(const std::string& line) = 0;
};

class StderrLog final : public HelperLog {
protected:
    void emit(const std::string& line) override;
};

}  // namespace varnel
