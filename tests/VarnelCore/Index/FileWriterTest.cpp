/*
 * Compares what FileWriter leaves on disk with byte vectors built alongside, and checks when a
 * commit replaces a file. The writer buffers, counts positions as if each write succeeded and
 * keeps its first error. A commit lets a body fill a temporary file beside the final path, runs an
 * optional step on it and then renames it; a failure on the way throws and removes the temporary.
 * A file size limit and /dev/full provoke the write errors. The tests at the end cover the names'
 * UUIDs and MappedFile, whose mappings are private and outlive the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cctype>
#include <optional>
#include <filesystem>

#include "support/ScratchFolder.h"
#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/MappedFile.h"

namespace varnel {
namespace {

// The sizes below are built from this, so they fall just before, on and after the buffer's end
// whatever its length.
constexpr int64_t capacity = FileWriter::capacity;

// Caps the size of files this process writes, so writes past the cap fail
// with EFBIG; lifted again when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // By default SIGXFSZ ends the process; with the signal ignored, the write returns EFBIG
        // instead.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        // Lowers just the soft limit. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        capped.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    }
    // The limit is lifted before the old handler returns, so the signal's default action is not
    // back while writes are still capped.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

TEST(FileWriter, EmitsAndPadsAcrossTheBufferBoundary) {
    ScratchFolder folder;
    const std::string path = folder / "out";
    std::vector<uint8_t> expected;
    {
        FileWriter writer(path);
        // Leaves 3 bytes free in the buffer, so the pad below has to cross its end.
        std::vector<uint8_t> head(capacity - 3, 0xAB);
        writer.emit(head.data(), head.size());
        expected = head;

        // These four calls add nothing: a null source, a count of 0, and pads to an offset already
        // passed or just reached. pad() takes the offset to reach, not a number of bytes.
        writer.emit(nullptr, 5);
        writer.emit(head.data(), 0);
        writer.pad(10);
        writer.pad(capacity - 3);
        EXPECT_EQ(writer.position(), capacity - 3);

        // Adds 8 zeros, 3 before the boundary and 5 after it.
        writer.pad(capacity + 5);  // crosses the boundary: flushes and goes on
        expected.resize(capacity + 5, 0);
        writer.put<uint32_t>(0x04030201);
        expected.insert(expected.end(), {1, 2, 3, 4});
        writer.align8();
        // Rounds up to a multiple of 8 as align8() has to: 9 becomes 16, and 16 stays 16.
        expected.resize((expected.size() + 7) / 8 * 8, 0);
        writer.put<uint64_t>(0x0807060504030201);
        expected.insert(expected.end(), {1, 2, 3, 4, 5, 6, 7, 8});

        // More than two whole buffers in a single emit, starting with bytes already waiting in the
        // buffer.
        std::vector<uint8_t> tail(2 * capacity + 17);
        for (size_t i = 0; i < tail.size(); ++i) tail[i] = uint8_t(i * 31 + 7);
        writer.emit(tail.data(), tail.size());
        expected.insert(expected.end(), tail.begin(), tail.end());

        // The position counts buffered bytes too, so it matches before the file is closed.
        EXPECT_EQ(writer.position(), int64_t(expected.size()));
        EXPECT_EQ(writer.close(true), 0);
    }
    EXPECT_EQ(readBytes(path), expected);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(FileWriter, KeepsTheFirstErrorAndPositionsStillAdvance) {
    // This device opens normally and fails each write with ENOSPC.
    FileWriter writer("/dev/full");
    // Longer than the buffer, so emit() itself has to write and meets the error before any flush
    // or close.
    std::vector<uint8_t> bytes(capacity + 100, 1);
    writer.emit(bytes.data(), bytes.size());
    EXPECT_EQ(writer.failure(), ENOSPC);
    EXPECT_EQ(writer.position(), capacity + 100);
    writer.pad(3 * capacity + 1);
    // Offsets go on as in a healthy file, so a caller can finish its layout and look at the error
    // once, at the end.
    EXPECT_EQ(writer.position(), 3 * capacity + 1);
    EXPECT_EQ(writer.close(true), ENOSPC);
}

TEST(FileWriter, AfterAFailedWriteNothingMoreIsWrittenAndTheCommitReportsIt) {
    ScratchFolder folder;
    const std::string final = folder / "scan.index";
    std::string temporary;
    std::optional<IndexError> error;
    try {
        FileWriter::commit(final, [&](FileWriter& writer) {
            // Kept for the checks after the commit, since the name has a random part that the test
            // cannot work out.
            temporary = writer.path();
            std::vector<uint8_t> bytes(2 * capacity, 7);
            {
                // Below the 2 * capacity bytes emitted next, so the failure comes partway through
                // and leaves a short file.
                FileSizeLimit limit(capacity + 4096);
                writer.emit(bytes.data(), bytes.size());
                writer.flush();  // 4,096 bytes fit, then EFBIG
                EXPECT_EQ(writer.failure(), EFBIG);
            }
            // The cap is gone: a writer that still wrote would grow the file.
            writer.emit(bytes.data(), bytes.size());
            writer.flush();
            // Two emits of 2 * capacity each are counted, while the file keeps the size it had
            // when the write failed.
            EXPECT_EQ(writer.position(), 4 * capacity);
            EXPECT_EQ(std::filesystem::file_size(temporary), uint64_t(capacity + 4096));
        });
    } catch (const IndexError& thrown) {
        error = thrown;
    }
    ASSERT_TRUE(error.has_value());
    // The error names the temporary, the file that was being written, and not the final path.
    EXPECT_EQ(*error, IndexError::write(temporary, EFBIG));

    const std::string name = std::filesystem::path(temporary).filename();
    // The temporary lies beside the final file, which keeps the rename within one file system.
    EXPECT_EQ(std::filesystem::path(temporary).parent_path(), folder.path());
    // 12 characters, then the 36 of a UUID, then 8: 56 in all.
    EXPECT_EQ(name.size(), std::string(".scan.index.").size() + 36 + std::string(".partial").size());
    EXPECT_EQ(name.rfind(".scan.index.", 0), 0u);
    EXPECT_TRUE(name.ends_with(".partial"));
    EXPECT_TRUE(folder.names().empty());
}

TEST(FileWriter, CommitLeavesTheFinalFileOrNothing) {
    ScratchFolder folder;
    const std::string final = folder / "scan.index";
    auto writeText = [](const std::string& text) {
        // Captures the text by value, because the returned function outlives the parameter.
        return [text](FileWriter& writer) { writer.emit(text.data(), text.size()); };
    };

    writeBytes(final, {'o', 'l', 'd'});
    FileWriter::commit(final, writeText("hello"));
    EXPECT_EQ(readBytes(final), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.index"});
    EXPECT_EQ(modeOf(final), 0600u);

    // The body's own exception comes through as it is.
    struct BodyFailure {};
    // A type known only to this test, so catching it proves that the commit did not wrap or
    // replace the exception.
    EXPECT_THROW(FileWriter::commit(folder / "other.index",
                                    [](FileWriter& writer) {
                                        writer.put<uint64_t>(1);
                                        throw BodyFailure{};
                                    }),
                 BodyFailure);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.index"});

    // A rename onto a folder fails and names the final path; the previous
    // file is untouched and no temporary is left.
    const std::string taken = folder / "taken";
    std::filesystem::create_directory(taken);
    // Gives the folder some content, so the rename is tried onto one that is not empty.
    writeBytes(taken + "/inside", {1});
    try {
        FileWriter::commit(taken, writeText("x"));
        ADD_FAILURE() << "the commit onto a folder succeeded";
    } catch (const IndexError& error) {
        // Here the body was written without trouble and the rename failed, so the error names the
        // target instead of the temporary.
        EXPECT_EQ(error, IndexError::write(taken, EISDIR));
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"scan.index", "taken"}));
    EXPECT_EQ(readBytes(final).size(), 5u);

    // The temporary cannot even be created.
    try {
        FileWriter::commit(folder / "missing/scan.index", writeText("x"));
        ADD_FAILURE() << "the commit into a missing folder succeeded";
    } catch (const IndexError& error) {
        // Compared piece by piece, since the temporary's full name is not known here.
        EXPECT_EQ(error.which(), IndexError::Case::write);
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_TRUE(error.path().ends_with(".partial"));
    }
}

TEST(FileWriter, WhatRunsWhileTheCommitSyncsSeesTheWholeFileAndCanStopTheRename) {
    ScratchFolder folder;
    const std::string final = folder / "scan.index";
    writeBytes(final, {'o', 'l', 'd'});
    // The last 5 bytes do not fill a buffer, so the step sees the whole file only if they are
    // flushed before it runs.
    std::vector<uint8_t> body(3 * capacity + 5);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
    auto writeBody = [&](FileWriter& writer) { writer.emit(body.data(), body.size()); };

    // It sees every byte at the temporary path, before the rename.
    std::string seenAt;
    std::vector<uint8_t> seen;
    FileWriter::commit(final, writeBody, [&](const std::string& temporary) {
        seenAt = temporary;
        seen = readBytes(temporary);
        // The old content is still in place while the step runs, so throwing there can keep it.
        EXPECT_EQ(readBytes(final), (std::vector<uint8_t>{'o', 'l', 'd'}));
    });
    EXPECT_TRUE(seenAt.ends_with(".partial"));
    EXPECT_EQ(seen, body);
    EXPECT_EQ(readBytes(final), body);

    // What it throws comes through; the temporary goes and the file in place stays.
    struct Refused {};
    writeBytes(final, {'o', 'l', 'd'});
    EXPECT_THROW(FileWriter::commit(final, writeBody, [](const std::string&) { throw Refused{}; }), Refused);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.index"});
    EXPECT_EQ(readBytes(final), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // A write that failed is reported as such, and nothing reads the short file.
    {
        // The body is longer than this by 2 * capacity + 5 bytes, so the commit fails before the
        // rename.
        FileSizeLimit limit(capacity);
        bool ran = false;
        try {
            FileWriter::commit(final, writeBody, [&](const std::string&) { ran = true; });
            ADD_FAILURE() << "a commit past the size limit succeeded";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.which(), IndexError::Case::write);
            EXPECT_EQ(error.code(), EFBIG);
        }
        EXPECT_FALSE(ran);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.index"});
}

// Bytes copied from a mapping land where emitted bytes would, between
// buffered ones and across the buffer's length; a source cut short since it
// was mapped fails the writer, and positions still advance.
TEST(FileWriter, CopiesFromAMappingAsIfEmitted) {
    ScratchFolder folder;
    std::vector<uint8_t> source(3 * capacity + 1234);
    // The i / 251 term shifts the pattern slowly. With i * 7 alone the bytes would repeat every
    // 256, and a copy off by 256 would look right.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + i / 251);
    writeBytes(folder / "source", source);
    auto mapped = MappedFile::open(folder / "source");
    struct Range {
        size_t from, count;
    };
    // An empty range, a short one, two longer than the buffer, and the file's last byte.
    const std::vector<Range> ranges{{0, 0}, {5, 3}, {capacity - 1, capacity + 2}, {17, 2 * capacity + 999}, {source.size() - 1, 1}};
    std::vector<uint8_t> expected;
    FileWriter writer(folder / "copy");
    for (const Range& r : ranges) {
        // Leaves a byte in the buffer before each copy, so copied bytes that overtook buffered
        // ones would show up in the wrong order.
        writer.put<uint8_t>(0xEE);
        expected.push_back(0xEE);
        writer.copy(*mapped, mapped->base() + r.from, r.count);
        expected.insert(expected.end(), source.begin() + std::ptrdiff_t(r.from),
                        source.begin() + std::ptrdiff_t(r.from + r.count));
        EXPECT_EQ(writer.position(), int64_t(expected.size()));
    }
    EXPECT_EQ(writer.close(false), 0);
    EXPECT_EQ(readBytes(folder / "copy"), expected);

    // The mapping keeps its old length while the file shrinks under it. Bytes 100 to 1050 lie in
    // the first page, where reading past the new end gives zeros and no signal, so copy() has to
    // notice the loss itself.
    std::filesystem::resize_file(folder / "source", 100);
    FileWriter cut(folder / "cut");
    cut.copy(*mapped, mapped->base() + 50, 1000);
    EXPECT_EQ(cut.failure(), EIO);
    // The whole count is added although just 50 of the bytes still exist.
    EXPECT_EQ(cut.position(), 1000);
    EXPECT_EQ(cut.close(false), EIO);
}

TEST(FileWriter, NewUUIDIsARandomVersion4InUpperCase) {
    const std::string a = newUUID();
    const std::string b = newUUID();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (size_t i = 0; i < a.size(); ++i) {
        // The dashes of the 8-4-4-4-12 grouping.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-');
        } else {
            // isxdigit accepts lower case too, so that is ruled out separately. The cast keeps a
            // negative char away from these functions, which are undefined for it.
            EXPECT_TRUE(std::isxdigit(uint8_t(a[i])) && !std::islower(uint8_t(a[i]))) << a;
        }
    }
    // The version digit. The digit at 19 carries the variant: its top two bits are 1 and 0, which
    // leaves 8, 9, A and B.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
}

TEST(MappedFile, RefusesMissingAndEmptyFiles) {
    ScratchFolder folder;
    const std::string missing = folder / "missing";
    const std::string empty = folder / "empty";
    // mmap refuses a length of 0, so an empty file needs its own answer: it is reported as
    // damaged, not as a failure to open.
    writeBytes(empty, {});
    struct Case {
        std::string path;
        IndexError expected;
    };
    for (const Case& c : {Case{missing, IndexError::open(missing, ENOENT)},
                          Case{empty, IndexError::damaged(empty, "the file is empty")}}) {
        try {
            MappedFile::open(c.path);
            ADD_FAILURE() << c.path << " was mapped";
        } catch (const IndexError& error) {
            EXPECT_EQ(error, c.expected) << c.path;
        }
    }
}

TEST(MappedFile, StoresStayPrivateAndTheMappingOutlivesTheFile) {
    ScratchFolder folder;
    const std::string path = folder / "index";
    const std::vector<uint8_t> original{1, 2, 3, 4, 5, 6, 7, 8, 9};
    writeBytes(path, original);

    auto first = MappedFile::open(path);
    auto second = MappedFile::open(path);
    ASSERT_EQ(first->length(), 9);
    // Changes the first and the last byte. Each mapping gets its own copy of a page on the first
    // store, so neither the file nor the second mapping sees the change.
    first->base()[0] = 0xEE;
    first->base()[8] = 0xFF;
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(second->base()[0], 1);

    // Removing the file takes away its name; the contents stay as long as a mapping holds them.
    std::filesystem::remove(path);
    EXPECT_EQ(first->base()[0], 0xEE);
    EXPECT_EQ(second->base()[8], 9);
}

}  // namespace
}  // namespace varnel
