#pragma once
// The one error type of index files, part (spill) files and the edit journal.
// It carries what failed and where, never a message text: whoever shows it
// composes the sentence.

#include <cstdint>
#include <exception>
#include <string>

namespace varnel {

class IndexError : public std::exception {
public:
    enum class Case : uint8_t { write, open, damaged, outdated };

    static IndexError write(std::string path, int32_t code) { return {Case::write, std::move(path), code, {}, 0}; }
    static IndexError open(std::string path, int32_t code) { return {Case::open, std::move(path), code, {}, 0}; }
    // `reason` is a lower-case fragment without a final full stop.
    static IndexError damaged(std::string path, std::string reason) {
        return {Case::damaged, std::move(path), 0, std::move(reason), 0};
    }
    static IndexError outdated(std::string path, uint64_t version) {
        return {Case::outdated, std::move(path), 0, {}, version};
    }

    Case which() const { return case_; }
    const std::string& path() const { return path_; }
    int32_t code() const { return code_; }              // write, open: errno
    const std::string& reason() const { return reason_; }  // damaged
    uint64_t version() const { return version_; }       // outdated

    // Equal when the case and every field of that case are equal.
    bool operator==(const IndexError& other) const {
        return case_ == other.case_ && path_ == other.path_ && code_ == other.code_ && reason_ == other.reason_ &&
               version_ == other.version_;
    }

    const char* what() const noexcept override;

private:
    IndexError(Case c, std::string path, int32_t code, std::string reason, uint64_t version)
        : case_(c), path_(std::move(path)), code_(code), reason_(std::move(reason)), version_(version) {}

    Case case_;
    std::string path_;
    int32_t code_;
    std::string reason_;
    uint64_t version_;
};

}  // namespace varnel
