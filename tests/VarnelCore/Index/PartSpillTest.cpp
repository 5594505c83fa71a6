/*
 * Feeds entries or ready-made chunks to PartSpill and checks the bytes that come out, in a spill
 * file or through the forward callback. Entries built from a fixed seed go in through record(),
 * SpillFile reads the chunks back, and the tests compare entries, chunk counts and file lengths. A
 * chunk holds up to 65,536 entries, while the room a spill keeps in memory is separate and may be
 * smaller. A spill is fed first and finished afterwards, and failure() keeps the first error it
 * met. The error tests use paths that cannot be opened, a full device and malformed bytes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "support/ScratchFolder.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/PartSpill.h"
#include "VarnelCore/Index/SpillFile.h"

namespace varnel {
namespace {

// The arguments of one record call, kept so that what SpillFile gives back can be compared whole
// with what went in. The defaulted equality takes in each field, so a field added here must also
// be filled in by randomEntries and readBack.
struct Entry {
    uint64_t parent;
    std::string name;
    uint8_t flags;
    uint8_t category;
    int64_t allocated;
    int64_t logical;
    uint32_t modified;
    uint32_t owner;
    bool operator==(const Entry&) const = default;
};

// Mostly short names, some empty ones and a few of the longest length.
std::vector<Entry> randomEntries(size_t count, uint64_t seed) {
    // The engine's sequence is fixed by the standard, so a seed gives the same entries on each run
    // and a failure can be repeated.
    std::mt19937_64 random(seed);
    std::vector<Entry> entries(count);
    for (Entry& e : entries) {
        uint64_t roll = random();
        // About one roll in 100 gives an empty name and one in 5,000 a name of 65,535 bytes, the
        // most a uint16_t can count. Otherwise the upper half of the roll gives 0 to 39 bytes, so
        // some empty names come from there as well.
        size_t length = roll % 100 == 0 ? 0 : roll % 5000 == 1 ? 65535 : size_t(roll >> 32) % 40;
        e.name.resize(length);
        // Names are raw bytes that may include NUL and '/', so the spill has to go by the length
        // and not by a terminator.
        for (char& c : e.name) c = char(random());
        e.parent = random() % 7 == 0 ? UINT64_MAX : random();
        e.flags = uint8_t(random());
        e.category = uint8_t(random() % 6);
        e.allocated = int64_t(random());
        e.logical = int64_t(random());
        e.modified = uint32_t(random());
        e.owner = uint32_t(random());
    }
    return entries;
}

void record(PartSpill& spill, const Entry& e) {
    // The cast to uint16_t loses nothing, since the names made here are at most 65,535 bytes long.
    spill.record(e.parent, reinterpret_cast<const uint8_t*>(e.name.data()), uint16_t(e.name.size()), e.flags,
                 e.category, e.allocated, e.logical, e.modified, e.owner);
}

// Chunks are laid end to end with nothing between them, as a spill file holds them, so the result
// can be compared with a file's bytes.
std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> all;
    for (const auto& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// The chunks a forwarding spill hands on for `entries`, last partial one included.
std::vector<std::vector<uint8_t>> forwarded(const std::vector<Entry>& entries) {
    std::vector<std::vector<uint8_t>> chunks;
    PartSpill spill("/nonexistent/part-0");  // a forwarding spill never opens it
    // The span is copied because the spill may use its memory again once the callback returns.
    // Returning 0 accepts the chunk.
    spill.forward = [&chunks](std::span<const uint8_t> chunk) {
        chunks.emplace_back(chunk.begin(), chunk.end());
        return 0;
    };
    for (const Entry& e : entries) record(spill, e);
    // Hands on the entries left over since the last full chunk; without it, three entries would
    // give no chunk at all.
    spill.finish();
    // EXPECT and not ASSERT, since googletest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(spill.failure(), 0);
    return chunks;
}

// Every entry of a spill file, also checking that each chunk's names lie back
// to back, an empty name at the offset where the next one would start.
std::vector<Entry> readBack(const std::string& path, std::vector<int64_t>* counts = nullptr) {
    std::vector<Entry> entries;
    SpillFile file(path);
    for (const SpillChunk& chunk : file.chunks()) {
        if (counts) counts->push_back(chunk.count);
        // Name offsets count from the start of the chunk's own names, so the running sum begins
        // again at 0 with each chunk. Names of 3, 0 and 5 bytes must lie at 0, 3 and 3, and the
        // sum then ends at the names length, 8.
        uint32_t next = 0;
        for (int64_t i = 0; i < chunk.count; ++i) {
            EXPECT_EQ(chunk.nameOffset(i), next);
            next += chunk.nameLength(i);
            EXPECT_LE(next, chunk.namesLength);
            const char* name = reinterpret_cast<const char*>(chunk.names) + chunk.nameOffset(i);
            entries.push_back({chunk.parent(i), std::string(name, chunk.nameLength(i)), chunk.flag(i),
                               chunk.category(i), chunk.allocatedAt(i), chunk.logicalAt(i), chunk.modifiedAt(i),
                               chunk.owner(i)});
        }
        EXPECT_EQ(next, chunk.namesLength);
    }
    return entries;
}

TEST(PartSpill, ChunkLengths) {
    struct Case {
        uint64_t count, namesLength, length;
    };
    // An entry takes 40 bytes over its columns and the header takes 8, so 65,536 entries make 8 +
    // 2,621,440. Each column and the names are padded to a multiple of 8: three entries need 12
    // bytes in a 4-byte column and take 16, and 13 bytes of names take 16. One entry with a 5-byte
    // name comes to 8 + 72 + 8 = 88.
    for (const Case& c : {Case{0, 0, 8}, Case{1, 5, 88}, Case{65536, 0, 2621448}, Case{65536, 13, 2621448 + 16},
                          Case{0, 1, 16}, Case{3, 0, 8 + 24 + 16 + 8 + 8 + 8 + 48 + 16 + 16}}) {
        EXPECT_EQ(PartSpill::chunkLength(c.count, c.namesLength), c.length) << c.count << " " << c.namesLength;
    }
    // The largest header a hostile file can hold does not wrap around.
    EXPECT_GT(PartSpill::chunkLength(UINT32_MAX, UINT32_MAX), 41 * uint64_t(UINT32_MAX));
}

TEST(PartSpill, RecordedEntriesReadBackThroughTheSpillFile) {
    ScratchFolder folder;
    const std::string path = folder / "part-3";
    // Two full chunks and a partial one, so the test covers chunks closed by their last entry and
    // one closed by finish().
    const std::vector<Entry> entries = randomEntries(2 * PartSpill::chunkEntries + 18928, 1);
    PartSpill spill(path);
    for (const Entry& e : entries) record(spill, e);
    spill.finish();
    ASSERT_EQ(spill.failure(), 0);
    EXPECT_EQ(spill.count(), int64_t(entries.size()));

    std::vector<int64_t> counts;
    EXPECT_EQ(readBack(path, &counts), entries);
    EXPECT_EQ(counts, (std::vector<int64_t>{65536, 65536, 18928}));
    // Mode 0600 keeps the recorded names readable by the file's owner alone.
    EXPECT_EQ(modeOf(path), 0600u);
}

// A forwarding part that records little holds little: the room starts at a
// few thousand entries and doubles up to a chunk, whose room is then kept
// from chunk to chunk. Names longer than the room make it grow; what is
// forwarded is what was recorded, whatever the rooms were.
TEST(PartSpill, RoomStartsSmallAndDoublesUpToAChunk) {
    ScratchFolder folder;
    std::vector<Entry> entries = randomEntries(PartSpill::chunkEntries + 5000, 3);
    for (size_t i = 0; i < 4; ++i) entries[i].name.assign(65535, char('a' + i));  // 256 KiB of names at once
    // Keyed by the number of entries recorded so far. The 4,096th entry still fits in the first
    // room and the 4,097th doubles it to 8,192. Entry 65,536 hands the chunk on, yet the room
    // stays at 65,536 for the next one.
    const std::map<size_t, size_t> roomAfter{{1, 4096},   {4096, 4096},   {4097, 8192},
                                             {8193, 16384}, {16385, 32768}, {32769, 65536},
                                             {65536, 65536}, {65537, 65536}, {entries.size(), 65536}};
    std::vector<uint8_t> bytes;
    PartSpill spill(folder / "part-4");
    spill.forward = [&bytes](std::span<const uint8_t> chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return 0;
    };
    EXPECT_EQ(spill.room(), 0u);
    for (size_t i = 0; i < entries.size(); ++i) {
        record(spill, entries[i]);
        if (auto want = roomAfter.find(i + 1); want != roomAfter.end()) {
            EXPECT_EQ(spill.room(), want->second) << "after " << want->first << " entries";
        }
    }
    spill.finish();
    ASSERT_EQ(spill.failure(), 0);
    EXPECT_EQ(spill.room(), 0u) << "given back at the end";
    const std::string path = folder / "forwarded";
    // Forwarded chunks written one after another must form a valid spill file, so SpillFile can
    // read them like any other.
    writeBytes(path, bytes);
    std::vector<int64_t> counts;
    EXPECT_EQ(readBack(path, &counts), entries);
    EXPECT_EQ(counts, (std::vector<int64_t>{65536, 5000}));
}

// A part with a spill file holds the same few thousand entries however many
// it records: each full room goes to the file. What is read back is what was
// recorded, in chunks of 65,536 and a last one of the rest, whether the last
// one fits in one room, spans several, or is full; names too long for the
// room's names write the room out early.
TEST(PartSpill, ASpillFileHoldsOneRoomWhateverItRecords) {
    const size_t chunk = PartSpill::chunkEntries, room = PartSpill::firstRoom;
    // The totals sit on either side of a room and of a chunk, with some that span several of them.
    // The last, 2 * chunk + 5000, must read back as chunks of 65536, 65536 and 5000.
    for (size_t total : {size_t(1), room - 1, room, room + 1, 3 * room + 17, chunk - 1, chunk, chunk + 1,
                         2 * chunk + 5000}) {
        ScratchFolder folder;
        const std::string path = folder / "part-4";
        std::vector<Entry> entries = randomEntries(total, total);
        // The min keeps the loop inside the vector when the total is 1.
        for (size_t i = 0; i < std::min<size_t>(4, total); ++i) entries[i].name.assign(65535, char('a' + i));
        PartSpill spill(path);
        size_t largest = 0;
        for (const Entry& e : entries) {
            record(spill, e);
            largest = std::max(largest, spill.room());
        }
        // Holds even for a total of 1, because the first entry already takes the whole first room.
        EXPECT_EQ(largest, room) << total << " entries";
        spill.finish();
        ASSERT_EQ(spill.failure(), 0) << total << " entries";
        EXPECT_EQ(spill.room(), 0u) << "given back at the end";
        std::vector<int64_t> counts;
        EXPECT_EQ(readBack(path, &counts), entries) << total << " entries";
        std::vector<int64_t> expected(total / chunk, int64_t(chunk));
        // A total that is a whole number of chunks leaves no remainder, and finish() must then not
        // add an empty chunk.
        if (total % chunk != 0) expected.push_back(int64_t(total % chunk));
        EXPECT_EQ(counts, expected) << total << " entries";
        // Nothing of a full chunk's layout stays behind a shorter last chunk.
        uint64_t length = 0;
        SpillFile file(path);
        for (const SpillChunk& c : file.chunks()) length += PartSpill::chunkLength(uint64_t(c.count), uint64_t(c.namesLength));
        EXPECT_EQ(std::filesystem::file_size(path), length) << total << " entries";
    }
}

TEST(PartSpill, AFinishWithTheSyncLeftForLaterLeavesTheWholeFileReadable) {
    ScratchFolder folder;
    const std::string path = folder / "part-1";
    const std::vector<Entry> entries = randomEntries(PartSpill::chunkEntries + 321, 2);
    PartSpill spill(path);
    for (const Entry& e : entries) record(spill, e);
    spill.finish(PartSpill::Sync::later);
    ASSERT_EQ(spill.failure(), 0);
    EXPECT_EQ(readBack(path), entries);  // read while the file is still open
    EXPECT_EQ(spill.sync(), 0);
    EXPECT_EQ(spill.sync(), 0);  // nothing left to do
    EXPECT_EQ(readBack(path), entries);

    // A part that never wrote a chunk has no file to sync.
    PartSpill empty(folder / "part-2");
    empty.finish(PartSpill::Sync::later);
    EXPECT_EQ(empty.sync(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "part-2"));
}

TEST(PartSpill, AnEntryPastTheCapFailsThePartInsteadOfWrapping) {
    ScratchFolder folder;
    const std::string path = folder / "part-0";
    const std::vector<Entry> entries = randomEntries(12, 4);
    // The second argument caps the entries the spill takes. Entries 1 to 10 are counted, the 11th
    // sets EOVERFLOW and leaves the count at 10, and neither the 12th nor finish() clears the
    // failure.
    PartSpill spill(path, 10);
    for (const Entry& e : entries) record(spill, e);
    EXPECT_EQ(spill.failure(), EOVERFLOW);
    EXPECT_EQ(spill.count(), 10);
    spill.finish();
    EXPECT_EQ(spill.failure(), EOVERFLOW);
}

TEST(PartSpill, ForwardedChunksAreTheFileBytes) {
    ScratchFolder folder;
    const std::string path = folder / "part-0";
    const std::vector<Entry> entries = randomEntries(PartSpill::chunkEntries + 1000, 2);
    PartSpill spill(path);
    for (const Entry& e : entries) record(spill, e);
    spill.finish();
    ASSERT_EQ(spill.failure(), 0);

    const auto chunks = forwarded(entries);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(PartSpill::chunkCount(chunks[0]), 65536u);
    EXPECT_EQ(PartSpill::chunkCount(chunks[1]), 1000u);
    // Whole files are compared, padding included, so both ways of writing must fill the gaps after
    // the columns with the same bytes.
    EXPECT_EQ(joined(chunks), readBytes(path));
}

TEST(PartSpill, AFullChunkIsWrittenAtItsLastEntry) {
    ScratchFolder folder;
    const std::string path = folder / "part-1";
    const Entry entry{UINT64_MAX, "abc", 1, 2, 4096, 3, 5, 501};
    // The 3 * 65,536 = 196,608 name bytes are already a multiple of 8, so no padding is added:
    // 2,621,448 + 196,608 = 2,818,056.
    const uint64_t chunkBytes = 2621448 + 3 * PartSpill::chunkEntries;

    PartSpill spill(path);
    size_t forwards = 0;
    PartSpill forwarding(folder / "part-2");
    forwarding.forward = [&](std::span<const uint8_t> chunk) {
        ++forwards;
        EXPECT_EQ(chunk.size(), chunkBytes);
        return 0;
    };
    // The chunk's count, from its header: 0 before the header is written.
    auto headerCount = [&path] {
        const std::vector<uint8_t> bytes = readBytes(path);
        uint32_t count = 0;
        if (bytes.size() >= 4) std::memcpy(&count, bytes.data(), 4);
        return count;
    };
    for (size_t i = 0; i + 1 < PartSpill::chunkEntries; ++i) {
        record(spill, entry);
        record(forwarding, entry);
    }
    // The count stays 0 until the chunk is complete, although full rooms of it have gone to the
    // file by now. pending() counts the entries of the unfinished chunk, those already in the file
    // included.
    EXPECT_EQ(headerCount(), 0u);
    EXPECT_EQ(spill.pending(), PartSpill::chunkEntries - 1);
    EXPECT_EQ(forwards, 0u);
    record(spill, entry);
    record(forwarding, entry);
    EXPECT_EQ(headerCount(), 65536u);
    EXPECT_EQ(spill.pending(), 0u);
    EXPECT_EQ(forwards, 1u);

    // The chunk closed exactly full, so finish() has nothing to add: one forward, and a file one
    // chunk long.
    spill.finish();
    forwarding.finish();
    EXPECT_EQ(spill.failure(), 0);
    EXPECT_EQ(forwards, 1u);
    EXPECT_EQ(std::filesystem::file_size(path), chunkBytes);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"part-1"});  // the forwarding spill made no file
    EXPECT_EQ(SpillFile(path).chunks().size(), 1u);
}

TEST(PartSpill, FailuresAreKeptAndStopWriting) {
    ScratchFolder folder;
    const Entry entry{7, "n", 0, 0, 0, 0, 0, 0};

    // The file cannot be created: the full room stays pending, later entries
    // are numbered but not kept.
    PartSpill unopenable(folder / "missing/part-0");
    for (size_t i = 0; i < PartSpill::chunkEntries + 10; ++i) record(unopenable, entry);
    EXPECT_EQ(unopenable.failure(), ENOENT);
    // Unlike the cap, a failed open does not stop the count: 65,546 entries are numbered, while
    // pending() stays at the one room that could not be written.
    EXPECT_EQ(unopenable.count(), int64_t(PartSpill::chunkEntries + 10));
    EXPECT_EQ(unopenable.pending(), PartSpill::firstRoom);
    unopenable.finish();
    EXPECT_EQ(unopenable.failure(), ENOENT);

    // A refused chunk is a failure too, and nothing is forwarded after it.
    PartSpill forwarding(folder / "part-1");
    size_t forwards = 0;
    // The later code differs from the first, so a failure overwritten by a second call would show.
    // Two full chunks and 10 more entries would give three calls if the first refusal did not stop
    // them.
    forwarding.forward = [&](std::span<const uint8_t>) { return ++forwards == 1 ? 28 : 5; };
    for (size_t i = 0; i < 2 * PartSpill::chunkEntries + 10; ++i) record(forwarding, entry);
    forwarding.finish();
    EXPECT_EQ(forwarding.failure(), 28);
    EXPECT_EQ(forwards, 1u);
    EXPECT_TRUE(folder.names().empty());
}

TEST(PartSpill, AppendEncodedAcceptsOnlyWholeChunks) {
    ScratchFolder folder;
    const std::string path = folder / "part-0";
    const std::vector<Entry> entries = randomEntries(3, 3);
    const std::vector<uint8_t> chunk = forwarded(entries).at(0);
    // Eight zero bytes are a header with a count and a names length of 0, the smallest whole
    // chunk.
    const std::vector<uint8_t> empty(8, 0);
    auto longer = [](std::vector<uint8_t> bytes) {
        bytes.push_back(0);
        return bytes;
    };
    auto shorter = [](std::vector<uint8_t> bytes) {
        bytes.pop_back();
        return bytes;
    };

    PartSpill spill(path);
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t result;
    };
    const std::vector<Case> malformed{{longer(empty), 22}, {shorter(empty), 22}, {longer(chunk), 22},
                                      {shorter(chunk), 22}, {{}, 22}};
    for (const Case& c : malformed) EXPECT_EQ(spill.appendEncoded(c.bytes), c.result) << c.bytes.size();
    // Malformed bytes are turned down before the file is created.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(spill.appendEncoded(empty), 0);
    EXPECT_EQ(spill.appendEncoded(chunk), 0);
    // The same refusals once chunks have been taken. They add nothing to the file and failure()
    // stays 0, so malformed input does not count as a failure of the spill itself.
    for (const Case& c : malformed) EXPECT_EQ(spill.appendEncoded(c.bytes), c.result) << c.bytes.size();
    spill.finish();
    EXPECT_EQ(spill.failure(), 0);
    EXPECT_EQ(spill.count(), 3);

    // The empty chunk stays in the file as its 8 bytes, and count() adds up what the appended
    // chunks hold: 0 + 3.
    std::vector<uint8_t> expected = empty;
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(readBytes(path), expected);
    EXPECT_EQ(readBack(path), entries);
}

TEST(PartSpill, AppendEncodedRepeatsTheFirstWriteFailure) {
    // More than the writer's buffer, so the write happens within the call.
    std::vector<uint8_t> big(8 + (2 << 20), 0);
    // No entries but 2 MiB of names. This is a whole chunk, because 2,097,152 is a multiple of 8
    // and needs no padding.
    const uint32_t header[2] = {0, 2 << 20};
    std::memcpy(big.data(), header, sizeof header);
    const std::vector<uint8_t> empty(8, 0);

    // On Linux /dev/full opens normally and refuses writes with ENOSPC. The small first chunk is
    // still in the buffer and is accepted; the error comes with the big one.
    PartSpill spill("/dev/full");
    EXPECT_EQ(spill.appendEncoded(empty), 0);
    EXPECT_EQ(spill.appendEncoded(big), ENOSPC);
    EXPECT_EQ(spill.appendEncoded(empty), ENOSPC);
    // The kept failure is answered before the bytes are judged; otherwise an empty input would
    // give 22.
    EXPECT_EQ(spill.appendEncoded({}), ENOSPC);
    spill.finish();
    EXPECT_EQ(spill.failure(), ENOSPC);

    ScratchFolder folder;
    PartSpill unopenable(folder / "missing/part-0");
    // The file is opened by the first append, so even a chunk small enough for the buffer reports
    // ENOENT at once.
    EXPECT_EQ(unopenable.appendEncoded(empty), ENOENT);
    EXPECT_EQ(unopenable.appendEncoded(big), ENOENT);
    EXPECT_EQ(unopenable.failure(), ENOENT);
}

TEST(SpillFile, FramesAreCheckedAgainstTheFileLength) {
    ScratchFolder folder;
    const std::vector<uint8_t> good = forwarded({Entry{1, "hello", 0, 0, 0, 0, 0, 0}}).at(0);
    ASSERT_EQ(good.size(), 88u);
    auto with = [&good](std::vector<uint8_t> tail) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    auto shorter = [&good]() { return std::vector<uint8_t>(good.begin(), good.end() - 1); };
    const std::string header = "a chunk header runs past the end";
    const std::string chunk = "a chunk runs past the end";
    struct Case {
        std::vector<uint8_t> bytes;
        std::string reason;  // empty: reads
    };
    // A chunk that needs more bytes than remain is refused. A count of 1 with nothing behind it
    // needs 80 bytes and has 8; a names length of 1 needs 16 and has 8.
    std::vector<Case> cases{
        {good, ""},
        {with(good), ""},
        {with({0, 0, 0, 0, 0, 0, 0, 0}), ""},  // an empty chunk
        {{}, "the file is empty"},
        {with({1, 0, 0, 0, 0, 0, 0, 0}), chunk},
        {{0, 0, 0, 0, 1, 0, 0, 0}, chunk},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, chunk},
        {shorter(), chunk},
    };
    // One to seven bytes after a good chunk cannot hold the 8 of a header, which has a reason of
    // its own.
    for (size_t extra = 1; extra <= 7; ++extra) cases.push_back({with(std::vector<uint8_t>(extra, 0)), header});

    const std::string path = folder / "part-0";
    for (const Case& c : cases) {
        writeBytes(path, c.bytes);
        try {
            SpillFile file(path);
            EXPECT_EQ(c.reason, "") << c.bytes.size() << " bytes read";
            int64_t total = 0;
            // The chunks must account for the whole file, byte for byte.
            for (const SpillChunk& ch : file.chunks()) total += PartSpill::chunkLength(ch.count, ch.namesLength);
            EXPECT_EQ(total, int64_t(c.bytes.size()));
        } catch (const IndexError& error) {
            EXPECT_EQ(error, IndexError::damaged(path, c.reason)) << c.bytes.size() << " bytes";
        }
    }
    // A part that recorded nothing leaves no file, so a missing one reads as no chunks, while a
    // file that exists with no bytes is damaged.
    EXPECT_TRUE(SpillFile(folder / "never-written").chunks().empty());
}

}  // namespace
}  // namespace varnel
