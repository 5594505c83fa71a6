// Damage that leaves an index file's arrays where they were: every bit of the
// header flipped in turn, and bytes added after the last array. A file
// written by the real writer must refuse each of them, or a damaged index is
// read as a sound one with other counts.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include "support/SmallIndex.h"
#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {
namespace {

using test::SmallIndex;
using test::SmallNode;

// Counts chosen so that each one the layout rounds up to 8 bytes (names,
// members, unreadable path bytes, strings) is not a multiple of 8: a flip of
// its low bits moves no array.
void writeDamageSample(const std::string& path) {
    const uint32_t none = ScanIndex::none;
    const SmallIndex columns({
        {none, "ann", NodeFlags::folder},
        {0, "Documents", NodeFlags::folder},
        {1, "a.txt", NodeFlags::file, 3, 100},
        {1, "b.txt", NodeFlags::file, 3, 200},
        {0, "c.bin", NodeFlags::file, 0, 50},
    });
    const std::vector<SharedGroup> groups{{SharedGroup::Sharing::hardLink, 100, {2, 3, 4}}};
    const std::vector<Unreadable> unreadable{{"/home/ann/locked!", 13, 1}};
    IndexComposer::write(path, 5, columns, groups, unreadable, {"/home/ann", "/home/ann", "x"});
}

// A file in memory, rewritten for each case: thousands of cases on disk would
// mostly measure the file system.
class MemoryIndexFile {
public:
    MemoryIndexFile() : fd_(::memfd_create("varnel-damaged-index", MFD_CLOEXEC)) {}
    ~MemoryIndexFile() { ::close(fd_); }
    MemoryIndexFile(const MemoryIndexFile&) = delete;
    MemoryIndexFile& operator=(const MemoryIndexFile&) = delete;

    // The path to open it by; empty when it could not be made.
    std::string path() const { return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_); }
    bool hold(const std::vector<uint8_t>& bytes) {
        return ::ftruncate(fd_, off_t(bytes.size())) == 0 &&
               ::pwrite(fd_, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    }

private:
    int fd_;
};

bool opens(const std::string& path) {
    try {
        ScanIndex::open(path);
        return true;
    } catch (const IndexError&) {
        return false;
    }
}

TEST(IndexDamage, EveryHeaderBitFlipIsRefused) {
    ScratchFolder folder;
    const std::string sound = folder / "sound.varnel";
    writeDamageSample(sound);
    ASSERT_TRUE(opens(sound));
    const std::vector<uint8_t> bytes = readBytes(sound);
    ASSERT_GE(bytes.size(), 512u);
    ASSERT_NE(bytes.size() % 8, 1u);

    MemoryIndexFile file;
    ASSERT_FALSE(file.path().empty());
    int opened = 0;
    std::map<int, std::string> bitsByWord;
    for (int bit = 0; bit < 512 * 8; ++bit) {
        std::vector<uint8_t> flipped = bytes;
        flipped[size_t(bit / 8)] ^= uint8_t(1u << (bit % 8));
        ASSERT_TRUE(file.hold(flipped));
        if (!opens(file.path())) continue;
        ++opened;
        bitsByWord[bit / 64] += " " + std::to_string(bit % 64);
    }
    std::string which;
    for (const auto& [word, bits] : bitsByWord) which += "\n  word " + std::to_string(word) + ", bits" + bits;
    EXPECT_EQ(opened, 0) << "of 4096 header bit flips opened:" << which;
}

TEST(IndexDamage, BytesAfterTheLastArrayAreRefused) {
    ScratchFolder folder;
    writeDamageSample(folder / "scan.varnel");
    const std::vector<uint8_t> bytes = readBytes(folder / "scan.varnel");
    MemoryIndexFile file;
    ASSERT_FALSE(file.path().empty());
    ASSERT_TRUE(file.hold(bytes));
    ASSERT_TRUE(opens(file.path()));
    for (size_t extra : {size_t(1), size_t(7), size_t(8), size_t(512), size_t(4096)}) {
        for (uint8_t fill : {uint8_t(0), uint8_t(0xA5)}) {
            std::vector<uint8_t> longer = bytes;
            longer.resize(bytes.size() + extra, fill);
            ASSERT_TRUE(file.hold(longer));
            EXPECT_FALSE(opens(file.path())) << extra << " bytes of " << int(fill) << " appended";
        }
    }
}

}  // namespace
}  // namespace varnel
