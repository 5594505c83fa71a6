#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Platform/Checksum.h"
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

std::string le32(uint32_t v) { return le64(v).substr(0, 4); }

// The header of a journal of the first version: no check.
std::string headerV1(const IndexIdentity& id) {
    return std::string("VRNJ\x01\x00\x00\x00", 8) + le64(id.fileNumber) + le64(id.size) + le64(id.modified);
}

// The header written now: the first version's words with version 2, then
// the CRC-32C of those 32 bytes.
std::string header(const IndexIdentity& id) {
    std::string words = headerV1(id);
    words[4] = 2;
    return words + le64(Checksum::crc32c(words));
}

// A record written now: the 11-byte head of the first version, its check,
// then the name and its check.
std::string record(uint8_t operation, uint32_t a, uint32_t b, const std::string& name = {}) {
    std::string head = std::string(1, char(operation)) + char(uint8_t(name.size())) +
                       char(uint8_t(name.size() >> 8)) + le32(a) + le32(b);
    head += le32(Checksum::crc32c(head));
    return name.empty() ? head : head + name + le32(Checksum::crc32c(name));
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
    EXPECT_EQ(IndexJournal::lostURL(f.index), f.folder / "SCAN.journal-lost");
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

    const std::string expected = header(f.identity()) + record(1, 1, 0xFFFFFFFF) + record(2, 2, 0, "\xC3\xA9t\xC3\xA9") +
                                 record(3, 0x01020304, 0xFFFFFFFF) + record(2, 3, 7) +
                                 record(6, 0, 0x0A0B0C0D);
    ASSERT_EQ(expected.substr(40, 15),
              std::string("\x01\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 11) + le32(Checksum::crc32c(expected.substr(40, 11))));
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
    ASSERT_EQ(bytes.size(), 40u + 15 + 65535 + 4);
    EXPECT_EQ(uint8_t(bytes[41]) | uint8_t(bytes[42]) << 8, 65535);
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::move(1, 0, std::string(65535, 'x'))});

    writeBytes(f.journal, header(f.identity()) + record(2, 1, 0, "\xFFx"));
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::move(1, 0, "\xEF\xBF\xBDx")});
    writeBytes(f.journal, headerV1(f.identity()) + std::string("\x02\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\xFFx", 13));
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::move(1, 0, "\xEF\xBF\xBDx")});
}

TEST(IndexJournal, TornTailIsCutBack) {
    JournalFixture f;
    IndexJournal::append({IndexEdit::remove(1), IndexEdit::move(2, 0, "name")}, f.index, f.identity());
    const std::string whole = readBytes(f.journal);
    const std::vector<IndexEdit> kept = {IndexEdit::remove(1)};
    // The name's check, into the name, into the head, most of the head.
    for (size_t cut : {size_t(1), size_t(6), size_t(10), size_t(14), size_t(22)}) {
        writeBytes(f.journal, whole.substr(0, whole.size() - cut));
        EXPECT_EQ(IndexJournal::read(f.index), kept) << cut;
        EXPECT_EQ(readBytes(f.journal), whole.substr(0, 40 + 15)) << cut;
        EXPECT_EQ(IndexJournal::read(f.index), kept) << cut;  // and again, unchanged
    }
    writeBytes(f.journal, header(f.identity()));
    EXPECT_TRUE(IndexJournal::read(f.index).empty());
    writeBytes(f.journal, "");
    EXPECT_TRUE(IndexJournal::read(f.index).empty());
    EXPECT_EQ(readBytes(f.journal), "");
}

