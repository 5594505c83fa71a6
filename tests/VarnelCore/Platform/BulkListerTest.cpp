/*
 * Runs BulkLister on real temporary folders and holds its listing against readdir and lstat. For
 * packed listings, start() takes an open folder, next() fills a buffer with entries until it
 * returns 0, and AttributeReader::parse decodes them; forEach() hands decoded entries to a
 * callback instead. The helpers wrap both ways so that their results can be compared field by
 * field. Other tests change the folder, the buffer size, the permissions or the mounts around a
 * listing.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VarnelCore/Platform/BulkLister.h"
#include "VarnelCore/Platform/AttributeReader.h"
#include "support/AsNobody.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// What most tests ask for. It differs from the walk's full request in the extended group alone;
// walkExtended gets its turn in ForEachHandsOverWhatNextPacks.
constexpr AttributeRequest everything{Attr::walkCommon, Attr::walkDirectory, Attr::walkFile,
                                      Attr::privateSizeExtended};

struct Entry {
    // A copy of its own, which outlives the buffer the entry was decoded from.
    std::string name;
    RawEntry raw;  // its name span is cleared: the buffer is reused
};

// A folder opened as the walker opens it, closed at the end of the scope.
struct OpenFolder {
    int fd;
    explicit OpenFolder(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // A constructor that throws leaves no object to destroy, so the destructor never closes a
        // descriptor of -1.
        if (fd < 0) throw std::runtime_error("open " + path);
    }
    ~OpenFolder() { close(fd); }
};

// One call of next() into a buffer of exactly `capacity` bytes; decodes what
// it returns into `out`. Returns next()'s result.
int nextInto(BulkLister& lister, const AttributeRequest& request, size_t capacity, std::vector<Entry>& out) {
    auto buffer = std::make_unique<uint8_t[]>(capacity);
    int n = lister.next(request, buffer.get(), capacity);
    const uint8_t* at = buffer.get();
    size_t left = capacity;
    for (int i = 0; i < n; ++i) {
        Entry entry;
        uint32_t length = 0;
        if (!AttributeReader::parse(at, left, entry.raw, length)) {
            ADD_FAILURE() << "entry " << i << " of " << n << " does not decode";
            break;
        }
        // Keeps the start of the next entry aligned to 8 bytes within the buffer.
        EXPECT_EQ(length % 8, 0u);
        // The text has to be copied before the span is cleared and the buffer freed.
        entry.name.assign(reinterpret_cast<const char*>(entry.raw.name.data()), entry.raw.name.size());
        entry.raw.name = {};
        out.push_back(std::move(entry));
        at += length;
        left -= length;
    }
    return n;
}

// Lists a whole folder in calls of `capacity` bytes; fails on any -1.
std::vector<Entry> listAll(const std::string& path, const AttributeRequest& request, size_t capacity) {
    OpenFolder folder(path);
    BulkLister lister;
    lister.start(folder.fd);
    std::vector<Entry> out;
    // Far more calls than a folder in these tests needs: the limit turns a lister that keeps
    // returning entries into a failure instead of an endless test.
    for (int calls = 0;; ++calls) {
        int n = nextInto(lister, request, capacity, out);
        if (n < 0) ADD_FAILURE() << "listing failed: " << std::strerror(errno);
        if (n <= 0) break;
        if (calls > 100000) {
            ADD_FAILURE() << "listing does not end";
            break;
        }
    }
    return out;
}

// A second opinion on the folder's names, read without the lister. "." and ".." are taken out
// because a listing must not hold them.
std::set<std::string> readdirNames(const std::string& path) {
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

uint32_t typeOf(mode_t mode) {
    if (S_ISREG(mode)) return ObjectType::regular;
    if (S_ISDIR(mode)) return ObjectType::folder;
    if (S_ISLNK(mode)) return ObjectType::symlink;
    if (S_ISFIFO(mode)) return ObjectType::fifo;
    if (S_ISSOCK(mode)) return ObjectType::socket;
    // Kinds the tests do not create, such as devices, have no counterpart here.
    return 0;
}

// A unique name of `length` bytes (at least 5).
std::string nameOfLength(int index, size_t length) {
    // The number and its dash make the name unique and the x's fill it up: 42 and 6 give "42-xxx".
    // Below 5 bytes, the resize would cut into "1499-", the longest prefix used here.
    std::string name = std::to_string(index) + "-";
    name.resize(length, 'x');
    return name;
}

TEST(BulkLister, EveryEntryOnceWithWhatLstatSeesWhateverTheBufferSize) {
    TempFolder tree;
    // Lengths run from 5 to 255 bytes, the longest name Linux file systems commonly allow, and
    // every third file has 5000 bytes. File 1 gets 5 + 1 = 6 bytes, hence the name "1-xxxx" that
    // is hard-linked below.
    for (int i = 0; i < 1500; ++i) makeFile(tree / nameOfLength(i, size_t(5 + i % 251)), i % 3 ? 0 : 5000);
    makeFolder(tree / "big");
    for (int i = 0; i < 400; ++i) makeFile(tree / ("big/" + nameOfLength(i, 60)));
    makeFolder(tree / "big/a");
    makeFolder(tree / "big/b");
    makeLink("nowhere", tree / "link");
    mkfifo((tree / "fifo").c_str(), 0644);
    ASSERT_EQ(link((tree / "1-xxxx").c_str(), (tree / "hard").c_str()), 0);

    const auto names = readdirNames(tree.path());
    struct stat big;
    ASSERT_EQ(lstat((tree / "big").c_str(), &big), 0);
    ASSERT_GT(big.st_size, 4096) << "a folder of 400 names should outgrow one block";
    // Two links plus one for each of the two subfolders. Were the real count 1, the check below
    // that folders report 1 would prove nothing.
    ASSERT_GE(big.st_nlink, 4u);

    // 384 bytes hold exactly one entry with a 255-byte name.
    for (size_t capacity : {size_t(384), size_t(1000), size_t(4096), size_t(256 * 1024)}) {
        SCOPED_TRACE(capacity);
        std::map<std::string, RawEntry> got;
        for (auto& entry : listAll(tree.path(), everything, capacity))
            EXPECT_TRUE(got.emplace(entry.name, entry.raw).second) << "listed twice: " << entry.name;
        std::set<std::string> gotNames;
        for (const auto& [name, raw] : got) gotNames.insert(name);
        // An assertion, not an expectation: the lookups with at() below throw when a name is
        // missing.
        ASSERT_EQ(gotNames, names);

        for (const auto& [name, e] : got) {
            SCOPED_TRACE(name);
            struct stat st;
            ASSERT_EQ(lstat((tree / name).c_str(), &st), 0);
            EXPECT_EQ(e.error, 0u);
            EXPECT_EQ(e.type, typeOf(st.st_mode));
            // The entry holds 32 bits of the device number, so lstat's wider value is cut down the
            // same way.
            EXPECT_EQ(e.device, uint32_t(st.st_dev));
            EXPECT_EQ(e.fileID, uint64_t(st.st_ino));
            EXPECT_EQ(e.modified, scanTime(st.st_mtim.tv_sec));
            EXPECT_EQ(e.owner, st.st_uid);
            EXPECT_EQ(e.flags, 0u);
            EXPECT_EQ(e.mountStatus, 0u);
            // Folders report their own blocks, but never a link count.
            EXPECT_EQ(e.linkCount, S_ISDIR(st.st_mode) ? 1u : uint32_t(st.st_nlink));
            EXPECT_EQ(e.logical, int64_t(st.st_size));
            // st_blocks counts units of 512 bytes whatever the file system's block size is: 8 of
            // them are 4096 bytes.
            EXPECT_EQ(e.allocated, int64_t(st.st_blocks) * 512);
            // Nothing shares blocks here: the extent attributes are not returned.
            EXPECT_EQ(e.extendedFlags, 0u);
            EXPECT_EQ(e.cloneID, 0u);
            EXPECT_EQ(e.privateSize, -1);
        }
        // The name and "1-xxxx" share one file, so it has two links.
        EXPECT_EQ(got.at("hard").linkCount, 2u);
        EXPECT_EQ(got.at("big").allocated, int64_t(big.st_blocks) * 512);
    }

    // Only what is asked for is returned; the rest keeps its defaults.
    const AttributeRequest typesOnly{Attr::returned | Attr::name | Attr::objectType, 0, 0, 0};
    auto few = listAll(tree.path(), typesOnly, 4096);
    ASSERT_EQ(few.size(), names.size());
    for (const auto& entry : few) {
        EXPECT_NE(entry.raw.type, 0u) << entry.name;
        EXPECT_EQ(entry.raw.fileID, 0u);
        EXPECT_EQ(entry.raw.linkCount, 1u);
        EXPECT_EQ(entry.raw.allocated, 0);
        EXPECT_EQ(entry.raw.privateSize, -1);
    }
}

TEST(BulkLister, NamesThatVanishBeforeTheyAreExaminedAreDropped) {
    TempFolder tree;
    for (int i = 0; i < 300; ++i) makeFile(tree / nameOfLength(i, 40));
    OpenFolder folder(tree.path());
    BulkLister lister;
    lister.start(folder.fd);
    std::vector<Entry> first;
    // An entry needs at least 24 bytes of header, 8 of name reference and 41 of name with its NUL,
    // or 80 when padded. So 2048 bytes hold 25 entries at most, and most of the 300 are still to
    // come.
    int n = nextInto(lister, everything, 2048, first);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 300) << "the rest must be left over inside the lister";

    // Remove half of what was not returned yet, while it waits in the lister.
    std::set<std::string> returned, survivors;
    for (const auto& entry : first) returned.insert(entry.name);
    bool remove = true;
    // The names are collected in full before the first unlink, so the removals do not disturb the
    // loop.
    for (const auto& name : readdirNames(tree.path())) {
        if (returned.count(name)) continue;
        if (remove) {
            ASSERT_EQ(unlink((tree / name).c_str()), 0);
        } else {
            survivors.insert(name);
        }
        // Takes turns, so removed names and survivors are mixed among the remaining ones instead
        // of forming two blocks.
        remove = !remove;
    }

    std::vector<Entry> rest;
    for (;;) {
        int got = nextInto(lister, everything, 2048, rest);
        ASSERT_GE(got, 0) << std::strerror(errno);
        if (got == 0) break;
    }
    EXPECT_EQ(nextInto(lister, everything, 2048, rest), 0);  // a finished listing stays finished
    std::set<std::string> restNames;
    for (const auto& entry : rest) {
        // A name that is gone must be left out, not handed over as an entry with an error.
        EXPECT_EQ(entry.raw.error, 0u) << entry.name;
        EXPECT_TRUE(restNames.insert(entry.name).second) << "listed twice: " << entry.name;
    }
    // Equality works both ways: no removed name may appear and no survivor may be lost along with
    // its neighbours.
    EXPECT_EQ(restNames, survivors);
}

TEST(BulkLister, ABufferTooSmallForOneEntryFailsWithERANGEAndLosesNothing) {
    TempFolder tree;
    const std::string name(255, 'n');
    makeFile(tree / name, 10);
    OpenFolder folder(tree.path());
    BulkLister lister;
    lister.start(folder.fd);
    std::vector<Entry> out;
    // No room at all, room for a bare header, and one byte less than the size that works below.
    for (size_t capacity : {size_t(0), size_t(24), size_t(383)}) {
        // Cleared so that an ERANGE left by the previous round cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(nextInto(lister, everything, capacity, out), -1) << capacity;
        EXPECT_EQ(errno, ERANGE);
    }
    // The same lister goes on without a new start(): the entry refused three times must still be
    // waiting in it.
    ASSERT_EQ(nextInto(lister, everything, 384, out), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, name);
    EXPECT_EQ(out[0].raw.logical, 10);
    EXPECT_EQ(nextInto(lister, everything, 384, out), 0);
}

// Every field of two decoded entries, for messages that name the field.
std::vector<std::pair<const char*, int64_t>> fieldsOf(const RawEntry& e) {
    return {{"error", e.error},         {"device", e.device},
            {"type", e.type},           {"modified", e.modified},
            {"owner", e.owner},         {"flags", e.flags},
            {"fileID", int64_t(e.fileID)}, {"mountStatus", e.mountStatus},
            {"linkCount", e.linkCount}, {"logical", e.logical},
            {"allocated", e.allocated}, {"privateSize", e.privateSize},
            {"cloneID", int64_t(e.cloneID)}, {"extendedFlags", int64_t(e.extendedFlags)}};
}

// Lists a whole folder with forEach(); fails on a non-zero result.
std::vector<Entry> forEachAll(const std::string& path, const AttributeRequest& request) {
    OpenFolder folder(path);
    BulkLister lister;
    std::vector<Entry> out;
    // Takes the descriptor itself, with no start() before it, and returns the error number
    // directly, where next() returns -1 and leaves it in errno.
    const int error = lister.forEach(folder.fd, request, [&](const RawEntry& raw) {
        Entry entry{std::string(reinterpret_cast<const char*>(raw.name.data()), raw.name.size()), raw};
        entry.raw.name = {};
        out.push_back(std::move(entry));
        return true;
    });
    EXPECT_EQ(error, 0) << std::strerror(error);
    return out;
}

// forEach() hands over, entry by entry, what next() packs, for every kind of
// entry and for each request, over more names than one read of the folder
// returns.
TEST(BulkLister, ForEachHandsOverWhatNextPacks) {
    TempFolder tree;
    makeFile(tree / "file", 12345);
    makeFile(tree / "empty", 0);
    makeFile(tree / "sparse", 1 << 20, true);
    makeFolder(tree / "folder");
    makeFile(tree / "folder/inside", 10);
    ASSERT_EQ(symlink("file", (tree / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((tree / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(link((tree / "file").c_str(), (tree / "second name").c_str()), 0);
    makeFile(tree / nameOfLength(0, 255), 1);
    for (int i = 1; i < 1500; ++i) makeFile(tree / nameOfLength(i, 120), i);

    // The last two requests leave out Attr::returned, and the entries next() packs for them must
    // still decode.
    const AttributeRequest requests[] = {
        everything,
        {Attr::walkCommon, Attr::walkDirectory, Attr::walkFile, Attr::walkExtended},
        {Attr::name | Attr::objectType, 0, Attr::allocated, 0},
        {Attr::name, 0, 0, 0},
    };
    for (const AttributeRequest& request : requests) {
        SCOPED_TRACE(request.common);
        SCOPED_TRACE(request.extended);
        std::map<std::string, RawEntry> packed;
        // A small buffer, so the packed listing is spread over many calls while forEach() does it
        // in one.
        for (Entry& entry : listAll(tree.path(), request, 4096)) packed.emplace(entry.name, entry.raw);
        const std::vector<Entry> handed = forEachAll(tree.path(), request);
        // Counted against readdir as well, or an entry missing from both ways of listing would go
        // unnoticed.
        ASSERT_EQ(handed.size(), readdirNames(tree.path()).size());
        ASSERT_EQ(handed.size(), packed.size());
        for (const Entry& entry : handed) {
            SCOPED_TRACE(entry.name);
            auto found = packed.find(entry.name);
            ASSERT_NE(found, packed.end());
            const auto expected = fieldsOf(found->second), got = fieldsOf(entry.raw);
            for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(got[k].second, expected[k].second) << got[k].first;
        }
    }
}

TEST(BulkLister, EmptyFolderListsNothing) {
    TempFolder tree;
    EXPECT_TRUE(listAll(tree.path(), everything, 4096).empty());
}

TEST(BulkLister, AnEntryThatCannotBeExaminedCarriesItsError) {
    // Read but no search permission: names can be listed, not examined. Root
    // may do both, so the listing runs as nobody in a child.
    TempFolder tree;
    makeFolder(tree / "readonly", 0755);
    makeFile(tree / "readonly/a", 1);
    makeFile(tree / "readonly/b", 1);
    // Others keep read permission but lose search permission. This comes after the two files are
    // made, and the folder's owner can still clean up.
    chmod((tree / "readonly").c_str(), 0744);
    // Expectations that fail in a child process do not reach the parent's test result, so the
    // steps report through distinct return codes, explained in the message at the end.
    int status = runAsNobody([&] {
        int fd = open((tree / "readonly").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 11;
        BulkLister lister;
        lister.start(fd);
        auto buffer = std::make_unique<uint8_t[]>(4096);
        int n = lister.next(everything, buffer.get(), 4096);
        if (n != 2) return 12;
        const uint8_t* at = buffer.get();
        size_t left = 4096;
        std::set<std::string> names;
        for (int i = 0; i < n; ++i) {
            RawEntry e;
            uint32_t length = 0;
            if (!AttributeReader::parse(at, left, e, length)) return 13;
            // An entry that could not be examined has a name and an error; type and file ID must
            // stay at their defaults, not hold made-up values.
            if (e.error != EACCES || e.type != 0 || e.fileID != 0) return 14;
            names.insert(std::string(reinterpret_cast<const char*>(e.name.data()), e.name.size()));
            at += length;
            left -= length;
        }
        if (names != std::set<std::string>{"a", "b"}) return 15;

        // forEach() hands them over with the same error and nothing else.
        names.clear();
        // The first listing has read the descriptor to its end or close to it, so forEach() needs
        // it rewound to see the names again.
        if (lseek(fd, 0, SEEK_SET) != 0) return 16;
        bool examined = false;
        const int error = lister.forEach(fd, everything, [&](const RawEntry& e) {
            // A link count of 1 and a private size of -1 are the defaults; other values would mean
            // that something was filled in despite the error.
            if (e.error != EACCES || e.type != 0 || e.fileID != 0 || e.linkCount != 1 || e.privateSize != -1)
                examined = true;
            names.insert(std::string(reinterpret_cast<const char*>(e.name.data()), e.name.size()));
            return true;
        });
        if (error != 0) return 16;
        if (examined) return 17;
        if (names != std::set<std::string>{"a", "b"}) return 18;
        return 0;
    });
    EXPECT_EQ(status, 0) << "11 open, 12 count, 13 decode, 14 error, 15 names; forEach: 16 result, 17 error, 18 names";
}

TEST(BulkLister, MountPointReportsItsMountStatusAndDevice) {
    TempFolder tree;
    makeFolder(tree / "mnt");
    // An ordinary folder beside the mount point, to show that the status is not set for folders in
    // general.
    makeFolder(tree / "plain");
    if (mount("tmpfs", (tree / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting is not permitted here";
    auto entries = listAll(tree.path(), everything, 4096);
    // Taken while tmpfs is still mounted, when lstat gives the device of the mounted root. After
    // the unmount it would give that of the folder underneath.
    struct stat inside;
    lstat((tree / "mnt").c_str(), &inside);
    // Done before the first assertion, since a failing one leaves the test at once and would leave
    // the mount inside the temporary folder. MNT_DETACH takes it out of the tree even when it is
    // still in use.
    umount2((tree / "mnt").c_str(), MNT_DETACH);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        if (entry.name == "mnt") {
            EXPECT_EQ(entry.raw.mountStatus, mountStatusMountPoint);
            // The device is that of the mounted file system, not that of the folder it covers,
            // which is how a crossing into another file system shows.
            EXPECT_EQ(entry.raw.device, uint32_t(inside.st_dev));
        } else {
            EXPECT_EQ(entry.raw.mountStatus, 0u);
        }
    }
}

}  // namespace
}  // namespace varnel::test
