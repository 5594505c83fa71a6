#pragma once
// A whole file mapped private and writable: stores land in copy-on-write pages
// of this process and never reach the file. Immutable after creation, so any
// number of threads read it at once; unmapped with its last holder.

#include <cstdint>
#include <memory>
#include <string>

namespace varnel {

class MappedFile {
public:
    // Throws IndexError::open(path, errno), or damaged(path, "the file is empty").
    static std::shared_ptr<MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    uint8_t* base() const { return base_; }
    int64_t length() const { return length_; }

private:
    MappedFile(uint8_t* base, int64_t length) : base_(base), length_(length) {}
    uint8_t* base_;
    int64_t length_;
};

}  // namespace varnel