TEST(IndexJournal, DamagedJournalsAreErrorsOrSetAside) {
    JournalFixture f;
    // The first version's faults (it has no checks), then those of checks.
    const std::string head = headerV1(f.identity());
    const std::string head2 = header(f.identity());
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
        {head.substr(0, 4) + std::string("\x03\x00\x00\x00", 4) + head.substr(8), "it is not a Varnel journal"},
        {head.substr(0, 4) + std::string("\x00\x00\x00\x00", 4) + head.substr(8), "it is not a Varnel journal"},
        {head2.substr(0, 39), "the journal is shorter than its header"},
        {head2.substr(0, 39) + "\x01", "its header is damaged"},
        {head2.substr(0, 4) + std::string("\x01\x00\x00\x00", 4) + head2.substr(8, 24) + record(5, 0, 0),
         "record 0 has an unknown operation"},
        {head2 + record(1, 1, 0xFFFFFFFF) + record(8, 1, 0xFFFFFFFF), "record 1 has an unknown operation"},
        {head2 + record(1, 1, 0xFFFFFFFF).substr(0, 14) + "\x00" + record(1, 2, 0xFFFFFFFF), "record 0 is damaged"},
        {head2 + record(2, 1, 0, "abc").substr(0, 17) + "X" + record(2, 1, 0, "abc").substr(18), "record 0 is damaged"},
        {head2 + record(2, 1, 0, "a/b"), "record 0 has a name that is not a file name"},
        {head2 + record(4, 0, 1, "r/a"), "record 0 has a path that is not a full path"},
        {head2 + record(4, 0, 1, std::string("/r\0a", 4)), "record 0 has a path that is not a full path"},
        {head2 + record(4, 0, 2, "/r/a") + record(1, 1, 0xFFFFFFFF), "record 1 breaks off a delete's paths"},
        {head2 + record(4, 0, 2, "/r/a") + record(5, 0, 0), "record 1 breaks off a delete's paths"},
        {head2 + record(4, 0, 2, "/r/a") + record(4, 0, 2, "/r/b"), "record 1 breaks off a delete's paths"},
        {head2 + record(4, 0, 3, "/r/a") + record(4, 2, 3, "/r/b"), "record 1 breaks off a delete's paths"},
        {head2 + record(4, 1, 2, "/r/a"), "record 0 breaks off a delete's paths"},
        {head2 + record(4, 0, 0, "/r/a"), "record 0 breaks off a delete's paths"},
        {head + remove1 + remove1 + std::string("\x04", 1) + remove1.substr(1), "record 2 has an unknown operation"},
        {head + std::string("\x00", 1) + remove1.substr(1), "record 0 has an unknown operation"},
        {head + remove1 + move("a/b"), "record 1 has a name that is not a file name"},
        {head + move(".."), "record 0 has a name that is not a file name"},
        {head + move("."), "record 0 has a name that is not a file name"},
        {head + move(std::string("a\0b", 3)), "record 0 has a name that is not a file name"},
    };
    for (const auto& c : cases) {
        writeBytes(f.journal, c.bytes);
        // A header that cannot be read damages the whole journal; a record
        // that cannot be read ends what is read, and goes aside.
        if (c.reason.rfind("record ", 0) != 0) {
            EXPECT_EQ(damagedReason([&] { IndexJournal::read(f.index); }), c.reason) << c.reason;
            continue;
        }
        EXPECT_EQ(IndexJournal::readContents(f.index).lost, c.reason) << c.reason;
        EXPECT_EQ(readBytes(IndexJournal::setAsideURL(f.index)), c.bytes) << c.reason;
    }

    // A short or foreign journal is readable, so an append replaces it.
    writeBytes(f.journal, "VRNJ");
    IndexJournal::append({IndexEdit::remove(1)}, f.index, f.identity());
    EXPECT_EQ(readBytes(f.journal), head2 + record(1, 1, 0xFFFFFFFF));
}

