// A watched mapping whose file is cut short: the pages past the new end read
// as zeros (or their fill byte) instead of ending the process, the pages
// still in the file and those the process has written keep their bytes, and
// the notifier tells that it happened.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"
#include "VarnelCore/Platform/LostPages.h"

namespace varnel {
namespace {

size_t lostPagesPageSize() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Empties the notifier; whether it was readable.
bool drainLostPagesNotifier() {
    const int fd = LostPages::notifier();
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == ssize_t(sizeof count) && count > 0;
}

// A file of `pages` pages, page p filled with byte 'a' + p, mapped private
// and writable as MappedFile maps it.
struct PagedFile {
    std::string path;
    size_t length;
    uint8_t* base = nullptr;

    PagedFile(const std::string& at, size_t pages) : path(at), length(pages * lostPagesPageSize()) {
        std::vector<uint8_t> bytes(length);
        for (size_t p = 0; p < pages; ++p)
            std::memset(bytes.data() + p * lostPagesPageSize(), 'a' + int(p), lostPagesPageSize());
        test::writeBytes(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED) base = static_cast<uint8_t*>(mapped);
    }
    ~PagedFile() {
        if (base != nullptr) ::munmap(base, length);
    }
    PagedFile(const PagedFile&) = delete;
    PagedFile& operator=(const PagedFile&) = delete;

    uint8_t at(size_t page, size_t offset = 0) const {
        return *static_cast<volatile const uint8_t*>(base + page * lostPagesPageSize() + offset);
    }
    bool cutTo(size_t pages) const { return ::truncate(path.c_str(), off_t(pages * lostPagesPageSize())) == 0; }
    // Null when the file could not be mapped or watched.
    LostPages::Watch* watch() const { return base == nullptr ? nullptr : LostPages::watch(base, length); }
};

TEST(LostPages, PagesPastTheEndReadAsTheirFillAndTheRestKeepsItsBytes) {
    test::TempFolder folder;
    const size_t page = lostPagesPageSize();
    PagedFile file(folder / "pages", 16);
    LostPages::Watch* watch = file.watch();
    ASSERT_NE(watch, nullptr);
    ASSERT_GE(LostPages::notifier(), 0);
    drainLostPagesNotifier();
    // A range of 0xFF across the boundary of pages 12 and 13.
    LostPages::fill(watch, file.base + 12 * page + page / 2, page, 0xFF);
    // Page 9 becomes a private copy, as an edit of an index makes one: the
    // kernel drops such copies past the new end too, so it is lost. Page 10
    // becomes memory of its own, as MappedFile::ownPages makes it: no longer
    // part of the file's mapping, it keeps its bytes.
    file.base[9 * page] = 'V';
    void* own = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(own, MAP_FAILED);
    std::memset(own, 'W', page);
    ASSERT_NE(::mremap(own, page, page, MREMAP_MAYMOVE | MREMAP_FIXED, file.base + 10 * page), MAP_FAILED);
    EXPECT_EQ(file.at(5), 'f');  // read once, as any page may have been

    ASSERT_TRUE(file.cutTo(3));
    EXPECT_FALSE(LostPages::lost(watch));
    std::vector<std::string> seen;
    for (size_t p = 0; p < 16; ++p) {
        std::string bytes;
        for (size_t offset : {size_t(0), page / 2 - 1, page / 2, page - 1}) bytes += char(file.at(p, offset));
        seen.push_back(bytes);
    }
    const std::string zeros(4, '\0');
    const std::vector<std::string> expected{
        "aaaa", "bbbb", "cccc", zeros,           zeros,          zeros, zeros, zeros, zeros,
        zeros,  "WWWW", zeros,  std::string("\0\0\xff\xff", 4), std::string("\xff\xff\0\0", 4), zeros, zeros,
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(LostPages::lost(watch));
    EXPECT_TRUE(drainLostPagesNotifier()) << "the first loss makes the notifier readable";

    // The replaced pages are private memory: writable, and read again as written.
    file.base[7 * page] = 'Z';
    EXPECT_EQ(file.at(7), 'Z');
    EXPECT_FALSE(drainLostPagesNotifier()) << "a mapping is reported once";
    LostPages::unwatch(watch);
}

TEST(LostPages, ThreadsFaultingAtOnceAllReadTheFill) {
    test::TempFolder folder;
    const size_t page = lostPagesPageSize();
    PagedFile file(folder / "pages", 64);
    LostPages::Watch* watch = file.watch();
    ASSERT_NE(watch, nullptr);
    LostPages::fill(watch, file.base + page, 63 * page, 0xFF);
    ASSERT_TRUE(file.cutTo(1));

    // Every thread reads every lost page; a page that one thread sees half
    // filled while another replaces it would show a 0.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t p = 1 + t; p < 64 + t; ++p) {
                const size_t at = 1 + (p - 1) % 63;
                if (file.at(at, (t * 97) % page) != 0xFF) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(file.at(0), 'a');
    EXPECT_TRUE(LostPages::lost(watch));
    LostPages::unwatch(watch);
    drainLostPagesNotifier();
}

TEST(LostPages, FaultsOutsideWatchedMappingsStillEndTheProcess) {
    test::TempFolder folder;
    PagedFile watched(folder / "watched", 4);
    LostPages::Watch* watch = watched.watch();
    ASSERT_NE(watch, nullptr);
    PagedFile unwatched(folder / "unwatched", 4);
    ASSERT_NE(unwatched.base, nullptr);
    ASSERT_TRUE(unwatched.cutTo(1));
    // Whatever handled the signal before (the default action, or a
    // sanitizer's report) still does.
    EXPECT_DEATH(unwatched.at(2), "");
    // A mapping no longer watched is the same as one never watched.
    LostPages::unwatch(watch);
    ASSERT_TRUE(watched.cutTo(1));
    EXPECT_DEATH(watched.at(3), "");
}

}  // namespace
}  // namespace varnel
