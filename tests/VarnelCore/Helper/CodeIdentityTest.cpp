/*
 * Checks the text that CodeIdentity::hash gives for a path against the sha256sum tool, so a wrong
 * digest can't pass by agreeing with itself. A readable, non-empty file must give its digest,
 * while other paths must give one of two words, "missing" or "unsigned". The running program's
 * hash is held to both the tool and the path form. Files are made in a TempFolder local to each
 * test.
 */
#include "VarnelCore/Helper/CodeIdentity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "support/AsNobody.h"
#include "support/Command.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

using test::TempFolder;

// sha256sum's digest of a file, the independent oracle.
std::string sha256sum(const std::string& path) {
    auto line = test::firstLine("sha256sum '" + path + "'");
    return line ? line->substr(0, 64) : "";
}

TEST(CodeIdentity, HashOfAFileMatchesSha256sum) {
    TempFolder folder;
    // Sizes around the read buffer (256 KiB) and far beyond it, with a pattern
    // that a dropped or repeated block would change.
    const size_t sizes[] = {1, 4095, 256 * 1024, 256 * 1024 + 1, 3 * 1024 * 1024 + 17};
    for (size_t size : sizes) {
        std::vector<uint8_t> bytes(size);
        // Keeps bits 13 to 20 of the product, so the bytes repeat only after 2^21 positions: eight
        // 256 KiB blocks in a row all differ.
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
        std::string path = folder / ("file-" + std::to_string(size));
        test::writeBytes(path, bytes);
        std::string expected = sha256sum(path);
        // Stops here when the tool gave no digest, so that isn't reported as a wrong hash.
        ASSERT_EQ(expected.size(), 64u);
        EXPECT_EQ(CodeIdentity::hash(path), expected) << size;
    }
    // A symbolic link names the file it points to.
    test::makeLink(folder / "file-1", folder / "link");
    EXPECT_EQ(CodeIdentity::hash(folder / "link"), sha256sum(folder / "file-1"));
}

TEST(CodeIdentity, WordsWhenThereIsNoHash) {
    TempFolder folder;
    test::makeFile(folder / "empty");
    test::makeFolder(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    test::makeLink(folder / "nowhere", folder / "dangling");

    EXPECT_EQ(CodeIdentity::hash(folder / "no such file"), "missing");
    EXPECT_EQ(CodeIdentity::hash(folder / "dangling"), "missing");
    EXPECT_EQ(CodeIdentity::hash(folder / "folder"), "missing");
    EXPECT_EQ(CodeIdentity::hash(folder / "fifo"), "missing");  // and does not wait for a writer
    EXPECT_EQ(CodeIdentity::hash(""), "missing");
    // Nine characters with a NUL after the seventh: cut at the NUL, the path would name /bin/sh
    // and give a digest.
    EXPECT_EQ(CodeIdentity::hash(std::string("/bin/sh\0x", 9)), "missing");
    // Reads as empty like the file below, yet is a device, hence the other word.
    EXPECT_EQ(CodeIdentity::hash("/dev/null"), "missing");
    EXPECT_EQ(CodeIdentity::hash(folder / "empty"), "unsigned");
}

TEST(CodeIdentity, UnreadableFileIsMissing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a reader as nobody";
    TempFolder folder;
    test::writeBytes(folder / "secret", {1, 2, 3});
    ASSERT_EQ(::chmod((folder / "secret").c_str(), 0600), 0);
    std::string path = folder / "secret";
    EXPECT_EQ(test::runAsNobody([&] { return CodeIdentity::hash(path) == "missing" ? 0 : 1; }), 0);
}

TEST(CodeIdentity, RunningHashIsTheHashOfTheExecutable) {
    char target[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    ASSERT_GT(length, 0);
    // readlink() writes no terminator; the size passed above leaves room for it.
    target[length] = '\0';
    std::string running = CodeIdentity::runningHash();
    EXPECT_EQ(running, CodeIdentity::hash(target));
    EXPECT_EQ(running, sha256sum(target));
    EXPECT_EQ(running.size(), 64u);
    EXPECT_EQ(running.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace varnel