TEST(IndexJournal, AnOldJournalIsReadAndWrittenAnewByTheFirstAppend) {
    JournalFixture f;
    const std::string old = headerV1(f.identity()) + std::string("\x01\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 11) +
                            std::string("\x02\x01\x00\x02\x00\x00\x00\x00\x00\x00\x00n", 12);
    writeBytes(f.journal, old);
    const std::vector<IndexEdit> before = {IndexEdit::remove(1), IndexEdit::move(2, 0, "n")};
    EXPECT_EQ(IndexJournal::read(f.index), before);
    EXPECT_EQ(readBytes(f.journal), old);  // reading changes nothing

    // Never a journal of two versions: the old records come over, checked.
    IndexJournal::append({IndexEdit::restore(1)}, f.index, f.identity());
    EXPECT_EQ(readBytes(f.journal),
              header(f.identity()) + record(1, 1, 0xFFFFFFFF) + record(2, 2, 0, "n") + record(3, 1, 0xFFFFFFFF));
    EXPECT_EQ(IndexJournal::read(f.index), (std::vector<IndexEdit>{before[0], before[1], IndexEdit::restore(1)}));

    // An old journal with a torn tail comes over without it.
    writeBytes(f.journal, old + "\x01\x00");
    IndexJournal::appendDeleteIntent({"/r/a"}, f.index, f.identity());
    EXPECT_EQ(readBytes(f.journal),
              header(f.identity()) + record(1, 1, 0xFFFFFFFF) + record(2, 2, 0, "n") + record(4, 0, 1, "/r/a"));
}

// A power cut leaves zeros where a write never finished; a flipped byte is
// damage. Either way the records before it stay; damage also sets the whole
// journal aside and says so, and appends go on after the records kept.
TEST(IndexJournal, ARecordThatCannotBeReadKeepsTheRecordsBeforeIt) {
    const std::vector<IndexEdit> written = {IndexEdit::remove(1), IndexEdit::move(2, 0, "name"),
                                            IndexEdit::remove(3)};
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> harm;
        size_t kept;
        bool lost;
    } cases[] = {
        {"64 zero bytes appended", [](const std::string& b) { return b + std::string(64, '\0'); }, 3, false},
        {"the last record's operation flipped",
         [](const std::string& b) {
             std::string out = b;
             out[out.size() - 15] ^= 0x10;
             return out;
         },
         2, true},
        {"the last record's check flipped",
         [](const std::string& b) {
             std::string out = b;
             out.back() ^= 0x01;
             return out;
         },
         2, true},
        {"a byte of the name flipped",
         [](const std::string& b) {
             std::string out = b;
             out[40 + 15 + 15 + 1] ^= 0x20;
             return out;
         },
         1, true},
        {"garbage appended", [](const std::string& b) { return b + std::string(20, '\x5A'); }, 3, true},
        {"zeros over the last record", [](const std::string& b) { return b.substr(0, b.size() - 15) + std::string(15, '\0'); },
         2, false},
    };
    for (const auto& c : cases) {
        JournalFixture f;
        IndexJournal::append(written, f.index, f.identity());
        const std::string sound = readBytes(f.journal);
        const std::string harmed = c.harm(sound);
        writeBytes(f.journal, harmed);
        const IndexJournal::Contents got = IndexJournal::readContents(f.index);
        const std::vector<IndexEdit> kept(written.begin(), written.begin() + ptrdiff_t(c.kept));
        EXPECT_EQ(got.edits, kept) << c.name;
        EXPECT_EQ(!got.lost.empty(), c.lost) << c.name << ": " << got.lost;
        const std::string aside = IndexJournal::setAsideURL(f.index);
        if (c.lost) {
            EXPECT_EQ(readBytes(aside), harmed) << c.name;  // set aside whole, never thrown away
        } else {
            EXPECT_NE(access(aside.c_str(), F_OK), 0) << c.name;
        }
        // The journal holds the records kept, and goes on from them.
        const IndexJournal::Contents again = IndexJournal::readContents(f.index);
        EXPECT_EQ(again.edits, kept) << c.name;
        EXPECT_TRUE(again.lost.empty()) << c.name;
        IndexJournal::append({IndexEdit::restore(1)}, f.index, f.identity());
        std::vector<IndexEdit> more = kept;
        more.push_back(IndexEdit::restore(1));
        EXPECT_EQ(IndexJournal::read(f.index), more) << c.name;
    }
}

