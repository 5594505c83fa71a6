#pragma once
// The one error type of a scan itself (index and part files fail with
// IndexError). Carries what failed and where, no message text.

#include <cstdint>
#include <exception>
#include <string>

namespace varnel {

class ScanError : public std::exception {
public:
    // Tag order is fixed: it crosses processes as a number.
    enum class Case : uint8_t { unreadableRoot = 0, notAFolder = 1, indexNotWritten = 2, networkVolume = 3, cancelled = 4 };

    static ScanError unreadableRoot(std::string path, int32_t code) { return {Case::unreadableRoot, std::move(path), code}; }
    static ScanError notAFolder(std::string path) { return {Case::notAFolder, std::move(path), 0}; }
    static ScanError indexNotWritten(int32_t code) { return {Case::indexNotWritten, {}, code}; }
    static ScanError networkVolume(std::string path) { return {Case::networkVolume, std::move(path), 0}; }
    static ScanError cancelled() { return {Case::cancelled, {}, 0}; }

    Case which() const { return case_; }
    const std::string& path() const { return path_; }  // unreadableRoot, notAFolder, networkVolume
    int32_t code() const { return code_; }              // unreadableRoot, indexNotWritten: errno

    bool operator==(const ScanError& other) const {
        return case_ == other.case_ && path_ == other.path_ && code_ == other.code_;
    }

    const char* what() const noexcept override;

private:
    ScanError(Case c, std::string path, int32_t code) : case_(c), path_(std::move(path)), code_(code) {}
    Case case_;
    std::string path_;
    int32_t code_;
};

}  // namespace varnel
