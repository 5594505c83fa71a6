// Clones on a real btrfs volume: a loop-mounted image made for the test. The
// tests skip where mkfs.btrfs is missing or mounting is not permitted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Accounting/PrivateSizePass.h"
#include "VarnelCore/Platform/Extents.h"
#include "support/WalkFixture.h"
#include "support/WalkRows.h"

namespace varnel::test {
namespace {

constexpr int64_t mebibyte = 1 << 20;

std::string findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/local/sbin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a program with its output discarded; true when it exits with 0.
bool runQuietly(const std::vector<std::string>& arguments) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh btrfs file system in a sparse image, loop-mounted for the life of
// the object and detached however the test ends.
class BtrfsVolume {
public:
    BtrfsVolume() {
        const std::string mkfs = findProgram("mkfs.btrfs");
        if (mkfs.empty()) {
            whyNot_ = "mkfs.btrfs is not installed";
            return;
        }
        const std::string image = scratch_ / "volume.img";
        int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, 200 * mebibyte) != 0) {
            if (fd >= 0) close(fd);
            whyNot_ = "cannot make the image file";
            return;
        }
        close(fd);
        if (!runQuietly({mkfs, "-q", "-f", image})) {
            whyNot_ = "mkfs.btrfs failed";
            return;
        }
        mount_ = scratch_ / "mnt";
        makeFolder(mount_);
        whyNot_ = mountLoop(image);
        mounted_ = whyNot_.empty();
    }
    ~BtrfsVolume() {
        if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    }
    BtrfsVolume(const BtrfsVolume&) = delete;
    BtrfsVolume& operator=(const BtrfsVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    std::string operator/(const std::string& relative) const { return mount_ + "/" + relative; }
    const std::string& path() const { return mount_; }

private:
    // Binds the image to a free loop device (cleared when the file system
    // lets go of it) and mounts it; returns why not, or nothing.
    std::string mountLoop(const std::string& image) {
        int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return std::string("no loop devices: ") + std::strerror(errno);
        int source = open(image.c_str(), O_RDWR | O_CLOEXEC);
        std::string why = "no free loop device";
        // Others may take the same free device at the same moment: try again.
        for (int attempt = 0; attempt < 10 && source >= 0; ++attempt) {
            int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                why = std::string("no free loop device: ") + std::strerror(errno);
                break;
            }
            const std::string device = "/dev/loop" + std::to_string(number);
            int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (loop < 0) {
                why = "cannot open " + device + ": " + std::strerror(errno);
                break;
            }
            loop_config config{};
            config.fd = uint32_t(source);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
                int error = errno;
                close(loop);
                if (error == EBUSY) continue;
                why = std::string("cannot bind a loop device: ") + std::strerror(error);
                break;
            }
            int mounted = mount(device.c_str(), mount_.c_str(), "btrfs", 0, nullptr);
            why = mounted == 0 ? "" : std::string("mounting is not permitted here: ") + std::strerror(errno);
            close(loop);  // with nothing mounted this frees the device again
            break;
        }
        if (source >= 0) close(source);
        close(control);
        return why;
    }

    TempFolder scratch_;  // outlives the mount: members go after the destructor's body
    std::string mount_;
    std::string whyNot_;
    bool mounted_ = false;
};

// Writes `size` bytes of data no other file holds at `offset`, then syncs,
// so that the blocks are allocated before anything is cloned or mapped.
void writeData(int fd, int64_t offset, int64_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(size_t(size) / 8);
    for (auto& word : block) word = random();
    ASSERT_EQ(pwrite(fd, block.data(), size_t(size), offset), size);
    ASSERT_EQ(fsync(fd), 0);
}

int create(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

struct Stat {
    uint64_t inode;
    int64_t allocated;
};
Stat statOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return {uint64_t(st.st_ino), int64_t(st.st_blocks) * 512};
}