// Deletes begun (their paths) and finished, with edits between them.
TEST(IndexJournal, DeletesBegunAndNotFinishedAreListed) {
    using Paths = std::vector<std::string>;
    struct Step {
        char what;  // 'i' intent, 'f' finished, 'e' an edit
        Paths paths;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Paths> unfinished;
        size_t edits;
    } cases[] = {
        {"an intent alone", {{'i', {"/r/a"}}}, {{"/r/a"}}, 0},
        {"an intent finished", {{'i', {"/r/a", "/r/b"}}, {'f', {}}}, {}, 0},
        {"edits between", {{'i', {"/r/a"}}, {'e', {}}, {'e', {}}, {'f', {}}}, {}, 2},
        {"edits between, not finished", {{'e', {}}, {'i', {"/r/a", "/r/c"}}, {'e', {}}}, {{"/r/a", "/r/c"}}, 2},
        {"finished closes the latest", {{'i', {"/r/a"}}, {'i', {"/r/b"}}, {'f', {}}}, {{"/r/a"}}, 0},
        {"two finished", {{'i', {"/r/a"}}, {'i', {"/r/b"}}, {'f', {}}, {'f', {}}}, {}, 0},
        {"a finish with none begun", {{'f', {}}, {'i', {"/r/b"}}}, {{"/r/b"}}, 0},
        {"no paths, no intent", {{'i', {}}}, {}, 0},
    };
    for (const auto& c : cases) {
        JournalFixture f;
        for (const Step& step : c.steps) {
            if (step.what == 'i') IndexJournal::appendDeleteIntent(step.paths, f.index, f.identity());
            if (step.what == 'f') IndexJournal::appendDeleteFinished(f.index, f.identity());
            if (step.what == 'e') IndexJournal::append({IndexEdit::remove(1)}, f.index, f.identity());
        }
        const IndexJournal::Contents contents = IndexJournal::readContents(f.index);
        EXPECT_EQ(contents.unfinishedDeletes, c.unfinished) << c.name;
        EXPECT_EQ(contents.edits.size(), c.edits) << c.name;
    }

    // Paths no record can hold, or that are not full paths, are refused
    // before anything is written.
    JournalFixture f;
    for (const std::string& bad : {std::string("r/a"), std::string(""), std::string("/r\0a", 4),
                                   "/" + std::string(65535, 'x')})
        EXPECT_THROW(IndexJournal::appendDeleteIntent({"/r/a", bad}, f.index, f.identity()), IndexError);
    EXPECT_NE(access(f.journal.c_str(), F_OK), 0);
}

// What a delete was asked (the action and how many items) follows its paths
// in the same append, and is read with them; a delete recorded without it
// reads as before, its action unknown. It is kept for the unfinished deletes
// that a new journal starts with, and found where it describes no delete.
TEST(IndexJournal, WhatADeleteWasAskedIsReadWithItsPaths) {
    using Asked = IndexJournal::DeleteAsked;
    const Asked move{Asked::Action::moveToTrash, 3000}, gone{Asked::Action::deleteImmediately, 1}, none{};
    JournalFixture f;
    IndexJournal::appendDeleteIntent({"/r/a", "/r/b"}, f.index, f.identity(), move);
    EXPECT_EQ(readBytes(f.journal), header(f.identity()) + record(4, 0, 2, "/r/a") + record(4, 1, 2, "/r/b") +
                                        record(7, 1, 3000));
    IndexJournal::appendDeleteIntent({"/r/c"}, f.index, f.identity());  // as a delete was recorded before
    IndexJournal::appendDeleteIntent({"/r/a"}, f.index, f.identity(), gone);
    IndexJournal::Contents contents = IndexJournal::readContents(f.index);
    EXPECT_EQ(contents.unfinishedDeletes, (std::vector<std::vector<std::string>>{{"/r/a", "/r/b"}, {"/r/c"}, {"/r/a"}}));
    EXPECT_EQ(contents.unfinishedAsked, (std::vector<Asked>{move, none, gone}));
    IndexJournal::appendDeleteFinished(f.index, f.identity());
    contents = IndexJournal::readContents(f.index);
    EXPECT_EQ(contents.unfinishedAsked, (std::vector<Asked>{move, none}));
    EXPECT_TRUE(contents.lost.empty());

    // A new journal (after a rescan) starts with them and what they were asked.
    IndexJournal::startWithUnfinished(contents.unfinishedDeletes, f.index, contents.unfinishedAsked);
    const IndexJournal::Contents started = IndexJournal::readContents(f.index);
    EXPECT_EQ(started.unfinishedDeletes, contents.unfinishedDeletes);
    EXPECT_EQ(started.unfinishedAsked, contents.unfinishedAsked);

    // Where it describes no delete, or an action there is none of, it is
    // damage: the records before it stay.
    struct Bad {
        const char* name;
        std::string tail;
        const char* lost;
    };
    for (const Bad& bad : {Bad{"after an edit", record(1, 1, 0xFFFFFFFF) + record(7, 1, 2), "record 1 "},
                           Bad{"an unknown action", record(4, 0, 1, "/r/a") + record(7, 9, 2), "record 1 "},
                           Bad{"twice", record(4, 0, 1, "/r/a") + record(7, 1, 2) + record(7, 1, 2), "record 2 "},
                           Bad{"with a name", record(4, 0, 1, "/r/a") + record(7, 1, 2, "/x"), "record 1 "}}) {
        JournalFixture g;
        writeBytes(g.journal, header(g.identity()) + bad.tail);
        EXPECT_EQ(IndexJournal::readContents(g.index).lost.substr(0, 9), bad.lost) << bad.name;
    }
}

