#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "support/AsNobody.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string le64(uint64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
    return out;
}

std::string header(const IndexIdentity& id) {
    return std::string("VRNJ\x01\x00\x00\x00", 8) + le64(id.fileNumber) + le64(id.size) + le64(id.modified);
}

std::string damagedReason(const std::function<void()>& body) {
    try {
        body();
    } catch (const IndexError& error) {
        return error.which() == IndexError::Case::damaged ? error.reason() : "not damaged";
    }
    return "no error";
}

// An index of a root and three files next to its journal.
struct JournalFixture {
    TempFolder folder;
    std::string index = folder / "SCAN.varnel";
    std::string journal = folder / "SCAN.journal";
    std::shared_ptr<ScanIndex> opened;

    JournalFixture() {
        SmallIndex small({{ScanIndex::none, "r", NodeFlags::folder}, {0, "a", NodeFlags::file, 0, 10},
                          {0, "b", NodeFlags::file, 0, 20}, {0, "c", NodeFlags::file, 0, 30}});
        opened = small.write(index, "/r");
    }
    IndexIdentity identity() const { return IndexJournal::identity(index); }
};

TEST(IndexJournal, RecordsHaveTheirExactBytes) {
    JournalFixture f;
    EXPECT_EQ(IndexJournal::url(f.index), f.journal);
    EXPECT_EQ(IndexJournal::setAsideURL(f.index), f.folder / "SCAN.journal-damaged");
    // The identity the index was mapped with is the file's.
    EXPECT_EQ(f.opened->identity(), f.identity());

    IndexJournal::append({}, f.index, f.identity());  // nothing, not even a file
    EXPECT_NE(access(f.journal.c_str(), F_OK), 0);
    const std::vector<IndexEdit> first = {IndexEdit::remove(1), IndexEdit::move(2, 0, "\xC3\xA9t\xC3\xA9")};
    const std::vector<IndexEdit> second = {IndexEdit::restore(0x01020304), IndexEdit::move(3, 7, "")};
    // A folder's new date: its time where a move's folder goes.
    const std::vector<IndexEdit> third = {IndexEdit::modified(0, 0x0A0B0C0D)};
    IndexJournal::append(first, f.index, f.identity());
    IndexJournal::append(second, f.index, f.identity());
    IndexJournal::append(third, f.index, f.identity());

    const std::string expected = header(f.identity()) +
                                 std::string("\x01\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 11) +
                                 std::string("\x02\x05\x00\x02\x00\x00\x00\x00\x00\x00\x00\xC3\xA9t\xC3\xA9", 16) +
                                 std::string("\x03\x00\x00\x04\x03\x02\x01\xFF\xFF\xFF\xFF", 11) +
                                 std::string("\x02\x00\x00\x03\x00\x00\x00\x07\x00\x00\x00", 11) +
                                 std::string("\x04\x00\x00\x00\x00\x00\x00\x0D\x0C\x0B\x0A", 11);
    EXPECT_EQ(readBytes(f.journal), expected);
    struct stat st;
    ASSERT_EQ(stat(f.journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A name that is not a file name is refused before anything is written.
    for (const char* bad : {"a/b", ".", ".."})
        EXPECT_THROW(IndexJournal::append({IndexEdit::remove(2), IndexEdit::move(1, 0, bad)}, f.index, f.identity()),
                     IndexError);
    EXPECT_EQ(readBytes(f.journal), expected);

    // An empty new name reads back as none.
    EXPECT_EQ(IndexJournal::read(f.index),
              (std::vector<IndexEdit>{first[0], first[1], second[0], IndexEdit::move(3, 7), third[0]}));
    // Replayed, the date is the folder's, the root's included.
    EXPECT_EQ(f.opened->apply(third), 1);
    EXPECT_EQ(f.opened->modified()[0], 0x0A0B0C0Du);
}

TEST(IndexJournal, LongNamesAreCutAndDamagedBytesRepaired) {
    JournalFixture f;
    IndexJournal::append({IndexEdit::move(1, 0, std::string(70000, 'x'))}, f.index, f.identity());
    const std::string bytes = readBytes(f.journal);
    ASSERT_EQ(bytes.size(), 32u + 11 + 65535);
    EXPECT_EQ(uint8_t(bytes[33]) | uint8_t(bytes[34]) << 8, 65535);
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::move(1, 0, std::string(65535, 'x'))});

    writeBytes(f.journal, header(f.identity()) + std::string("\x02\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\xFFx", 13));
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::move(1, 0, "\xEF\xBF\xBDx")});
}

TEST(IndexJournal, TornTailIsCutBack) {
    JournalFixture f;
    IndexJournal::append({IndexEdit::remove(1), IndexEdit::move(2, 0, "name")}, f.index, f.identity());
    const std::string whole = readBytes(f.journal);
    const std::vector<IndexEdit> kept = {IndexEdit::remove(1)};
    for (size_t cut : {size_t(1), size_t(4), size_t(10)}) {  // the name, into the head, most of the head
        writeBytes(f.journal, whole.substr(0, whole.size() - cut));
        EXPECT_EQ(IndexJournal::read(f.index), kept) << cut;
        EXPECT_EQ(readBytes(f.journal), whole.substr(0, 32 + 11)) << cut;
        EXPECT_EQ(IndexJournal::read(f.index), kept) << cut;  // and again, unchanged
    }
    writeBytes(f.journal, header(f.identity()));
    EXPECT_TRUE(IndexJournal::read(f.index).empty());
    writeBytes(f.journal, "");
    EXPECT_TRUE(IndexJournal::read(f.index).empty());
    EXPECT_EQ(readBytes(f.journal), "");
}