class Clones : public ::testing::Test {
protected:
    void SetUp() override {
        if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
        for (const char* folder : {"full", "part", "other", "plain"}) makeFolder(volume / folder);

        // A: 1 MiB of its own data; B: a clone of all of A, with a second name B2.
        int a = create(volume / "full/A");
        ASSERT_GE(a, 0);
        writeData(a, 0, mebibyte, 1);
        int b = create(volume / "full/B");
        ASSERT_GE(b, 0);
        ASSERT_EQ(ioctl(b, FICLONE, a), 0) << std::strerror(errno);
        ASSERT_EQ(fsync(b), 0);
        ASSERT_EQ(link((volume / "full/B").c_str(), (volume / "full/B2").c_str()), 0);

        // C: its first half cloned from A, its second half its own; C2 a
        // second name of C in another folder.
        int c = create(volume / "part/C");
        ASSERT_GE(c, 0);
        file_clone_range range{a, 0, uint64_t(half), 0};
        ASSERT_EQ(ioctl(c, FICLONERANGE, &range), 0) << std::strerror(errno);
        writeData(c, half, half, 2);
        ASSERT_EQ(link((volume / "part/C").c_str(), (volume / "other/C2").c_str()), 0);

        // D: 1 MiB that shares nothing.
        int d = create(volume / "plain/D");
        ASSERT_GE(d, 0);
        writeData(d, 0, mebibyte, 3);
        for (int fd : {a, b, c, d}) close(fd);
        int root = open(volume.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        syncfs(root);
        close(root);
    }

    static constexpr int64_t half = mebibyte / 2;
    BtrfsVolume volume;
};

TEST_F(Clones, WalkSortsFullAndPartialClonesAndThePassFindsPrivateSizes) {
    TempFolder spill;
    WalkState state;
    WalkOptions options;
    options.threads = 4;
    auto parts = walkTree(volume.path(), spill.path(), state, options);
    ASSERT_EQ(state.failure, 0);
    auto rows = readRows(parts, volume.path());
    std::map<uint64_t, std::string> pathOf;
    for (const auto& [path, row] : rows) pathOf[row.id] = path.substr(volume.path().size() + 1);

    // Each list as name -> the id it groups by; nobody is listed twice.
    auto collect = [&](std::vector<PartLink> IndexPart::*list) {
        std::map<std::string, uint64_t> named;
        for (const auto& part : parts)
            for (const auto& link : part.*list)
                EXPECT_TRUE(named.emplace(pathOf[walkID(uint32_t(part.thread), link.local)], link.id).second);
        return named;
    };
    const auto full = collect(&IndexPart::fullClones);
    const auto partial = collect(&IndexPart::partialClones);
    const auto hard = collect(&IndexPart::hardLinks);
    std::set<std::string> folders;
    for (const auto& part : parts) folders.insert(part.partialCloneFolders.begin(), part.partialCloneFolders.end());

    // Full clones group by one clone id, and a second name of one does not
    // make it a hard link.
    ASSERT_EQ(full.size(), 3u);
    const uint64_t cloneID = full.at("full/A");
    EXPECT_NE(cloneID, 0u);
    EXPECT_EQ(full.at("full/B"), cloneID);
    EXPECT_EQ(full.at("full/B2"), cloneID);

    // The partial clone with two names is in both lists, under its file id,
    // so that its private size is charged once.
    const Stat c = statOf(volume / "part/C");
    const std::map<std::string, uint64_t> cNames{{"other/C2", c.inode}, {"part/C", c.inode}};
    EXPECT_EQ(partial, cNames);
    EXPECT_EQ(hard, cNames);
    EXPECT_EQ(folders, (std::set<std::string>{volume / "part", volume / "other"}));

    const uint8_t shares = NodeFlags::file | NodeFlags::sharesBlocks;
    for (const char* name : {"full/A", "full/B", "full/B2", "part/C", "other/C2"})
        EXPECT_EQ(int(rows.at(volume / name).flags), int(shares)) << name;
    EXPECT_EQ(int(rows.at(volume / "plain/D").flags), int(NodeFlags::file));
    EXPECT_EQ(rows.at(volume / "plain/D").allocated, mebibyte);

    // The pass lists the partial clone folders (and one that has gone since)
    // and finds C once, with its own half as its private size.
    std::vector<std::string> again(folders.begin(), folders.end());
    again.push_back(volume / "gone");
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        auto sizes = PrivateSizePass::run(again, threads);
        ASSERT_EQ(sizes.size(), 1u);
        ASSERT_TRUE(sizes.count(c.inode));
        EXPECT_GT(sizes.at(c.inode), 0);
        EXPECT_LE(sizes.at(c.inode), c.allocated);
        EXPECT_EQ(sizes.at(c.inode), half);
    }

    // Fully cloned and unshared files never get a private size.
    auto fullFolder = PrivateSizePass::run({volume / "full", volume / "plain"}, 2);
    EXPECT_TRUE(fullFolder.empty());
}

TEST_F(Clones, ExtentMapsLongerThanOneBatchAreReadWhole) {
    // 300 separate 4 KiB extents (holes between them); the first 150 are
    // then cloned into another file.
    constexpr int extents = 300, cloned = 150;
    constexpr int64_t block = 4096;
    int many = create(volume / "plain/many");
    ASSERT_GE(many, 0);
    for (int i = 0; i < extents; ++i) writeData(many, i * 2 * block, block, unsigned(10 + i));
    int copy = create(volume / "plain/copy");
    ASSERT_GE(copy, 0);
    file_clone_range range{many, 0, uint64_t(cloned * 2 * block), 0};
    ASSERT_EQ(ioctl(copy, FICLONERANGE, &range), 0) << std::strerror(errno);
    ASSERT_EQ(fsync(copy), 0);
    close(many);
    close(copy);

    int folder = open((volume / "plain").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto partly = Extents::read(folder, "many", statOf(volume / "plain/many").allocated);
    auto wholly = Extents::read(folder, "copy", statOf(volume / "plain/copy").allocated);
    close(folder);
    EXPECT_EQ(partly.extendedFlags, 0x1u);
    EXPECT_EQ(partly.privateSize, (extents - cloned) * block);
    EXPECT_EQ(wholly.extendedFlags, 0x41u);
    EXPECT_NE(wholly.cloneID, 0u);

    auto sizes = PrivateSizePass::run({volume / "plain"}, 1);
    EXPECT_EQ(sizes, (std::unordered_map<uint64_t, int64_t>{{statOf(volume / "plain/many").inode,
                                                             (extents - cloned) * block}}));
}

TEST_F(Clones, SubvolumeIsRecordedAsAMountPointAndNotEntered) {
    // A subvolume has a device of its own and inode numbers that start over.
    int root = open(volume.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    btrfs_ioctl_vol_args arguments{};
    std::strcpy(arguments.name, "sub");
    int created = ioctl(root, BTRFS_IOC_SUBVOL_CREATE, &arguments);
    close(root);
    ASSERT_EQ(created, 0) << std::strerror(errno);
    makeFile(volume / "sub/inside", 4096);

    TempFolder spill;
    WalkState state;
    auto parts = walkTree(volume.path(), spill.path(), state);
    auto rows = readRows(parts, volume.path());
    ASSERT_TRUE(rows.count(volume / "sub"));
    EXPECT_EQ(int(rows.at(volume / "sub").flags), int(NodeFlags::folder | NodeFlags::mountPoint));
    EXPECT_FALSE(rows.count(volume / "sub/inside"));
    EXPECT_TRUE(rows.count(volume / "plain/D"));
}

}  // namespace
}  // namespace varnel::test