TEST(IndexJournal, ADeleteWhosePathsWereTornOffNeverStarted) {
    JournalFixture f;
    IndexJournal::append({IndexEdit::remove(1)}, f.index, f.identity());
    const std::string edits = readBytes(f.journal);
    IndexJournal::appendDeleteIntent({"/r/a", "/r/b", "/r/c"}, f.index, f.identity());
    const std::string whole = readBytes(f.journal);
    // Cut inside the last path, and right after a whole path record.
    for (size_t keep : {whole.size() - 1, edits.size() + 2 * (15 + 4 + 4), edits.size() + 15 + 4 + 4}) {
        writeBytes(f.journal, whole.substr(0, keep));
        const IndexJournal::Contents contents = IndexJournal::readContents(f.index);
        EXPECT_TRUE(contents.unfinishedDeletes.empty()) << keep;
        EXPECT_EQ(contents.edits, std::vector<IndexEdit>{IndexEdit::remove(1)}) << keep;
        EXPECT_EQ(readBytes(f.journal), edits) << keep;  // cut back to before the delete
        // So appends go on from a whole journal.
        IndexJournal::appendDeleteIntent({"/r/b"}, f.index, f.identity());
        EXPECT_EQ(IndexJournal::readContents(f.index).unfinishedDeletes, std::vector<std::vector<std::string>>{{"/r/b"}});
    }
}

