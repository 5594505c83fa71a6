/*
 * Creates and removes temporary folders and builds the files, folders and links that tests put in
 * them. The constructor settles on one resolved path, which the other members use and the
 * destructor passes to removeTree. The make functions throw when the system refuses a step, while
 * readBytes and modeOf express failure through their return value.
 */
#include "support/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace varnel::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    const char* base = std::getenv("VARNEL_TEST_TMP");
    // An empty variable counts as unset, so both cases end in /tmp.
    std::string root = base && *base ? base : "/tmp";
    fs::create_directories(root);
    std::string pattern = root + "/varnel-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so from here on pattern holds the real
    // folder name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + root);
    // mkdtemp creates the folder with mode 0700, which would shut out other users.
    chmod(pattern.c_str(), 0755);
    // Resolving links needs the folder to exist, so this comes last. Tests can then compare path_
    // with paths that other code has resolved.
    path_ = fs::canonical(pattern).string();
}

TempFolder::~TempFolder() { removeTree(path_); }

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(path_)) result.push_back(entry.path().filename());
    // Directory iteration has no fixed order; sorting lets tests compare against a plain list.
    std::sort(result.begin(), result.end());
    return result;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ~0u;
    // The mask keeps set-uid, set-gid and sticky bits too, so a sticky 0755 folder gives 01755. No
    // masked value can equal the all-ones failure result.
    return info.st_mode & 07777;
}

void makeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0) throw std::runtime_error("mkdir " + path);
    // mkdir applies the umask: 0777 under umask 022 would become 0755. The chmod sets the exact
    // mode asked for.
    chmod(path.c_str(), mode);
}

void makeFile(const std::string& path, int64_t size, bool sparse) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + path);
    if (sparse) {
        if (ftruncate(fd, size) != 0) throw std::runtime_error("truncate " + path);
    } else if (size > 0) {
        std::vector<char> block(size_t(std::min<int64_t>(size, 64 * 1024)), 'v');
        for (int64_t left = size; left > 0;) {
            // A write may take fewer bytes than offered, so the remainder drops by n. With size
            // 100000 and full writes, the steps are 65536 and then 34464 bytes.
            auto n = write(fd, block.data(), size_t(std::min<int64_t>(left, int64_t(block.size()))));
            if (n <= 0) throw std::runtime_error("write " + path);
            left -= n;
        }
    }
    close(fd);
}

void makeLink(const std::string& target, const std::string& path) {
    if (symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

void removeTree(const std::string& path) {
    std::error_code error;
    // Unreadable folders cannot be emptied: open them up first.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // is_directory follows links, so without the link check the chmod would reach a folder
        // outside the tree. The mode changes before the loop's increment tries to enter the
        // folder.
        if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0755);
    }
    // The iterator does not yield the top folder itself. If that was closed, the loop saw nothing
    // and this chmod lets the second pass in.
    chmod(path.c_str(), 0755);
    fs::remove_all(path, error);
    if (fs::exists(path)) {
        // A folder opened up above may hide another closed one: repeat once.
        for (auto& entry : fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied,
                                                            error)) {
            if (entry.is_directory(error)) chmod(entry.path().c_str(), 0755);
        }
        fs::remove_all(path, error);
    }
}

}  // namespace varnel::test
