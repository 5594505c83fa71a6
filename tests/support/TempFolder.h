#pragma once
// Fresh temporary folders and small file-tree builders for tests.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

// A new folder (0755, so a child process under another uid can traverse it),
// removed with everything inside when the object goes away. It lives in
// $VARNEL_TEST_TMP when set, else in /tmp, which every user can traverse
// whatever the permissions of the folder the tests were built in.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // Names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

void makeFolder(const std::string& path, mode_t mode = 0755);
// A file of `size` bytes; with `sparse`, a hole of that length.
void makeFile(const std::string& path, int64_t size = 0, bool sparse = false);
void makeLink(const std::string& target, const std::string& path);

// Removes a tree, first giving back permissions tests took away.
void removeTree(const std::string& path);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Permission bits of `path`, or all ones when it cannot be examined.
unsigned modeOf(const std::string& path);

}  // namespace varnel::test