// Damage of every kind over every byte of a journal: it reads as it was
// written, or it is damaged, or it reads the records before the damage and
// says that the rest was set aside. Journals of the first version had no checks:
// there a flipped bit of a node id read as an edit of another node, a
// flipped operation as another edit, and a flipped name length cut the
// journal there as if its tail had been torn.
TEST(IndexJournal, DamageIsFoundOrChangesNothing) {
    JournalFixture f;
    IndexJournal::append({IndexEdit::remove(1), IndexEdit::move(2, 0, "renamed")}, f.index, f.identity());
    IndexJournal::appendDeleteIntent({"/r/a", "/r/b"}, f.index, f.identity());
    IndexJournal::append({IndexEdit::restore(1), IndexEdit::move(3, 0)}, f.index, f.identity());
    const std::string sound = readBytes(f.journal);
    const IndexJournal::Contents expected = IndexJournal::readContents(f.index);
    ASSERT_EQ(expected.edits.size(), 4u);
    ASSERT_EQ(expected.unfinishedDeletes.size(), 1u);

    std::vector<std::string> passed;
    const auto tryBytes = [&](const std::string& bytes, const std::string& what) {
        writeBytes(f.journal, bytes);
        try {
            const IndexJournal::Contents got = IndexJournal::readContents(f.index);
            if (got.edits == expected.edits && got.unfinishedDeletes == expected.unfinishedDeletes) return;
            // Records set aside, or a tail of zeros cut as torn: the records
            // before them and never others.
            const bool zeros = std::all_of(bytes.begin() + std::min<size_t>(got.length, bytes.size()), bytes.end(),
                                           [](char c) { return c == 0; });
            const bool prefix = got.edits.size() <= expected.edits.size() &&
                                std::equal(got.edits.begin(), got.edits.end(), expected.edits.begin()) &&
                                (got.unfinishedDeletes.empty() || got.unfinishedDeletes == expected.unfinishedDeletes);
            if (!prefix || (got.lost.empty() && !zeros)) passed.push_back(what);
        } catch (const IndexError& error) {
            if (error.which() != IndexError::Case::damaged) passed.push_back(what + " (not damaged)");
        }
    };
    for (size_t bit = 0; bit < sound.size() * 8; ++bit) {
        std::string flipped = sound;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        tryBytes(flipped, "bit " + std::to_string(bit) + " flipped");
    }
    for (size_t run : {size_t(1), size_t(3), size_t(16)}) {
        for (char fill : {'\x00', '\xFF', '\x5A'}) {
            for (size_t at = 0; at + run <= sound.size(); ++at) {
                std::string overwritten = sound;
                overwritten.replace(at, run, run, fill);
                tryBytes(overwritten, std::to_string(run) + " bytes at " + std::to_string(at));
            }
        }
    }
    EXPECT_TRUE(passed.empty()) << passed.size() << " damaged journals read as others, the first: " << passed.front();

    // Cut short, a journal is one torn by a crash: it keeps a whole prefix of
    // its edits, never other ones, and a delete whose paths were cut off
    // never started.
    for (size_t keep = 40; keep < sound.size(); ++keep) {
        writeBytes(f.journal, sound.substr(0, keep));
        const IndexJournal::Contents got = IndexJournal::readContents(f.index);
        ASSERT_LE(got.edits.size(), expected.edits.size()) << keep;
        EXPECT_TRUE(std::equal(got.edits.begin(), got.edits.end(), expected.edits.begin())) << keep;
        EXPECT_TRUE(got.unfinishedDeletes.empty() || got.unfinishedDeletes == expected.unfinishedDeletes) << keep;
    }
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
    const std::string stale = readBytes(f.journal);
    const IndexJournal::Contents contents = IndexJournal::readContents(f.index);
    EXPECT_TRUE(contents.edits.empty());
    EXPECT_FALSE(contents.lost.empty());
    EXPECT_NE(access(f.journal.c_str(), F_OK), 0);  // set aside, whole
    EXPECT_EQ(readBytes(IndexJournal::setAsideURL(f.index)), stale);

    // A stale journal is set aside by an append with the current identity,
    // which begins a new one; the copy set aside last is the one kept.
    const std::string old = headerV1(mapped) + std::string("\x01\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 11);
    writeBytes(f.journal, old);
    IndexJournal::append({IndexEdit::restore(1)}, f.index, f.identity());
    EXPECT_EQ(IndexJournal::read(f.index), std::vector<IndexEdit>{IndexEdit::restore(1)});
    EXPECT_EQ(readBytes(IndexJournal::setAsideURL(f.index)), old);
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

// The latest journal set aside is kept whatever follows, but another set
// aside: a journal cleared for an index written anew leaves it. Setting aside marks records
// lost; clearing takes the mark away.
TEST(IndexJournal, ClearAndSetAside) {
    JournalFixture f;
    const std::string aside = IndexJournal::setAsideURL(f.index), lost = IndexJournal::lostURL(f.index);
    const auto there = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
    IndexJournal::clear(f.index);  // none exists
    IndexJournal::setAside(f.index);  // no journal: nothing to set aside
    EXPECT_FALSE(there(aside));
    EXPECT_FALSE(there(lost));

    writeBytes(f.journal, "bad");
    IndexJournal::setAside(f.index);
    EXPECT_EQ(readBytes(aside), "bad");
    EXPECT_FALSE(there(f.journal));
    EXPECT_TRUE(there(lost));
    writeBytes(f.journal, "worse");
    IndexJournal::setAside(f.index);
    EXPECT_EQ(readBytes(aside), "worse");
    EXPECT_FALSE(there(f.journal));
    writeBytes(f.journal, "x");
    IndexJournal::clear(f.index);
    EXPECT_EQ(readBytes(aside), "worse");
    EXPECT_FALSE(there(f.journal));
    EXPECT_FALSE(there(lost));
    IndexJournal::setAside(f.index);  // nothing to set aside: nothing lost
    EXPECT_FALSE(there(lost));
}

}  // namespace
}  // namespace varnel::test
