/*
 * Packs attribute entries by hand and checks what AttributeReader::parse makes of them. A test
 * describes an entry in a Wanted, build() lays it out as bytes, and parse() turns the bytes into a
 * RawEntry and the length that leads to the next entry. The damage test then overwrites lengths
 * and offsets in a sound entry and expects a refusal. A decoded name points into the parsed bytes,
 * so they must outlive its use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Platform/AttributeReader.h"

namespace varnel::test {
namespace {

// What one hand-built entry holds; only the attributes whose bits are set in
// the returned set are written, in the listing's order.
struct Wanted {
    // A bit must be set here for its field to be written; giving a field a value without its bit
    // leaves it out of the entry.
    uint32_t common = Attr::returned;
    uint32_t directory = 0;
    uint32_t file = 0;
    uint32_t extended = 0;
    uint32_t error = 0;
    std::string name;
    uint32_t device = 0;
    uint32_t type = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    uint32_t owner = 0;
    uint32_t flags = 0;
    uint64_t fileID = 0;
    uint32_t mountStatus = 0;
    uint32_t linkCount = 0;
    int64_t logical = 0;
    int64_t allocated = 0;
    int64_t privateSize = 0;
    uint64_t cloneID = 0;
    uint64_t extendedFlags = 0;
};

// Byte positions a test may want to damage.
struct Built {
    std::vector<uint8_t> bytes;
    // 0 cannot be a real position: the header takes the first 24 bytes.
    size_t nameReference = 0;  // 0: no name written
};

template <typename T>
void put(std::vector<uint8_t>& out, T value) {
    // An index, not a pointer, because resize may move the bytes. The copy goes through memcpy
    // since a value can land at an unaligned position, such as an 8-byte one after an odd number
    // of 4-byte ones.
    size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Lays out the length, five 4-byte groups, the fixed-size attributes, the name's text and the
// padding. The order of the ifs is the format itself: an entry carries no tags beside its values,
// so a reader finds them by walking the set bits in this same order. With error and name set and
// the name "locked", the error sits at 24, the name reference at 28, the text at 36 to 42 with its
// NUL, and the entry is padded from 43 to 48 bytes.
Built build(const Wanted& s) {
    Built b;
    auto& out = b.bytes;
    put<uint32_t>(out, 0);  // length, patched below
    for (uint32_t group : {s.common, 0u, s.directory, s.file, s.extended}) put<uint32_t>(out, group);
    if (s.common & Attr::error) put(out, s.error);
    if (s.common & Attr::name) {
        b.nameReference = out.size();
        // The offset is not known until the attributes after it are written, so a placeholder
        // holds its four bytes.
        put<int32_t>(out, 0);
        // The stored length counts the NUL: 7 for "locked".
        put<uint32_t>(out, uint32_t(s.name.size() + 1));
    }
    if (s.common & Attr::device) put(out, s.device);
    if (s.common & Attr::objectType) put(out, s.type);
    if (s.common & Attr::modified) {
        put(out, s.seconds);
        put(out, s.nanoseconds);
    }
    if (s.common & Attr::owner) put(out, s.owner);
    if (s.common & Attr::fileFlags) put(out, s.flags);
    if (s.common & Attr::fileID) put(out, s.fileID);
    if (s.directory & Attr::mountStatus) put(out, s.mountStatus);
    if (s.file & Attr::linkCount) put(out, s.linkCount);
    if (s.file & Attr::logical) put(out, s.logical);
    if (s.file & Attr::allocated) put(out, s.allocated);
    if (s.extended & Attr::privateSize) put(out, s.privateSize);
    if (s.extended & Attr::cloneID) put(out, s.cloneID);
    if (s.extended & Attr::extendedFlags) put(out, s.extendedFlags);
    if (s.common & Attr::name) {
        // Counted from the reference itself, not from the start of the entry: 36 - 28 = 8 for
        // "locked".
        int32_t offset = int32_t(out.size() - b.nameReference);
        std::memcpy(out.data() + b.nameReference, &offset, 4);
        out.insert(out.end(), s.name.begin(), s.name.end());
        out.push_back(0);
    }
    // Rounds up to a multiple of 8, as in (43 + 7) & ~7 = 48. The length is taken after this, so
    // it covers the padding and adding it to the start of an entry gives the start of the next.
    out.resize((out.size() + 7) & ~size_t(7));
    uint32_t length = uint32_t(out.size());
    std::memcpy(out.data(), &length, 4);
    return b;
}

template <typename T>
void poke(std::vector<uint8_t>& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Parses from a heap copy of exactly `available` bytes, so that a read past
// the end is caught by the address sanitizer.
bool parseExact(const std::vector<uint8_t>& bytes, size_t available, RawEntry& out, uint32_t& length) {
    auto copy = std::make_unique<uint8_t[]>(available);
    // When more is claimed than the bytes hold, the rest of the copy stays zero, since make_unique
    // clears it.
    std::memcpy(copy.get(), bytes.data(), std::min(available, bytes.size()));
    bool ok = AttributeReader::parse(copy.get(), available, out, length);
    if (ok) {
        // The name must point into the copy, not somewhere else.
        EXPECT_TRUE(out.name.empty() ||
                    (out.name.data() >= copy.get() && out.name.data() + out.name.size() <= copy.get() + length));
        // The copy is freed on return, so the span would be left pointing at freed memory.
        out.name = {};
    }
    return ok;
}

std::string nameOf(const RawEntry& e) {
    return std::string(reinterpret_cast<const char*>(e.name.data()), e.name.size());
}

TEST(AttributeReader, OnlyTheReturnedSetGivesTheDefaults) {
    auto b = build({});
    ASSERT_EQ(b.bytes.size(), 24u);
    RawEntry e;
    // Values that are no defaults, so a parse that leaves absent fields untouched is noticed.
    e.linkCount = 9;
    e.privateSize = 9;
    e.error = 9;
    uint32_t length = 0;
    ASSERT_TRUE(AttributeReader::parse(b.bytes.data(), b.bytes.size(), e, length));
    EXPECT_EQ(length, 24u);
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.linkCount, 1u);
    // -1 tells a private size that was not returned from one of 0 bytes.
    EXPECT_EQ(e.privateSize, -1);
    for (uint64_t zero : {uint64_t(e.error), uint64_t(e.device), uint64_t(e.type), uint64_t(e.modified),
                          uint64_t(e.owner), uint64_t(e.flags), e.fileID, uint64_t(e.mountStatus),
                          uint64_t(e.logical), uint64_t(e.allocated), e.cloneID, e.extendedFlags})
        EXPECT_EQ(zero, 0u);
}

TEST(AttributeReader, DecodesEveryAttributeInOrderAndEntriesBackToBack) {
    Wanted all;
    all.common = Attr::walkCommon;
    all.directory = Attr::walkDirectory;
    all.file = Attr::walkFile;
    all.extended = Attr::privateSizeExtended;
    // Two of its letters take two bytes in UTF-8, so the length has to be counted in bytes: 8, not
    // 6.
    all.name = "résumé";
    all.device = 0x801;
    all.type = ObjectType::regular;
    all.seconds = referenceEpoch + 1000;
    all.nanoseconds = 999'999'999;
    all.owner = 1000;
    all.flags = fileFlagDataless;
    all.fileID = 0x1122334455667788;
    all.mountStatus = mountStatusTrigger;
    all.linkCount = 3;
    all.logical = 5000;
    all.allocated = 8192;
    all.privateSize = 4096;
    all.cloneID = 0xCAFEF00DCAFEF00D;
    all.extendedFlags = extendedMayShareBlocks;

    // A per-entry error comes first and stands alone: the lister returns
    // only the name with it.
    Wanted failed;
    failed.common = Attr::returned | Attr::error | Attr::name;
    failed.error = 13;
    failed.name = "locked";

    Wanted empty;  // an empty name: just its NUL
    empty.common = Attr::returned | Attr::name | Attr::objectType;
    empty.type = ObjectType::folder;

    std::vector<uint8_t> listing;
    for (const Wanted* s : {&all, &failed, &empty}) {
        auto b = build(*s);
        listing.insert(listing.end(), b.bytes.begin(), b.bytes.end());
    }
    // A block of exactly the listing's size, unlike the vector, which may have spare room behind
    // it that would hide a read past the end.
    auto buffer = std::make_unique<uint8_t[]>(listing.size());
    std::memcpy(buffer.get(), listing.data(), listing.size());
    const uint8_t* at = buffer.get();
    size_t left = listing.size();
    RawEntry e;
    uint32_t length = 0;

    ASSERT_TRUE(AttributeReader::parse(at, left, e, length));
    EXPECT_EQ(nameOf(e), "résumé");
    EXPECT_EQ(e.error, 0u);
    EXPECT_EQ(e.device, 0x801u);
    EXPECT_EQ(e.type, ObjectType::regular);
    // 1000 seconds after the reference epoch; the 999'999'999 nanoseconds are dropped, not rounded
    // to 1001.
    EXPECT_EQ(e.modified, 1000u);
    EXPECT_EQ(e.owner, 1000u);
    EXPECT_EQ(e.flags, fileFlagDataless);
    EXPECT_EQ(e.fileID, 0x1122334455667788u);
    EXPECT_EQ(e.mountStatus, mountStatusTrigger);
    EXPECT_EQ(e.linkCount, 3u);
    EXPECT_EQ(e.logical, 5000);
    EXPECT_EQ(e.allocated, 8192);
    EXPECT_EQ(e.privateSize, 4096);
    EXPECT_EQ(e.cloneID, 0xCAFEF00DCAFEF00Du);
    EXPECT_EQ(e.extendedFlags, extendedMayShareBlocks);
    at += length;
    left -= length;

    ASSERT_TRUE(AttributeReader::parse(at, left, e, length));
    EXPECT_EQ(nameOf(e), "locked");
    EXPECT_EQ(e.error, 13u);
    // The same RawEntry is used for the three entries, so this also shows that the regular type of
    // the first one does not linger.
    EXPECT_EQ(e.type, 0u);
    EXPECT_EQ(e.linkCount, 1u);
    at += length;
    left -= length;

    ASSERT_TRUE(AttributeReader::parse(at, left, e, length));
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.type, ObjectType::folder);
    // The last entry uses up exactly what is left, so the three lengths add up to the whole
    // listing.
    EXPECT_EQ(left, length);
}

TEST(AttributeReader, NameOfLengthZeroIsEmpty) {
    Wanted s;
    s.common = Attr::returned | Attr::name;
    auto b = build(s);
    // The length word follows the 4-byte offset. build() stores 1 for an empty name, for its NUL;
    // here not even that is counted.
    poke<uint32_t>(b.bytes, b.nameReference + 4, 0);
    RawEntry e;
    uint32_t length = 0;
    ASSERT_TRUE(AttributeReader::parse(b.bytes.data(), b.bytes.size(), e, length));
    EXPECT_TRUE(e.name.empty());
}

// Times before 2001 keep a date, the earliest one (1), never 0 = no date.
TEST(AttributeReader, ModificationTimesAreClampedToTheScanRange) {
    // Scan times count seconds from referenceEpoch in 32 bits, so this many seconds fit: two
    // seconds after the epoch gives 2, and span - 2 after it gives 0xFFFFFFFE.
    constexpr int64_t span = int64_t(1) << 32;
    const struct {
        int64_t seconds;
        int64_t nanoseconds;
        uint32_t expected;
    } cases[] = {
        {INT64_MIN, 0, 1},
        {-1, 0, 1},
        {0, 0, 1},
        {315532800, 0, 1},  // 1980-01-01, the date of reproducible builds' zip entries
        {referenceEpoch - 1, 999'999'999, 1},
        {referenceEpoch, 0, 1},
        {referenceEpoch, 999'999'999, 1},  // nanoseconds never round up
        {referenceEpoch + 1, 500'000'000, 1},
        {referenceEpoch + 2, 0, 2},
        {referenceEpoch + span - 2, 999'999'999, 0xFFFFFFFE},
        {referenceEpoch + span - 1, 0, 0xFFFFFFFF},
        {referenceEpoch + span, 0, 0xFFFFFFFF},
        {referenceEpoch + span + 12345, 0, 0xFFFFFFFF},
        {INT64_MAX, 999'999'999, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(scanTime(c.seconds), c.expected);
        EXPECT_NE(scanTime(c.seconds), ScanTime::none);
        // The two end values double as marks: 1 counts as before the range and 0xFFFFFFFF as past
        // it, even for the times that give them without clamping, such as referenceEpoch + 1.
        EXPECT_EQ(ScanTime::isBeforeRange(scanTime(c.seconds)), c.expected == 1);
        EXPECT_EQ(ScanTime::isPastRange(scanTime(c.seconds)), c.expected == 0xFFFFFFFF);
        // The same time sent through a packed entry must agree with scanTime called directly.
        Wanted s;
        s.common = Attr::returned | Attr::modified;
        s.seconds = c.seconds;
        s.nanoseconds = c.nanoseconds;
        auto b = build(s);
        RawEntry e;
        uint32_t length = 0;
        ASSERT_TRUE(AttributeReader::parse(b.bytes.data(), b.bytes.size(), e, length));
        EXPECT_EQ(e.modified, c.expected);
    }
}

TEST(AttributeReader, DamagedEntriesAreRefusedWithoutReadingOutside) {
    Wanted full;
    full.common = Attr::walkCommon;
    full.directory = Attr::walkDirectory;
    full.file = Attr::walkFile;
    full.extended = Attr::walkExtended;
    full.name = "name.txt";
    const Built good = build(full);
    const size_t size = good.bytes.size();
    const size_t ref = good.nameReference;
    // Read back from the built bytes, so the cases below stay right when the set of attributes
    // changes.
    const int32_t goodOffset = [&] {
        int32_t v;
        std::memcpy(&v, good.bytes.data() + ref, 4);
        return v;
    }();

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t available;  // 0: the entry's size
    };
    // Offsets count from the reference, so -ref - 1 puts the name one byte before the entry and
    // size - ref just behind its last byte. Moving it by 8 must overrun: the padding is 7 bytes at
    // most. A length of 32 leaves 8 bytes after the header, too few for the attributes. The
    // extreme values catch position arithmetic that wraps around.
    const std::vector<Case> cases = {
        {"fewer bytes than a header", [](auto&) {}, 23},
        {"length past what is available", [](auto&) {}, size - 8},
        {"length larger than claimed bytes", [&](auto& b) { poke<uint32_t>(b, 0, uint32_t(size + 8)); }, 0},
        {"length of 0xFFFFFFFF", [](auto& b) { poke<uint32_t>(b, 0, 0xFFFFFFFF); }, 0},
        {"length 0", [](auto& b) { poke<uint32_t>(b, 0, 0); }, 0},
        {"length shorter than the header", [](auto& b) { poke<uint32_t>(b, 0, 20); }, 0},
        {"attributes run past the length", [](auto& b) { poke<uint32_t>(b, 0, 32); }, 0},
        {"name before the entry", [&](auto& b) { poke<int32_t>(b, ref, -int32_t(ref) - 1); }, 0},
        {"name far before the entry", [&](auto& b) { poke<int32_t>(b, ref, INT32_MIN); }, 0},
        {"name after the entry", [&](auto& b) { poke<int32_t>(b, ref, int32_t(size - ref)); }, 0},
        {"name far after the entry", [&](auto& b) { poke<int32_t>(b, ref, INT32_MAX); }, 0},
        {"name running past the end", [&](auto& b) { poke<int32_t>(b, ref, goodOffset + 8); }, 0},
        {"name longer than the entry", [&](auto& b) { poke<uint32_t>(b, ref + 4, uint32_t(size + 1)); }, 0},
        {"name of 0xFFFFFFFF bytes", [&](auto& b) { poke<uint32_t>(b, ref + 4, 0xFFFFFFFF); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so one damage does not carry over into the next.
        auto bytes = good.bytes;
        c.damage(bytes);
        RawEntry e;
        uint32_t length = 0;
        EXPECT_FALSE(parseExact(bytes, c.available ? c.available : size, e, length));
    }

    // The undamaged entry still parses from exactly its own bytes, and a name
    // that ends exactly at the end of the entry is accepted.
    RawEntry e;
    uint32_t length = 0;
    EXPECT_TRUE(parseExact(good.bytes, size, e, length));
    auto atEnd = good.bytes;
    // Stretches the name from its first byte over the padding to the end of the entry; one byte
    // more would have to be refused.
    poke<uint32_t>(atEnd, ref + 4, uint32_t(size - (ref + size_t(goodOffset))));
    EXPECT_TRUE(parseExact(atEnd, size, e, length));
}

}  // namespace
}  // namespace varnel::test
