/*
 * Follows a scan whose walk and index building are separate, from the records that cross between
 * them to the finished index. A ScanRequest goes to StreamedWalk, which hands out chunks of
 * entries by thread and ends with an encoded StreamedResult; StreamedScanReceiver keeps the
 * accepted chunks in scratch, and its finish checks the result against them and builds the index.
 * The first tests cover the encoding, the next feed the receiver hand-made chunks and results, and
 * the last ones run the real walk. Chunks have to arrive before finish, and a discarded receiver
 * refuses more.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Scan/StreamedRecords.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Scan/StreamedWalk.h"
#include "support/WalkFixture.h"
#include "support/AsNobody.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace streamed_tests {

namespace fs = std::filesystem;
using PropertyList::Array;
using PropertyList::Dictionary;
using PropertyList::Value;

// A file that cannot be opened reads as an empty vector, not as an error. The callers build the
// index first and check its count, so the bytes compared are those of a real file.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The values sit at the edges of their fields: ids above INT64_MAX that a signed integer would
// spoil, the largest 32-bit local, the smallest 32-bit code and paths outside ASCII. Locals and
// ids are parallel lists, paired by position. Local UINT32_MAX lies far past the count of 12, and
// decoding still takes it; locals are held against the count in finish.
StreamedPart samplePart(int64_t thread) {
    StreamedPart part;
    part.thread = thread;
    part.count = 12;
    part.hardLinkLocals = {1, 4};
    part.hardLinkIDs = {77, UINT64_MAX};
    part.fullCloneLocals = {2};
    part.fullCloneIDs = {uint64_t(1) << 63};
    part.partialCloneLocals = {3, UINT32_MAX};
    part.partialCloneIDs = {9, 10};
    part.unreadableNodes = {rootWalkID, walkID(uint32_t(thread), 5), rootWalkID};
    part.unreadablePaths = {"/root", "/root/résumé", "/root/日本"};
    part.unreadableCodes = {13, Unreadable::skippedCode, INT32_MIN};
    return part;
}

StreamedResult sampleResult() {
    StreamedResult result;
    // The third part has a thread number but empty lists, so empty arrays have to survive the
    // round trip as well.
    result.parts = {samplePart(0), samplePart(1), StreamedPart{}};
    result.parts[2].thread = 2;
    result.privateSizeIDs = {5, UINT64_MAX};
    result.privateSizes = {4096, INT64_MAX};
    return result;
}

// A copy of the top dictionary of `bytes` with `change` applied to it.
std::vector<uint8_t> edited(const std::vector<uint8_t>& bytes, const std::function<void(Dictionary&)>& change) {
    // The dictionary is copied out before the decoded temporary goes away, so `change` works on a
    // value of its own and the caller's bytes stay as they were. The callback may also assign a
    // whole new dictionary through the reference.
    Dictionary top = *PropertyList::decode(bytes).as<Dictionary>();
    change(top);
    return PropertyList::encode(top);
}

// Rebuilds the dictionary key by key in its old order. A key that is not there gives a plain copy.
Dictionary without(const Dictionary& from, const std::string& key) {
    Dictionary copy;
    for (size_t i = 0; i < from.size(); ++i)
        if (from.key(i) != key) copy.set(from.key(i), from.value(i));
    return copy;
}

TEST(StreamedRecords, EncodeAndDecodeBack) {
    const ScanRequest request{"/srv/data", 16, {"/srv/data/a", "/srv/data/ü"}, "Users\tUsers\n"};
    EXPECT_EQ(ScanRequest::decode(request.encode()), request);
    const StreamedResult result = sampleResult();
    EXPECT_EQ(StreamedResult::decode(result.encode()), result);
    StreamedResult failed;
    failed.rootFailure = 2;
    EXPECT_EQ(StreamedResult::decode(failed.encode()), failed);

    // Keys nobody knows are ignored.
    const auto extra = edited(result.encode(), [](Dictionary& d) { d.set("futureField", Value(Array{Value(1.5)})); });
    EXPECT_EQ(StreamedResult::decode(extra), result);

    // A part crosses and comes back as the lists it was made of; the root's
    // walk id reads back as "no entry".
    IndexPart part(3, "/nowhere/part-3");
    part.hardLinks = {{0, 8}};
    // One entry for each way a node can be given: none, the root, and a real entry of thread 3.
    // The first and last come back equal, while the root's id is not kept.
    part.unreadable = {{std::nullopt, "/x", 5}, {rootWalkID, "/", 13}, {walkID(3, 0), "/x/y", 1}};
    part.partialCloneFolders = {"/x"};
    IndexPart rebuilt(3, "/nowhere/part-3");
    StreamedWalk::records(part).rebuild(rebuilt);
    EXPECT_EQ(rebuilt.hardLinks, part.hardLinks);
    EXPECT_EQ(rebuilt.unreadable[0], part.unreadable[0]);
    EXPECT_EQ(rebuilt.unreadable[1].node, std::nullopt);
    EXPECT_EQ(rebuilt.unreadable[2], part.unreadable[2]);
    // The folder list was filled in above but does not travel with the records, so the rebuilt
    // part has none.
    EXPECT_TRUE(rebuilt.partialCloneFolders.empty());
}

TEST(StreamedRecords, DecodeFailsWhole) {
    const std::vector<uint8_t> good = sampleResult().encode();
    // Each item is the good encoding with one defect, so a throw can be put down to that defect.
    // Decoding has to throw PropertyListError and must not hand back a partly filled result.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    // Every key of the result and of a part is required.
    const Dictionary top = *PropertyList::decode(good).as<Dictionary>();
    for (size_t i = 0; i < top.size(); ++i) {
        bad.push_back({"missing " + top.key(i), PropertyList::encode(without(top, top.key(i)))});
    }
    const Dictionary part = *top.find("parts")->as<Array>()->front().as<Dictionary>();
    for (size_t i = 0; i < part.size(); ++i) {
        // The list of parts is replaced by the one damaged part, which leaves the missing key as
        // the sole thing wrong.
        bad.push_back({"part missing " + part.key(i), edited(good, [&](Dictionary& d) {
                           d.set("parts", Value(Array{Value(without(part, part.key(i)))}));
                       })});
    }
    // Paired arrays of unequal length.
    for (const char* key : {"hardLinkLocals", "hardLinkIDs", "fullCloneIDs", "partialCloneLocals", "unreadableNodes",
                            "unreadablePaths", "unreadableCodes"}) {
        bad.push_back({std::string("short ") + key, edited(good, [&](Dictionary& d) {
                           Dictionary changed = part;
                           Array shorter = *part.find(key)->as<Array>();
                           // Dropping the last element of one list leaves its partners longer:
                           // hardLinkIDs goes from 2 to 1 while hardLinkLocals stays at 2. The
                           // three unreadable lists must agree in the same way.
                           shorter.pop_back();
                           changed.set(key, Value(shorter));
                           d.set("parts", Value(Array{Value(changed)}));
                       })});
    }
    bad.push_back({"short privateSizes", edited(good, [](Dictionary& d) { d.set("privateSizes", Value(Array{Value(1)})); })});
    // Wrong types, and integers outside their field's range.
    auto set = [&](const std::string& name, const std::string& key, Value value) {
        bad.push_back({name, edited(good, [&](Dictionary& d) { d.set(key, value); })});
    };
    set("cancelled as integer", "cancelled", Value(0));
    set("failure as string", "failure", Value("0"));
    set("rootFailure above Int32", "rootFailure", Value(int64_t(INT32_MAX) + 1));
    set("parts as dictionary", "parts", Value(Dictionary{}));
    set("part that is no dictionary", "parts", Value(Array{Value(1)}));
    set("negative private size id", "privateSizeIDs", Value(Array{Value(-1), Value(2)}));
    bad.push_back({"negative local", edited(good, [&](Dictionary& d) {
                       Dictionary changed = part;
                       changed.set("hardLinkLocals", Value(Array{Value(-1), Value(2)}));
                       d.set("parts", Value(Array{Value(changed)}));
                   })});
    bad.push_back({"local above UInt32", edited(good, [&](Dictionary& d) {
                       Dictionary changed = part;
                       // 2^32 is one above the largest local. Cut to 32 bits it would turn into 0,
                       // a valid local, so the range has to be checked before narrowing.
                       changed.set("hardLinkLocals", Value(Array{Value(uint64_t(1) << 32), Value(2)}));
                       d.set("parts", Value(Array{Value(changed)}));
                   })});
    bad.push_back({"top is an array", PropertyList::encode(Value(Array{}))});
    bad.push_back({"not a list", {1, 2, 3}});

    for (const auto& [name, bytes] : bad) EXPECT_THROW(StreamedResult::decode(bytes), PropertyListError) << name;

    // The smallest request is valid with empty lists and strings, but the keys must be present: an
    // empty firmlinks value is accepted where a missing one is not.
    const std::vector<uint8_t> request = ScanRequest{"/", 1, {}, ""}.encode();
    EXPECT_THROW(ScanRequest::decode(edited(request, [](Dictionary& d) { d = without(d, "firmlinks"); })),
                 PropertyListError);
    EXPECT_THROW(ScanRequest::decode(edited(request, [](Dictionary& d) { d.set("skipped", Value(Array{Value(3)})); })),
                 PropertyListError);
}

// ---- Chunks made as a walker makes them

struct Entry {
    // Walk id of the parent: rootWalkID, or walkID(thread, local), where local is the position of
    // the parent among the entries of that thread.
    uint64_t parent;
    std::string name;
    uint8_t flags = NodeFlags::file;
    uint8_t category = 0;
    // Byte totals in the receiver tests rest on this default: three entries make 3 * 4096.
    int64_t allocated = 4096;
};

std::vector<uint8_t> chunkOf(const std::vector<Entry>& entries) {
    // The spill has a forward callback, so its chunk goes to memory and the path is never needed.
    // The callback overwrites `bytes`, so a list long enough to be sent as several chunks would
    // leave just the last one; keep the lists here below PartSpill::chunkEntries.
    PartSpill spill("/nonexistent/never-written");
    std::vector<uint8_t> bytes;
    spill.forward = [&bytes](std::span<const uint8_t> chunk) {
        bytes.assign(chunk.begin(), chunk.end());
        return 0;
    };
    for (const Entry& e : entries) {
        spill.record(e.parent, reinterpret_cast<const uint8_t*>(e.name.data()), uint16_t(e.name.size()), e.flags,
                     e.category, e.allocated, e.allocated, 0, 0);
    }
    spill.finish();
    // With no entries there may be no chunk at all. Eight zero bytes stand for one then: a bare
    // header that announces no entries.
    if (bytes.empty()) bytes.assign(8, 0);
    return bytes;
}

// Rounds up to a multiple of 8 and leaves multiples alone: 6 becomes 8, 12 becomes 16, 16 stays
// 16.
constexpr uint64_t padded(uint64_t x) { return (x + 7) & ~uint64_t(7); }

// Offsets of the columns in a chunk of n entries.
struct Columns {
    // The columns follow an 8-byte header and one 8-byte value per entry, each padded to 8 bytes.
    // For 3 entries the offsets start at 8 + 24 = 32, the lengths at 32 + 16 = 48 and the
    // categories at 48 + 8 + 8 = 64, after another column of one byte per entry. The tests patch
    // bytes through these numbers, so they must follow any change of the layout.
    size_t nameOffsets, nameLengths, categories;
    explicit Columns(size_t n)
        : nameOffsets(8 + 8 * n), nameLengths(nameOffsets + padded(4 * n)),
          categories(nameLengths + padded(2 * n) + padded(n)) {}
};

// A tree of two helper threads: thread 0 holds folder "a" with file "b" in
// it and file "c"; thread 1 holds file "d" in "a".
struct Scenario {
    // Locals count from 0 within a thread, so "a" is walkID(0, 0), "b" is walkID(0, 1) and "c" is
    // walkID(0, 2). "d" names a parent from the other thread, which can be resolved only once both
    // threads' chunks are there.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> chunks{
        {0, chunkOf({{rootWalkID, "a", NodeFlags::folder}, {walkID(0, 0), "b"}, {rootWalkID, "c"}})},
        {1, chunkOf({{walkID(0, 0), "d"}})},
    };
    StreamedResult result;
    Scenario() {
        // The counts match the chunks above, 3 and 1, so an unchanged scenario finishes. A test
        // that changes one side makes the two disagree.
        result.parts.resize(2);
        result.parts[0].count = 3;
        result.parts[1].thread = 1;
        result.parts[1].count = 1;
    }
};

StreamedPart threadPart(int64_t thread) {
    StreamedPart part;
    part.thread = thread;
    return part;
}

struct Store {
    TempFolder root;  // the scanned root; its content does not matter to finish
    TempFolder folder;
    // Its initializer uses `folder`, which therefore has to be declared before it. The index lies
    // outside the scanned root, so neither it nor the scratch beside it is part of the tree.
    std::string index = folder / "streamed.varnel";
};

TEST(StreamedScanReceiver, AReceiverGivenUpOnLeavesNoScratch) {
    Store store;
    {
        StreamedScanReceiver receiver(ScanRequest{store.root.path(), 2, {}, ""}, store.index);
        ASSERT_EQ(receiver.receive(0, chunkOf({{rootWalkID, "a"}})), 0);
        // The one name is the scratch of the receiver, which is made next to the index. Leaving
        // the block without finish or discard must remove it through the destructor.
        EXPECT_EQ(store.folder.names().size(), 1u);
    }
    EXPECT_TRUE(store.folder.names().empty());
}

TEST(StreamedScanReceiver, RefusesBadChunksBeforeStoringThem) {
    Store store;
    StreamedScanReceiver receiver(ScanRequest{store.root.path(), 4, {}, ""}, store.index);
    // The names are 4, 0 and 5 bytes long, so their offsets are 0, 4 and 4. An empty name shares
    // its offset with the next one and is still valid.
    const std::vector<uint8_t> good = chunkOf({{rootWalkID, "name"}, {rootWalkID, ""}, {rootWalkID, "other"}});
    const Columns at(3);
    // Patches bytes in place, so the length still agrees with the header and the refusal has to
    // come from the patched column.
    auto changed = [&good](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + std::ptrdiff_t(offset));
        return copy;
    };
    std::vector<uint8_t> longer = good, shorter = good;
    longer.push_back(0);
    shorter.pop_back();
    struct Case {
        const char* name;
        int64_t thread;
        std::vector<uint8_t> chunk;
    };
    // The patches hit the third entry's length or offset, whose right values are 5 and 4: offset 0
    // runs back over the first name, 5 skips a byte, and 0xFFFFFFFF plus the length 5 would wrap
    // around to 4 in 32 bits. Thread 2^40 would become 0 if it were cut to 32 bits. Categories run
    // from 0 to 5, so 6 is the first unknown one.
    const std::vector<Case> cases{
        {"negative thread", -1, good},
        {"thread not asked for", 4, good},
        {"thread far out of range", int64_t(1) << 40, good},
        {"fewer than 8 bytes", 0, {1, 0, 0, 0}},
        {"one byte longer than its header", 0, longer},
        {"one byte shorter than its header", 0, shorter},
        {"name past the names", 0, changed(at.nameLengths + 4, {50, 0})},
        {"names overlapping", 0, changed(at.nameOffsets + 8, {0, 0, 0, 0})},
        {"names leaving a gap", 0, changed(at.nameOffsets + 8, {5, 0, 0, 0})},
        {"name offset near 2^32", 0, changed(at.nameOffsets + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"unknown category", 0, changed(at.categories + 1, {6})},
    };
    for (const Case& c : cases) EXPECT_EQ(receiver.receive(c.thread, c.chunk), EINVAL) << c.name;
    EXPECT_EQ(receiver.received().items, 0);
    EXPECT_EQ(receiver.received().bytes, 0);
    // Nothing was counted and no file was created, so the checks come before the first write. A
    // refusal does not end the receiver either: thread 3, the highest of four, is accepted next.
    EXPECT_TRUE(fs::is_empty(receiver.spillFolder()));

    EXPECT_EQ(receiver.receive(3, good), 0);
    EXPECT_EQ(receiver.receive(3, chunkOf({})), 0);  // an empty chunk is a chunk
    EXPECT_EQ(receiver.received().items, 3);
    EXPECT_EQ(receiver.received().bytes, 3 * 4096);
    const std::string folder = receiver.spillFolder();
    receiver.discard();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(receiver.receive(3, good), ECANCELED);  // ended: nothing is recreated
    EXPECT_FALSE(fs::exists(folder));
}

TEST(StreamedScanReceiver, AcceptsThreadsAsTheWalkerClampsThem) {
    Store store;
    const std::vector<uint8_t> chunk = chunkOf({{rootWalkID, "x"}});
    const int most = Walker::maxThreads();
    struct Case {
        int64_t threads;
        int64_t accepted;  // highest thread number accepted
    };
    // Thread numbers start at 0, so the highest accepted is one below the clamped count. 0 and -3
    // are raised to one thread, which leaves number 0, and a huge request comes down to
    // Walker::maxThreads().
    for (const Case& c : {Case{0, 0}, Case{-3, 0}, Case{1, 0}, Case{4, 3}, Case{INT64_MAX, most - 1}}) {
        StreamedScanReceiver receiver(ScanRequest{store.root.path(), c.threads, {}, ""}, store.index);
        EXPECT_EQ(receiver.request().walkerThreads(), c.accepted + 1);
        EXPECT_EQ(receiver.receive(c.accepted, chunk), 0) << c.threads;
        EXPECT_EQ(receiver.receive(c.accepted + 1, chunk), EINVAL) << c.threads;
        receiver.discard();
    }
    // prepareRequest puts the clamped number into the request itself, so walk and receiver start
    // from the same count.
    EXPECT_EQ(StreamedScanReceiver::prepareRequest(store.root.path(), INT64_MAX, {}, Firmlinks()).threads, most);
    EXPECT_EQ(StreamedScanReceiver::prepareRequest(store.root.path(), -1, {"/b", "/a"}, Firmlinks()).threads, 1);
}

TEST(StreamedScanReceiver, ChunksOfManyThreadsStoredAtOnceBuildWhatOneAtATimeBuilds) {
    // Each thread's chunks are appended under that thread's own lock while
    // the other threads append theirs; the oracle stores the same chunks one
    // after another.
    constexpr int threads = 6, chunks = 20;
    // Names such as "2-5-1" tell thread, chunk and entry, so an entry stored under the wrong
    // thread or out of order changes the bytes of the index.
    auto chunk = [](int thread, int i) {
        std::vector<Entry> entries;
        for (int j = 0; j < 3; ++j)
            entries.push_back({rootWalkID, std::to_string(thread) + "-" + std::to_string(i) + "-" + std::to_string(j)});
        return chunkOf(entries);
    };
    StreamedResult result;
    for (int thread = 0; thread < threads; ++thread) {
        result.parts.push_back(threadPart(thread));
        result.parts.back().count = 3 * chunks;
    }
    Store store;
    const ScanRequest request{store.root.path(), threads, {}, ""};
    auto build = [&](bool atOnce, const std::string& index) {
        StreamedScanReceiver receiver(request, index);
        std::atomic<int> refused{0};
        auto send = [&](int thread) {
            // Failures are counted in an atomic and checked after the join. Each sender sends its
            // own chunks in order; only the order between threads is left open.
            for (int i = 0; i < chunks; ++i) refused += receiver.receive(thread, chunk(thread, i)) != 0;
        };
        if (atOnce) {
            std::vector<std::thread> senders;
            for (int thread = 0; thread < threads; ++thread) senders.emplace_back(send, thread);
            for (auto& sender : senders) sender.join();
        } else {
            for (int thread = 0; thread < threads; ++thread) send(thread);
        }
        EXPECT_EQ(refused.load(), 0);
        EXPECT_EQ(receiver.received().items, 3 * chunks * threads);
        // finish runs after the senders are joined, when 6 * 20 * 3 = 360 entries have arrived.
        // The index has one node more, the root.
        return receiver.finish(result.encode())->count();
    };
    EXPECT_EQ(build(true, store.folder / "at-once.varnel"), 1u + 3 * chunks * threads);
    build(false, store.folder / "one-at-a-time.varnel");
    EXPECT_EQ(readFile(store.folder / "at-once.varnel"), readFile(store.folder / "one-at-a-time.varnel"));

    // A discard while chunks arrive: every chunk is stored or refused as
    // ended, and nothing is left behind.
    StreamedScanReceiver receiver(request, store.folder / "discarded.varnel");
    std::atomic<int> unexpected{0};
    std::vector<std::thread> senders;
    for (int thread = 0; thread < threads; ++thread) {
        // `thread` is captured by value because the loop variable moves on while the sender runs;
        // the rest is shared and outlives the joins.
        senders.emplace_back([&, thread] {
            for (int i = 0; i < chunks; ++i) {
                const int32_t status = receiver.receive(thread, chunk(thread, i));
                unexpected += status != 0 && status != ECANCELED;
            }
        });
    }
    // Called before the joins on purpose, so that it can meet chunks still being stored. A chunk
    // stored too late must not bring the scratch folder back.
    receiver.discard();
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_FALSE(fs::exists(receiver.spillFolder()));
}

// What a finish of `scenario` ends with: "ok", the ScanError's case number,
// or the damaged reason.
std::string finishOf(const Scenario& scenario, const std::vector<uint8_t>* raw = nullptr) {
    Store store;
    StreamedScanReceiver receiver(ScanRequest{store.root.path(), 2, {}, ""}, store.index);
    for (const auto& [thread, chunk] : scenario.chunks) {
        if (receiver.receive(thread, chunk) != 0) return "chunk refused";
    }
    std::string outcome;
    try {
        // `raw` replaces the encoded result with bytes of the test's choosing, for input that no
        // StreamedResult would encode to.
        auto index = receiver.finish(raw ? *raw : scenario.result.encode());
        outcome = "ok " + std::to_string(index->count());
    } catch (const IndexError& error) {
        outcome = error.which() == IndexError::Case::damaged ? error.reason() : "other index error";
    } catch (const ScanError& error) {
        outcome = "scan error " + std::to_string(int(error.which())) + " " + std::to_string(error.code());
    }
    // The receiver is still alive here, so finish itself has to clear the scratch, on success and
    // on failure, and cannot leave it to the destructor. The added "left" is what the callers
    // search for.
    if (fs::exists(receiver.spillFolder())) outcome += " (scratch left)";
    if (outcome.rfind("ok", 0) != 0 && fs::exists(store.index)) outcome += " (index left)";
    return outcome;
}

TEST(StreamedScanReceiver, FinishChecksTheResultAgainstWhatArrived) {
    // The root and the entries a, b, c and d.
    EXPECT_EQ(finishOf(Scenario()), "ok 5");

    using Change = std::function<void(Scenario&)>;
    struct Case {
        const char* name;
        Change change;
        std::string expected;  // a damaged reason or a fragment of one; empty: any damaged reason
    };
    const std::vector<Case> cases{
        {"thread not asked for", [](Scenario& s) { s.result.parts.push_back(threadPart(2)); },
         "the helper's result names thread 2, which it was not asked to run"},
        {"negative thread", [](Scenario& s) { s.result.parts.push_back(threadPart(-1)); },
         "the helper's result names thread -1, which it was not asked to run"},
        {"thread listed twice", [](Scenario& s) { s.result.parts.push_back(s.result.parts[1]); },
         "the helper's result lists thread 1 twice"},
        {"chunks of an unlisted thread", [](Scenario& s) { s.result.parts.pop_back(); },
         "thread 1 sent 1 entries but the helper's result does not list it"},
        {"more counted than sent", [](Scenario& s) { s.result.parts[0].count = 4; },
         "thread 0 sent 3 entries but counted 4"},
        {"listed thread that sent nothing", [](Scenario& s) {
             // Without its chunk, thread 1 is still listed. A part may be listed with nothing
             // sent, but its count then has to be 0.
             s.chunks.pop_back();
             s.result.parts[1].count = 5;
         },
         "thread 1 sent 0 entries but counted 5"},
        {"hard link past the part", [](Scenario& s) {
             // Thread 1 sent one entry, so local 0 is its only one and 1 is the first past the
             // end. The clone case below uses local 3 of thread 0 in the same way, after its
             // entries 0 to 2.
             s.result.parts[1].hardLinkLocals = {1};
             s.result.parts[1].hardLinkIDs = {9};
         },
         ""},
        {"two hard-link records of one entry", [](Scenario& s) {
             // Both locals are in range; the fault is that entry 1 is given two different ids.
             s.result.parts[0].hardLinkLocals = {1, 1};
             s.result.parts[0].hardLinkIDs = {9, 10};
         },
         ""},
        {"clone past the part", [](Scenario& s) {
             s.result.parts[0].fullCloneLocals = {3};
             s.result.parts[0].fullCloneIDs = {9};
         },
         ""},
        {"partial clone past the part", [](Scenario& s) {
             // The largest local is a boundary of its own: a check that adds 1 to it in 32 bits
             // would wrap to 0 and let it through.
             s.result.parts[0].partialCloneLocals = {UINT32_MAX};
             s.result.parts[0].partialCloneIDs = {9};
         },
         ""},
        {"unreadable entry past its part", [](Scenario& s) {
             s.result.parts[1].unreadableNodes = {walkID(1, 1)};
             s.result.parts[1].unreadablePaths = {"/x"};
             s.result.parts[1].unreadableCodes = {13};
         },
         ""},
        {"unreadable entry of a thread that is no part", [](Scenario& s) {
             s.result.parts[1].unreadableNodes = {walkID(7, 0)};
             s.result.parts[1].unreadablePaths = {"/x"};
             s.result.parts[1].unreadableCodes = {13};
         },
         ""},
        {"parent that is a file", [](Scenario& s) { s.chunks[1].second = chunkOf({{walkID(0, 1), "d"}}); }, ""},
        {"parent past its part", [](Scenario& s) { s.chunks[1].second = chunkOf({{walkID(0, 3), "d"}}); }, ""},
        {"parent in a thread that is no part", [](Scenario& s) { s.chunks[1].second = chunkOf({{walkID(9, 0), "d"}}); },
         ""},
        {"parents in a cycle", [](Scenario& s) {
             // "a" sits in "b" and "b" in "a", so following parents from either never reaches the
             // root. Both parents exist and are folders and the count is still 3, so checking ids,
             // types and counts one by one would not notice.
             s.chunks[0].second = chunkOf({{walkID(0, 1), "a", NodeFlags::folder},
                                           {walkID(0, 0), "b", NodeFlags::folder},
                                           {rootWalkID, "c"}});
         },
         ""},
        {"entry its own parent", [](Scenario& s) {
             s.chunks[0].second = chunkOf({{walkID(0, 0), "a", NodeFlags::folder}, {walkID(0, 0), "b"}, {rootWalkID, "c"}});
         },
         ""},
    };
    for (const Case& c : cases) {
        // A fresh scenario for each case, since the changes edit it in place.
        Scenario s;
        c.change(s);
        const std::string outcome = finishOf(s);
        EXPECT_EQ(outcome.rfind("ok", 0), std::string::npos) << c.name << ": " << outcome;
        // A result that contradicts the chunks is reported as a damaged index. ScanError is kept
        // for the outcomes the walk reports itself, tested below, and for a root that cannot be
        // read.
        EXPECT_EQ(outcome.find("scan error"), std::string::npos) << c.name << ": " << outcome;
        EXPECT_EQ(outcome.find("left"), std::string::npos) << c.name << ": " << outcome;
        if (!c.expected.empty()) {
            EXPECT_EQ(outcome, c.expected) << c.name;
        }
    }

    // The helper's own outcomes, in the order they are checked.
    auto outcomeOf = [](const Change& change) {
        Scenario s;
        change(s);
        return finishOf(s);
    };
    const auto unreadable = std::to_string(int(ScanError::Case::unreadableRoot));
    // Both fields are set, and notAFolder wins over the failure code, with code 0. The scenario
    // could otherwise be built, which shows that the reported outcome goes before the building.
    EXPECT_EQ(outcomeOf([](Scenario& s) {
                  s.result.notAFolder = true;
                  s.result.failure = 5;
              }),
              "scan error " + std::to_string(int(ScanError::Case::notAFolder)) + " 0");
    EXPECT_EQ(outcomeOf([](Scenario& s) { s.result.rootFailure = 13; }), "scan error " + unreadable + " 13");
    EXPECT_EQ(outcomeOf([](Scenario& s) { s.result.failure = 28; }),
              "scan error " + std::to_string(int(ScanError::Case::indexNotWritten)) + " 28");
    EXPECT_EQ(outcomeOf([](Scenario& s) { s.result.cancelled = true; }),
              "scan error " + std::to_string(int(ScanError::Case::cancelled)) + " 0");
    const std::vector<uint8_t> empty;
    // An undecodable result has to come out of finish as a damaged IndexError. finishOf does not
    // catch PropertyListError, so one that escaped would fail the test.
    EXPECT_EQ(finishOf(Scenario(), &empty), "the helper's result could not be read");
    const std::vector<uint8_t> unequal = edited(Scenario().result.encode(), [](Dictionary& d) {
        d.set("privateSizeIDs", Value(Array{Value(1), Value(2)}));
    });
    EXPECT_EQ(finishOf(Scenario(), &unequal), "the helper's result could not be read");
}

// ---- The streamed walk

std::string streamedInto(const std::string& root, const std::string& index, int64_t threads) {
    // Walk and receiver run in one process here, joined by the callback: the status from receive
    // goes straight back to the walk, which is how a refused chunk would stop it.
    ScanRequest request = StreamedScanReceiver::prepareRequest(root, threads, {}, Firmlinks());
    StreamedScanReceiver receiver(request, index);
    StreamedWalk walk;
    const std::vector<uint8_t> result =
        walk.run(request, [&receiver](int thread, std::span<const uint8_t> chunk) { return receiver.receive(thread, chunk); });
    auto built = receiver.finish(result);
    // The root is a node of the index but not an item of the walk, hence the 1 less on both sides.
    EXPECT_EQ(walk.progress().items, built->count() - 1);
    EXPECT_EQ(receiver.received().items, built->count() - 1);
    return index;
}

TEST(StreamedWalk, BuildsTheSameIndexAsAScanInProcess) {
    TempFolder tree;
    generateTree(tree.path(), 23, 80);
    // More than one chunk's worth of entries in one folder.
    makeFolder(tree / "many");
    for (size_t i = 0; i < PartSpill::chunkEntries + 100; ++i) makeFile(tree / ("many/" + std::to_string(i)));
    TempFolder store;

    ScanOptions options;
    // A single thread meets the entries in a repeatable order, which the byte comparison below
    // depends on.
    options.threads = 1;
    DiskScanner scanner(tree.path(), store / "local.varnel", options, Firmlinks());
    auto local = scanner.run();
    const std::vector<uint8_t> expected = readFile(store / "local.varnel");
    // Makes sure that the tree really needs more than one chunk; otherwise the streamed walk would
    // pass without ever splitting its entries.
    ASSERT_GT(local->count(), int64_t(PartSpill::chunkEntries));

    // One thread numbers the entries as the walk met them: byte for byte.
    EXPECT_TRUE(readFile(streamedInto(tree.path(), store / "streamed.varnel", 1)) == expected);
    // More threads number them otherwise, but find the same.
    auto parallel = ScanIndex::open(streamedInto(tree.path(), store / "parallel.varnel", 4));
    // Node numbers depend on how the threads shared the work, so count and total size are compared
    // and not bytes.
    EXPECT_EQ(parallel->count(), local->count());
    EXPECT_EQ(parallel->totalSize()[0], local->totalSize()[0]);
    for (const auto& entry : fs::directory_iterator(store.path())) {
        EXPECT_EQ(entry.path().extension(), ".varnel") << "left behind: " << entry.path();
    }
}

TEST(StreamedWalk, AnswersRootProblemsWithoutWalking) {
    TempFolder folder;
    makeFile(folder / "file", 10);
    makeFolder(folder / "dir");
    // A volume that is not local. The folder itself is fine, so the EIO expected for it comes from
    // the volume check alone.
    auto network = [](const std::string&) {
        VolumeSpace space;
        space.isLocal = false;
        return std::optional<VolumeSpace>(space);
    };
    struct Case {
        std::string root;
        DiskScanner::SpaceReader space;
        int32_t rootFailure;
        bool notAFolder;
    };
    // A file as root is flagged by notAFolder with rootFailure 0, while a missing root carries its
    // errno. The two fields stay apart, and the receiver turns them into different errors.
    const std::vector<Case> cases{{folder / "missing", VolumeSpace::read, ENOENT, false},
                                  {folder / "file", VolumeSpace::read, 0, true},
                                  {folder / "dir", network, EIO, false}};
    for (const Case& c : cases) {
        int sent = 0;
        StreamedWalk walk;
        const StreamedResult result =
            StreamedResult::decode(walk.run(ScanRequest{c.root, 4, {}, ""}, [&sent](int, auto) { return ++sent, 0; }, c.space));
        EXPECT_EQ(result.rootFailure, c.rootFailure) << c.root;
        EXPECT_EQ(result.notAFolder, c.notAFolder) << c.root;
        EXPECT_TRUE(result.parts.empty());
        EXPECT_EQ(sent, 0);
    }
}

TEST(StreamedWalk, FailedDeliveryAndCancelEndTheWalk) {
    TempFolder tree;
    generateTree(tree.path(), 3, 40);
    TempFolder store;
    const ScanRequest request{tree.path(), 2, {}, ""};

    // A chunk refused with ENOSPC fails the walk; the parts still come.
    StreamedScanReceiver receiver(request, store / "index.varnel");
    StreamedWalk failing;
    // Refuses each chunk with 28, which is ENOSPC. The receiver above never sees a chunk; it is
    // there to judge the result.
    const std::vector<uint8_t> bytes = failing.run(request, [](int, std::span<const uint8_t>) { return 28; });
    const StreamedResult failed = StreamedResult::decode(bytes);
    EXPECT_EQ(failed.failure, 28);
    EXPECT_FALSE(failed.cancelled);
    EXPECT_FALSE(failed.parts.empty());
    // Private sizes are left out once the walk has failed, even though the parts are still listed.
    EXPECT_TRUE(failed.privateSizeIDs.empty());
    try {
        // The parts count entries that never arrived, yet the error is indexNotWritten(28) and not
        // a damaged result: the reported failure is looked at before the counts.
        receiver.finish(bytes);
        ADD_FAILURE() << "a failed walk was built";
    } catch (const ScanError& error) {
        EXPECT_EQ(error, ScanError::indexNotWritten(28));
    }

    // A sender that answers for its chunks only when settled after the
    // walk: its failure fails the walk the same way. Settling comes once,
    // after the last chunk.
    StreamedWalk settling;
    // The counters are atomic because two walker threads may send at once. -1 sets "never settled"
    // apart from "settled before any chunk".
    std::atomic<int> sends{0}, sendsBeforeSettle{-1}, settles{0};
    const StreamedResult settled = settling.walk(
        request, [&](int, std::span<const uint8_t>) { return ++sends, 0; }, VolumeSpace::read,
        [&] {
            // Keeps the number of chunks sent so far. If it equals the final number, no chunk
            // followed the settling.
            sendsBeforeSettle = sends.load();
            ++settles;
            return 28;
        });
    EXPECT_EQ(settles.load(), 1);
    EXPECT_EQ(sendsBeforeSettle.load(), sends.load());
    EXPECT_GT(sends.load(), 0);
    EXPECT_EQ(settled.failure, 28);
    EXPECT_FALSE(settled.cancelled);
    EXPECT_FALSE(settled.parts.empty());
    EXPECT_TRUE(settled.privateSizeIDs.empty());

    StreamedWalk cancelled;
    // A cancel that comes before the walk must hold: starting the walk does not clear it. It is
    // reported by its own flag, with failure still 0.
    cancelled.cancel();
    const StreamedResult result = cancelled.walk(request, [](int, std::span<const uint8_t>) { return 0; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.failure, 0);
    EXPECT_TRUE(result.privateSizeIDs.empty());
}

TEST(StreamedScanReceiver, RootTheUserCannotOpenFailsBeforeTheHelperWalks) {
    TempFolder folder;
    // The user nobody must be able to enter this folder and create the receiver's scratch in it,
    // so that the closed subfolder is what gets refused.
    chmod(folder.path().c_str(), 0777);
    makeFolder(folder / "closed", 0700);
    const int status = runAsNobody([&] {
        try {
            StreamedScanReceiver::prepareRequest(folder / "closed", 4, {}, Firmlinks());
            return 10;
        } catch (const ScanError& error) {
            if (!(error == ScanError::unreadableRoot(folder / "closed", EACCES))) return 11;
        }
        // The final check stays: a helper that walked it anyway gets no index.
        StreamedResult walked;
        // One empty part, with no failure and no entries, agrees with a receiver that got no
        // chunks. What is left to stop finish is the root this user cannot open.
        walked.parts.resize(1);
        StreamedScanReceiver receiver(ScanRequest{folder / "closed", 1, {}, ""}, folder / "index.varnel");
        try {
            receiver.finish(walked.encode());
            return 12;
        } catch (const ScanError& error) {
            return error == ScanError::unreadableRoot(folder / "closed", EACCES) ? 0 : 13;
        }
    });
    if (status == 100) GTEST_SKIP() << "cannot switch to the user nobody";
    EXPECT_EQ(status, 0) << "10: no error before sending, 11/13: wrong error, 12: built";
}

}  // namespace
}  // namespace varnel::test