TEST(IndexJournal, DamagedJournalsAreErrors) {
    JournalFixture f;
    const std::string head = header(f.identity());
    const std::string remove1("\x01\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 11);
    const auto move = [](const std::string& name) {
        return std::string(1, '\x02') + char(name.size()) + std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00", 9) +
               name;
    };
    const struct {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"VRNJ", "the journal is shorter than its header"},
        {head.substr(0, 31), "the journal is shorter than its header"},
        {"VRNX" + head.substr(4), "it is not a Varnel journal"},
        {head.substr(0, 4) + std::string("\x02\x00\x00\x00", 4) + head.substr(8), "it is not a Varnel journal"},
        {head + remove1 + remove1 + std::string("\x05", 1) + remove1.substr(1), "record 2 has an unknown operation"},
        {head + std::string("\x00", 1) + remove1.substr(1), "record 0 has an unknown operation"},
        {head + remove1 + move("a/b"), "record 1 has a name that is not a file name"},
        {head + move(".."), "record 0 has a name that is not a file name"},
        {head + move("."), "record 0 has a name that is not a file name"},
        {head + move(std::string("a\0b", 3)), "record 0 has a name that is not a file name"},
    };
    for (const auto& c : cases) {
        writeBytes(f.journal, c.bytes);
        EXPECT_EQ(damagedReason([&] { IndexJournal::read(f.index); }), c.reason) << c.reason;
    }

    // A short or foreign journal is readable, so an append replaces it.
    writeBytes(f.journal, "VRNJ");
    IndexJournal::append({IndexEdit::remove(1)}, f.index, f.identity());
    EXPECT_EQ(readBytes(f.journal), head + remove1);
}

TEST(IndexJournal, AJournalOfAnotherIndexIsDroppedAndAppendsToItRefused) {
    JournalFixture f;
    const IndexIdentity mapped = f.opened->identity();
    IndexJournal::append({IndexEdit::remove(1)}, f.index, mapped);

    // The index is written anew (another file number and size): the old
    // journal no longer applies, and edits made on the old mapping may not
    // be bound to the new file.
    SmallIndex({{ScanIndex::none, "r", NodeFlags::folder}, {0, "z", NodeFlags::file, 0, 5}}).write(f.index, "/r");
    ASSERT_NE(f.identity(), mapped);
    try {
        IndexJournal::append({IndexEdit::remove(2)}, f.index, mapped);
        ADD_FAILURE() << "append to a replaced index";
    } catch (const IndexError& error) {
        EXPECT_EQ(error.which(), IndexError::Case::write);
        EXPECT_EQ(error.code(), ESTALE);
    }
    EXPECT_TRUE(IndexJournal::read(f.index).empty());
    EXPECT_NE(access(f.journal.c_str(), F_OK), 0);  // deleted

    // A stale journal is replaced by an append with the current identity.
    writeBytes(f.journal, header(mapped) + std::string("\x01\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 11));
    IndexJournal::append({IndexEdit::restore(1)}, f.index, f.identity());
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::restore(1)});
}

TEST(IndexJournal, UnreadableJournalIsAnErrorAndNeverReplaced) {
    JournalFixture f;
    // A folder in the journal's place: reading fails with EISDIR.
    ASSERT_EQ(mkdir(f.journal.c_str(), 0700), 0);
    try {
        IndexJournal::read(f.index);
        ADD_FAILURE() << "read a folder as a journal";
    } catch (const IndexError& error) {
        EXPECT_EQ(error.which(), IndexError::Case::open);
        EXPECT_EQ(error.code(), EISDIR);
    }
    EXPECT_THROW(IndexJournal::append({IndexEdit::remove(1)}, f.index, f.identity()), IndexError);
    ASSERT_EQ(rmdir(f.journal.c_str()), 0);

    // A journal the user may not read: an error, and its edits stay.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a part as nobody";
    IndexJournal::append({IndexEdit::remove(1)}, f.index, f.identity());
    const std::string before = readBytes(f.journal);
    ASSERT_EQ(chmod(f.journal.c_str(), 0), 0);
    ASSERT_EQ(chown(f.index.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(f.journal.c_str(), 65534, 65534), 0);
    const IndexIdentity identity = f.identity();
    const std::string index = f.index;
    EXPECT_EQ(runAsNobody([&] {
                  int code = 0;
                  try {
                      IndexJournal::read(index);
                      code = 1;
                  } catch (const IndexError& error) {
                      if (error.which() != IndexError::Case::open || error.code() != EACCES) code = 2;
                  }
                  try {
                      IndexJournal::append({IndexEdit::remove(2)}, index, identity);
                      code = 3;
                  } catch (const IndexError&) {
                  }
                  return code;
              }),
              0);
    ASSERT_EQ(chmod(f.journal.c_str(), 0600), 0);
    EXPECT_EQ(readBytes(f.journal), before);
}

TEST(IndexJournal, ClearAndSetAside) {
    JournalFixture f;
    const std::string aside = IndexJournal::setAsideURL(f.index);
    IndexJournal::clear(f.index);  // neither exists
    writeBytes(aside, "old");
    IndexJournal::setAside(f.index);  // no journal: the old one goes
    EXPECT_NE(access(aside.c_str(), F_OK), 0);

    writeBytes(f.journal, "bad");
    IndexJournal::setAside(f.index);
    EXPECT_EQ(readBytes(aside), "bad");
    EXPECT_NE(access(f.journal.c_str(), F_OK), 0);
    writeBytes(f.journal, "x");
    IndexJournal::clear(f.index);
    EXPECT_NE(access(aside.c_str(), F_OK), 0);
    EXPECT_NE(access(f.journal.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace varnel::test
