#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "LiveFixture.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/Command.h"
#include "support/WalkFixture.h"
#include "support/WalkRows.h"

namespace varnel::test {
namespace live_tree_tests {

constexpr int64_t oneMiB = 1'048'576;  // files from here on get rows of their own
constexpr uint32_t fileBit = 0x40000000;

bool isLost(uint32_t id) { return id & fileBit; }
bool isFolded(uint32_t id) { return (id & 0xC0000000) == 0x80000000; }
bool isKept(uint32_t id) { return id < fileBit; }

// A folder tree as the walker would see it: child folders in queue order and
// every other entry of a folder as (bytes, kind).
struct Entry {
    std::string name;
    int64_t bytes = 0;
    uint8_t kind = 0;
};
struct ModelFolder {
    int parent = -1;
    std::string name;
    std::vector<int> children;
    std::vector<Entry> entries;
    int64_t own = 0;
};

// Parents come before their children, so a backwards pass visits children first.
std::vector<ModelFolder> randomModel(std::mt19937& random, int count) {
    std::vector<ModelFolder> model{size_t(count)};
    for (int i = 1; i < count; ++i) {
        // Mostly deep, sometimes wide.
        int parent = random() % 3 ? std::max(0, i - 1 - int(random() % 4)) : int(random() % unsigned(i));
        model[size_t(i)].parent = parent;
        model[size_t(i)].name = "d" + std::to_string(i);
        model[size_t(parent)].children.push_back(i);
    }
    const int64_t sizes[] = {0, 4096, oneMiB - 1, oneMiB, 12'288, oneMiB + 4096};
    for (auto& folder : model) {
        int entries = int(random() % 6);
        for (int e = 0; e < entries; ++e) {
            int64_t bytes = random() % 3 ? sizes[random() % 6] : int64_t(random() % (64u << 20));
            folder.entries.push_back({"f" + std::to_string(e), bytes, uint8_t(random() % 6)});
            folder.own += bytes;
        }
    }
    return model;
}

// What a walker thread reports for the folder: big files one by one, the rest
// as per-kind totals.
void fillReport(const std::vector<ModelFolder>& model, const ModelFolder& folder, LiveReport& report) {
    report.reset();
    for (int child : folder.children) {
        const auto& name = model[size_t(child)].name;
        report.addFolder(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }
    for (const auto& e : folder.entries) {
        if (e.bytes >= LiveReport::bigFile)
            report.addFile(reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size(), e.bytes, e.kind);
        else
            report.kindBytes[e.kind] += e.bytes;
    }
}

// Records a model into a live tree from several threads, in any order the
// walk could take: a folder only once its parent's record gave it its id.
class Recording {
public:
    Recording(LiveTree& tree, const std::vector<ModelFolder>& model)
        : tree_(tree), model_(model), id(model.size(), 0), known(model.size(), 0), recorded(model.size(), 0) {
        known[0] = 1;
        ready_.push_back(0);
    }

    // Records up to `count` more folders on `threads` threads, then returns
    // with every thread ended, so the tree can be checked at rest.
    void phase(int count, int threads, unsigned seed) {
        tickets_ = count;
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) running.emplace_back([this, seed, t] { work(seed * 31 + unsigned(t)); });
        for (auto& thread : running) thread.join();
    }
    bool done() const { return ready_.empty(); }

private:
    LiveTree& tree_;
    const std::vector<ModelFolder>& model_;

public:
    std::vector<uint32_t> id;  // live id of each model folder, once known
    std::vector<char> known;
    std::vector<char> recorded;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<int> ready_;
    int inFlight_ = 0;
    int tickets_ = 0;

    void work(unsigned seed) {
        std::mt19937 random(seed);
        LiveReport report;
        for (;;) {
            int folder;
            uint32_t live;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return tickets_ == 0 || !ready_.empty() || inFlight_ == 0; });
                if (tickets_ == 0 || ready_.empty()) {
                    wake_.notify_all();
                    return;
                }
                size_t pick = random() % ready_.size();
                folder = ready_[pick];
                ready_[pick] = ready_.back();
                ready_.pop_back();
                --tickets_;
                ++inFlight_;
                live = id[size_t(folder)];
            }
            fillReport(model_, model_[size_t(folder)], report);
            const uint32_t first = tree_.record(live, report);
            std::lock_guard guard(lock_);
            recorded[size_t(folder)] = 1;
            const auto& children = model_[size_t(folder)].children;
            for (size_t i = 0; i < children.size(); ++i) {
                id[size_t(children[i])] = first + uint32_t(i);  // exactly as the walker hands them on
                known[size_t(children[i])] = 1;
                ready_.push_back(children[i]);
            }
            --inFlight_;
            wake_.notify_all();
        }
    }
};

// What every folder should show, computed from the model alone.
struct Expected {
    std::vector<char> complete;      // it and every folder below it that is not lost are recorded
    std::vector<int64_t> subtree;    // bytes of the folders below that are not lost
    std::vector<int64_t> shown;      // kept folders: sum of the sizes of kept child folders
    std::vector<int64_t> direct;     // kept folders: own bytes plus recorded folded descendants
    std::vector<int64_t> size;       // kept folders: subtree once complete, else shown

    Expected(const std::vector<ModelFolder>& model, const Recording& run)
        : complete(model.size(), 0), subtree(model.size(), 0), shown(model.size(), 0), direct(model.size(), 0),
          size(model.size(), 0) {
        auto kept = [&](size_t i) { return run.known[i] && isKept(run.id[i]); };
        auto lost = [&](size_t i) { return run.known[i] && isLost(run.id[i]); };
        for (size_t i = model.size(); i-- > 0;) {
            bool all = run.recorded[i];
            subtree[i] = model[i].own;
            for (int c : model[i].children) {
                if (lost(size_t(c))) continue;
                all = all && complete[size_t(c)];
                subtree[i] += subtree[size_t(c)];
            }
            complete[i] = all;
            if (kept(i) && run.recorded[i]) direct[i] += model[i].own;
            if (run.known[i] && isFolded(run.id[i]) && run.recorded[i]) {
                int at = model[i].parent;
                while (!kept(size_t(at))) at = model[size_t(at)].parent;
                direct[size_t(at)] += model[i].own;
            }
        }
        for (size_t i = model.size(); i-- > 0;) {
            if (!kept(i)) continue;
            for (int c : model[i].children)
                if (kept(size_t(c))) shown[i] += size[size_t(c)];
            size[i] = complete[i] ? subtree[i] : shown[i];
        }
    }
};

// Checks the tree at rest against the model: every outline row, the root's
// bytes, and the sizes and child lists of a snapshot that shows everything.
void check(LiveTree& tree, const std::vector<ModelFolder>& model, const Recording& run, bool filesKept,
           const std::string& where) {
    SCOPED_TRACE(where);
    const Expected want(model, run);
    EXPECT_EQ(tree.isFinished(), bool(want.complete[0]));
    EXPECT_EQ(tree.rootBytes(), want.complete[0] ? want.subtree[0] : want.shown[0] + want.direct[0]);

    std::map<uint32_t, size_t> byID;
    for (size_t i = 0; i < model.size(); ++i) {
        if (run.known[i] && isKept(run.id[i])) {
            EXPECT_TRUE(byID.emplace(run.id[i], i).second) << "id given twice";
        }
    }

    std::map<size_t, int> fileRows;  // per model folder
    for (const auto& [live, i] : byID) {
        if (!run.recorded[i]) {
            EXPECT_TRUE(tree.rows(live).empty());
            continue;
        }
        const auto rows = tree.rows(live);
        for (size_t r = 1; r < rows.size(); ++r)
            EXPECT_GE(rows[r - 1].bytes.value_or(-1), rows[r].bytes.value_or(-1)) << "rows out of order";
        size_t folderRows = 0;
        for (const auto& row : rows) {
            if (!row.isFolder) {
                ++fileRows[i];
                EXPECT_EQ(row.status, LiveStatus::done);
                ASSERT_TRUE(row.bytes);
                EXPECT_GE(*row.bytes, oneMiB);
                auto& entries = model[i].entries;
                auto match = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
                    return e.name == row.name && e.bytes == *row.bytes && row.slot == MapSlot(e.kind);
                });
                EXPECT_NE(match, entries.end()) << row.name;
                continue;
            }
            ++folderRows;
            auto child = byID.find(row.node);
            ASSERT_NE(child, byID.end());
            const size_t c = child->second;
            EXPECT_EQ(model[c].parent, int(i));
            EXPECT_EQ(row.name, model[c].name);
            if (want.complete[c]) {
                EXPECT_EQ(row.status, LiveStatus::done) << row.name;
                EXPECT_EQ(row.bytes, want.subtree[c]) << row.name;
            } else if (run.recorded[c]) {
                EXPECT_EQ(row.status, LiveStatus::scanning) << row.name;
                EXPECT_EQ(row.bytes, want.shown[c] + want.direct[c]) << row.name;
            } else {
                EXPECT_EQ(row.status, LiveStatus::waiting) << row.name;
                EXPECT_FALSE(row.bytes) << row.name;
            }
        }
        size_t keptChildren = 0;
        for (int c : model[i].children) keptChildren += isKept(run.id[size_t(c)]);
        EXPECT_EQ(folderRows, keptChildren);
        int big = 0;
        for (const auto& e : model[i].entries) big += e.bytes >= oneMiB;
        if (filesKept) {
            EXPECT_EQ(fileRows[i], big) << model[i].name;
        }
    }

    // A snapshot with both shares 0 shows and opens everything of at least one byte.
    const LiveSnapshot snapshot = tree.snapshot(0, 0, 0);
    for (const auto& [live, index] : snapshot.place) {
        if (!snapshot.isFolder(live)) continue;
        auto found = byID.find(live);
        ASSERT_NE(found, byID.end());
        const size_t i = found->second;
        EXPECT_EQ(snapshot.total(live), want.size[i]) << model[i].name;
        int64_t sum = 0, previous = INT64_MAX, files = 0;
        std::set<uint32_t> folders;
        snapshot.forEachChild(live, [&](uint32_t child) {
            EXPECT_LE(snapshot.total(child), previous);
            previous = snapshot.total(child);
            sum += previous;
            if (snapshot.isFolder(child)) folders.insert(child);
            else ++files;
            return true;
        });
        std::set<uint32_t> expected;
        for (int c : model[i].children)
            if (isKept(run.id[size_t(c)]) && want.size[size_t(c)] >= 1) expected.insert(run.id[size_t(c)]);
        EXPECT_EQ(folders, expected) << model[i].name;
        if (want.complete[i]) {
            EXPECT_LE(sum, want.size[i]);
            EXPECT_EQ(files, fileRows[i]);
        } else {
            EXPECT_EQ(sum, want.size[i]) << "children of an unfinished folder add up to it";
            EXPECT_EQ(files, 0);
        }
    }
}

struct LimitCase {
    const char* name;
    LiveStorage::Limits limits;
    bool filesKept;
};

// Each limit the tree can run into, and none.
const LimitCase liveLimitCases[] = {
    {"no limits", {}, true},
    {"folder rows run out", {.folders = 25}, true},
    {"folded ids run out too", {.folders = 25, .folded = 30}, true},
    {"file rows run out", {.files = 7}, false},
    {"name bytes run out", {.names = 300}, false},
};

TEST(LiveTree, RandomTreesRecordedFromEightThreadsShowWhatIsKnownAndFinishExact) {
    for (const auto& limit : liveLimitCases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::string where = std::string(limit.name) + ", seed " + std::to_string(seed);
            std::mt19937 random(seed);
            const auto model = randomModel(random, 1 + int(random() % 300));
            LiveTree tree("Scan", "/scan", 0, 0, limit.limits);
            Recording run(tree, model);
            for (int phase = 0; !run.done(); ++phase) {
                run.phase(1 + int(random() % (model.size() / 3 + 1)), 8, seed * 100 + unsigned(phase));
                check(tree, model, run, limit.filesKept, where + ", phase " + std::to_string(phase));
                if (HasFailure()) return;
            }
            ASSERT_TRUE(tree.isFinished()) << where;
            int64_t everything = 0, lost = 0;
            for (size_t i = 0; i < model.size(); ++i) {
                everything += model[i].own;
                if (isLost(run.id[i]) && i != 0) lost += model[i].own;
                if (limit.limits.folded == LiveStorage::Limits{}.folded) {
                    EXPECT_FALSE(isLost(run.id[i])) << where;
                }
            }
            // Lost folders are the only bytes a finished tree may miss.
            EXPECT_EQ(tree.rootBytes(), everything - lost) << where;
            tree.freeze();
            EXPECT_TRUE(tree.isFinished());
            EXPECT_EQ(tree.rootBytes(), 0);
            EXPECT_TRUE(tree.rows(0).empty());
        }
    }
}

// What a snapshot must hold whenever it is taken: every entry's parent comes
// before it, every listed child has an entry naming the folder as its parent,
// and a folder's children, largest first, never add up to more than it.
void expectConsistent(const LiveSnapshot& snapshot) {
    for (const auto& [entryID, index] : snapshot.place) {
        const uint32_t id = entryID;  // a lambda below needs it, and clang 14 cannot capture a binding
        if (auto parent = snapshot.parent(id)) {
            auto at = snapshot.place.find(*parent);
            ASSERT_NE(at, snapshot.place.end()) << id;
            EXPECT_LT(at->second, index) << "parent after child " << id;
        }
        int64_t sum = 0, previous = INT64_MAX;
        snapshot.forEachChild(id, [&](uint32_t child) {
            EXPECT_TRUE(snapshot.place.count(child)) << child;
            EXPECT_EQ(snapshot.parent(child), id);
            EXPECT_LE(snapshot.total(child), previous);
            previous = snapshot.total(child);
            sum += previous;
            return true;
        });
        EXPECT_LE(sum, snapshot.total(id)) << id;
    }
}

// Folders with names of up to 64 KiB: several megabytes of reports, so the
// recorded reports fill chunk after chunk, and one folder's report (40 such
// names) is larger than a chunk by itself.
std::vector<ModelFolder> longNameModel(std::mt19937& random) {
    std::vector<ModelFolder> model(1);
    auto add = [&](int parent, size_t length) {
        ModelFolder folder;
        folder.parent = parent;
        folder.name = "d" + std::to_string(model.size()) + " " + std::string(length, char('a' + random() % 26));
        folder.entries.push_back({"big.mov", int64_t(2 + random() % 8) * oneMiB, uint8_t(random() % 6)});
        folder.entries.push_back({"small", int64_t(random() % 100'000), uint8_t(random() % 6)});
        for (const auto& e : folder.entries) folder.own += e.bytes;
        model[size_t(parent)].children.push_back(int(model.size()));
        model.push_back(std::move(folder));
    };
    for (int i = 0; i < 12; ++i) add(0, 20'000 + random() % 40'000);
    for (int parent = 1; parent <= 12; ++parent)
        for (int i = 0; i < 16; ++i) add(parent, 20'000 + random() % 40'000);
    for (int i = 0; i < 40; ++i) add(5, 65'000);
    return model;
}

// Reads take what the walkers recorded since the last read and store it while
// the walkers go on: each read must see a whole tree, and one that only grows.
TEST(LiveTree, ReadsWhileEightThreadsRecordSeeAConsistentTreeThatOnlyGrows) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const bool longNames = seed == 4;
        const std::string where = (longNames ? "long names, seed " : "seed ") + std::to_string(seed);
        std::mt19937 random(seed);
        const auto model = longNames ? longNameModel(random) : randomModel(random, 200 + int(random() % 300));
        int64_t everything = 0;
        for (const auto& folder : model) everything += folder.own;
        LiveTree tree("Scan", "/scan", 0, 0);
        Recording run(tree, model);
        std::atomic<bool> stop{false};
        int reads = 0;
        std::thread reader([&] {
            int64_t lastBytes = 0;
            bool wasFinished = false;
            // At least a few reads, however quickly the walkers finish.
            while (!stop.load() || reads < 3) {
                const int64_t bytes = tree.rootBytes();
                EXPECT_GE(bytes, lastBytes) << where;
                EXPECT_LE(bytes, everything) << where;
                lastBytes = bytes;
                const bool finished = tree.isFinished();
                EXPECT_TRUE(finished || !wasFinished) << where;
                wasFinished = finished;
                expectConsistent(tree.snapshot(0, 0, 0));
                const auto rows = tree.rows(0);
                for (size_t r = 1; r < rows.size(); ++r)
                    EXPECT_GE(rows[r - 1].bytes.value_or(-1), rows[r].bytes.value_or(-1)) << where;
                ++reads;
                if (::testing::Test::HasFailure()) return;
            }
        });
        // The long names are recorded a few folders at a time, so reads fall
        // between the chunks' fills.
        const int step = longNames ? 7 : int(model.size());
        for (int phase = 0; !run.done(); ++phase) run.phase(step, 8, seed * 10 + unsigned(phase));
        stop = true;
        reader.join();
        ASSERT_FALSE(HasFailure()) << where;
        check(tree, model, run, true, where + ", at rest");
        EXPECT_TRUE(tree.isFinished()) << where;
        EXPECT_EQ(tree.rootBytes(), everything) << where;
    }
}

void expectSameSnapshot(const LiveSnapshot& a, const LiveSnapshot& b, const std::string& where) {
    EXPECT_EQ(a.place, b.place) << where;
    EXPECT_EQ(a.parents, b.parents) << where;
    EXPECT_EQ(a.names, b.names) << where;
    EXPECT_EQ(a.sizes, b.sizes) << where;
    EXPECT_EQ(a.slots, b.slots) << where;
    EXPECT_EQ(a.children, b.children) << where;
    EXPECT_EQ(a.extras, b.extras) << where;
}

// The tree hands out ids when a folder is recorded and stores the report when
// it is next read; a storage fed the same reports in the same order stores
// each at once. Both must give the same ids and show the same tree, at every
// read and at the freeze, limits and bad ids included.
TEST(LiveTree, AnswersAsAStorageThatStoresEachRecordAtOnce) {
    for (const auto& limit : liveLimitCases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const std::string where = std::string(limit.name) + ", seed " + std::to_string(seed);
            std::mt19937 random(seed);
            const auto model = randomModel(random, 2 + int(random() % 300));
            LiveTree tree("Scan", "/scan", 64 * oneMiB, 0, limit.limits);
            LiveState direct(limit.limits);
            std::vector<uint32_t> id(model.size(), 0);
            std::vector<int> ready{0};
            std::vector<uint32_t> handedOut{0};
            LiveReport report;
            const size_t half = model.size() / 2;
            for (size_t done = 0; !ready.empty(); ++done) {
                const size_t pick = random() % ready.size();
                const int folder = ready[pick];
                ready[pick] = ready.back();
                ready.pop_back();
                fillReport(model, model[size_t(folder)], report);
                const uint32_t first = tree.record(id[size_t(folder)], report);
                ASSERT_EQ(first, direct.storage.record(id[size_t(folder)], report)) << where;
                const auto& children = model[size_t(folder)].children;
                for (size_t i = 0; i < children.size(); ++i) {
                    id[size_t(children[i])] = first + uint32_t(i);
                    ready.push_back(children[i]);
                    handedOut.push_back(first + uint32_t(i));
                }
                // Ids no walker would send: a second record, a lost id, no folder.
                if (random() % 16 == 0) {
                    const uint32_t bad[] = {id[size_t(folder)], fileBit | 5, 0xFFFFFFFF};
                    const uint32_t odd = bad[random() % 3];
                    EXPECT_EQ(tree.record(odd, report), direct.storage.record(odd, report)) << where;
                }
                // The first half is read now and then; the second is still the
                // backlog when the tree freezes.
                if (done < half && random() % 4 == 0) {
                    const uint32_t at = handedOut[random() % handedOut.size()];
                    EXPECT_EQ(tree.rows(at), direct.storage.rows(at)) << where;
                    EXPECT_EQ(tree.isFinished(), bool(direct.storage.finished[0])) << where;
                    const double smallest = (random() % 3) * 0.01, nesting = (random() % 3) * 0.05;
                    direct.last = {at < fileBit ? at : 0, smallest, nesting};
                    expectSameSnapshot(tree.snapshot(at, smallest, nesting),
                                       direct.snapshot(at, smallest, nesting, tree), where);
                }
                if (HasFailure()) return;
            }
            tree.freeze();
            EXPECT_TRUE(isLost(tree.record(0, report))) << where << ": refused after the freeze";
            const auto& last = direct.last;
            expectSameSnapshot(tree.snapshot(0, 0.5, 0.5),
                               direct.snapshot(last.folder, last.smallestShare, last.nestingShare, tree),
                               where + ", frozen");
        }
    }
}

TEST(LiveTree, StopsGrowingAtItsLimitsWithoutWrapping) {
    LiveStorage storage(LiveStorage::Limits{.folders = 3, .folded = 4});
    EXPECT_EQ(storage.record(0, makeReport({"a", "b"})), 1u);
    // No room for x, y, z: they are handed folded ids and folded into a.
    EXPECT_EQ(storage.record(1, makeReport({"x", "y", "z"}, {}, {4096})), 0x80000000u);
    EXPECT_EQ(storage.folderRows(), 3u);
    EXPECT_EQ(storage.record(0x80000000, makeReport({"p"}, {{"big", 2 * oneMiB, 2}})), 0x80000003u);
    // The folded ids have run out: q and r are lost, a does not wait for them.
    const uint32_t lost = storage.record(0x80000001, makeReport({"q", "r"}, {}, {0, 8192}));
    EXPECT_TRUE(isLost(lost));
    for (uint32_t id : {lost, lost + 1, 0xFFFFFFFFu, 0xFFFFFFFEu, 7u})
        EXPECT_TRUE(isLost(storage.record(id, makeReport({"n"}, {}, {1 << 30})))) << id;
    EXPECT_TRUE(isLost(storage.record(1, makeReport({}, {}, {1 << 30})))) << "a second record of a";
    storage.record(0x80000002, makeReport({}));
    EXPECT_FALSE(storage.finished[1]);
    storage.record(0x80000003, makeReport({}, {}, {0, 0, 0, 100}));
    ASSERT_TRUE(storage.finished[1]);
    EXPECT_EQ(storage.total[1], 4096 + 2 * oneMiB + 8192 + 100);
    EXPECT_EQ(storage.slot(1), MapSlot::media);
    EXPECT_EQ(storage.fileRows(), 0u) << "folded files count as bytes of a";
    storage.record(2, makeReport({}));
    EXPECT_TRUE(storage.finished[0]);
    EXPECT_EQ(storage.total[0], storage.total[1]);
    EXPECT_EQ(storage.folderRows(), 3u);
}

TEST(LiveTree, FinishingClimbsAndKeepsRecordingOrderOnEqualSizes) {
    LiveStorage storage;
    ASSERT_EQ(storage.record(0, makeReport({"a", "b"}, {{"r1", oneMiB, 1}})), 1u);
    ASSERT_EQ(storage.record(1, makeReport({"c"})), 3u);
    // b: equal sizes keep folders (queue order) before files (read order).
    ASSERT_EQ(storage.record(2, makeReport({"e", "f"}, {{"g", oneMiB, 3}, {"h", 2 * oneMiB, 2}}, {100})), 4u);
    storage.record(4, makeReport({}, {{"x", oneMiB, 0}}));
    EXPECT_TRUE(storage.finished[4]) << "no child folders: finishes in its own record";
    EXPECT_EQ(storage.visibleChildren(2), std::vector<uint32_t>{4}) << "an unfinished folder lists no files";
    EXPECT_EQ(storage.rows(2).size(), 4u);
    storage.record(5, makeReport({}, {}, {oneMiB}));
    ASSERT_TRUE(storage.finished[2]);
    EXPECT_EQ(storage.visibleChildren(2), (std::vector<uint32_t>{fileBit | 2, 4, 5, fileBit | 1}));
    EXPECT_FALSE(storage.finished[0]);
    EXPECT_EQ(storage.shown[0], 5 * oneMiB + 100);
    storage.record(3, makeReport({}));  // c: an unreadable folder, empty report; finishes a, then the root
    EXPECT_TRUE(storage.finished[1]);
    EXPECT_TRUE(storage.finished[0]);
    EXPECT_EQ(storage.total[1], 0);
    EXPECT_EQ(storage.visibleChildren(0), (std::vector<uint32_t>{2, fileBit | 0, 1})) << "zero-byte children listed";
    EXPECT_EQ(storage.total[0], 6 * oneMiB + 100);
    EXPECT_EQ(storage.name(fileBit | 2), "h");
}

TEST(LiveTree, EmptyRootFinishesAtOnceAndFreezeKeepsTheLastPicture) {
    LiveTree empty("Empty", "/e", 100, 0);
    empty.record(0, makeReport({}));
    EXPECT_TRUE(empty.isFinished());
    EXPECT_EQ(empty.rootBytes(), 0);

    // A cancelled walk: b is never recorded.
    LiveTree tree("Scan", "/scan", 10 * oneMiB, 0);
    tree.record(0, makeReport({"a", "b"}));
    tree.record(1, makeReport({}, {{"big", 3 * oneMiB, 2}}));
    const auto requested = tree.snapshot(1, 0, 0);
    EXPECT_FALSE(tree.isFinished());
    EXPECT_EQ(tree.rootBytes(), 3 * oneMiB);
    tree.freeze();
    EXPECT_TRUE(tree.isFinished());
    EXPECT_EQ(tree.rootBytes(), 0);
    EXPECT_TRUE(tree.rows(0).empty());
    const auto frozen = tree.snapshot(0, 0.5, 0.5);
    EXPECT_EQ(frozen.place, requested.place) << "the last request, whatever is asked after the freeze";
    EXPECT_TRUE(frozen.extras.empty());
    EXPECT_TRUE(isLost(tree.record(2, makeReport({"late"}))));
    tree.freeze();
    EXPECT_EQ(tree.snapshot(0, 0, 0).place, requested.place);

    LiveTree never("Scan", "/scan", 10 * oneMiB, 0);
    never.record(0, makeReport({"a"}));
    never.freeze();
    const auto root = never.snapshot(1, 0, 0);
    EXPECT_EQ(root.place.size(), 1u) << "the root with shares 0";
    EXPECT_EQ(root.total(MapNode::notScannedYet), 10 * oneMiB);
}

// Names of files with several names, as a walker reports them.
LiveReport withLinks(LiveReport report, const std::vector<LiveReport::Link>& links) {
    report.links = links;
    return report;
}

// A file's bytes count once over its names: bytes / links each, the remainder
// on the name of the lowest walk id, which moves when another thread finds a
// lower one later, even out of a finished folder. Big names keep their rows
// and show their share.
TEST(LiveTree, FilesWithSeveralNamesCountOnceAsTheIndexSharesThem) {
    constexpr uint64_t thread1 = uint64_t(1) << 32;
    constexpr uint32_t none = LiveReport::Link::noFile;
    LiveStorage storage;
    ASSERT_EQ(storage.record(0, makeReport({"a", "b"})), 1u);
    // a (thread 1) first: 3 names of 8,192 bytes give 2,731 + 2,731 + 2,730.
    storage.record(1, withLinks(makeReport({}), {{7, thread1 | 4, 8192, 3, none, 1}, {7, thread1 | 5, 8192, 3, none, 1}}));
    ASSERT_TRUE(storage.finished[1]);
    EXPECT_EQ(storage.total[1], 2732 + 2730);
    EXPECT_EQ(storage.shown[0], 2732 + 2730);
    // b (thread 0) holds the third name, and the lowest walk id: the
    // remainder moves to it, out of the finished a.
    const std::vector<LiveReport::Link> bLinks{{7, 9, 8192, 3, none, 1}, {8, 10, 3 * oneMiB + 4096, 2, 0, 2}};
    storage.record(2, withLinks(makeReport({}, {{"big", 3 * oneMiB + 4096, 2}}, {100}), bLinks));
    EXPECT_EQ(storage.total[1], 2730 * 2);
    EXPECT_EQ(storage.total[2], 2732 + 100 + (3 * oneMiB + 4096) / 2);
    EXPECT_EQ(storage.size(fileBit | 0), (3 * oneMiB + 4096) / 2) << "a big name's row shows its share";
    ASSERT_TRUE(storage.finished[0]);
    EXPECT_EQ(storage.total[0], 8192 + 100 + (3 * oneMiB + 4096) / 2);
    EXPECT_EQ(storage.kindBlocks[2 * kindCount + 1], 1u) << "kinds count shares too";

    // A name more than the file had when first listed adds nothing; in a
    // folded folder the shares go to its kept ancestor.
    LiveStorage small(LiveStorage::Limits{.folders = 2});
    ASSERT_EQ(small.record(0, makeReport({"a"})), 1u);
    const uint32_t folded = small.record(1, withLinks(makeReport({"x"}), {{5, 1, 4096, 2, none, 0}}));
    small.record(folded, withLinks(makeReport({}), {{5, 2, 4096, 2, none, 0}, {5, 3, 4096, 2, none, 0}}));
    ASSERT_TRUE(small.finished[0]);
    EXPECT_EQ(small.total[0], 4096);
}

// Forwards a walk's reports to a live tree and keeps the tree live after the
// walk (the driver's freeze is not passed on). With `watch`, notes the bytes
// of each folder (by path below the root, "" for the root) when it is first
// seen done.
class DoneWatch : public LiveRecorder {
public:
    DoneWatch(LiveTree& tree, bool watch) : tree_(tree), watch_(watch) {}
    uint32_t record(uint32_t folder, const LiveReport& report) override {
        const uint32_t first = tree_.record(folder, report);
        if (watch_) {
            std::lock_guard hold(lock_);
            for (const auto& [path, bytes] : folders(true)) firstDone.emplace(path, bytes);
        }
        return first;
    }
    // Each folder's bytes by path: all that are read, or only those done.
    std::map<std::string, int64_t> folders(bool doneOnly) const {
        std::map<std::string, int64_t> out;
        if (!doneOnly || tree_.isFinished()) out[""] = tree_.rootBytes();
        std::vector<std::pair<uint32_t, std::string>> stack{{0, ""}};
        while (!stack.empty()) {
            const auto [id, path] = stack.back();
            stack.pop_back();
            for (const LiveRow& row : tree_.rows(id)) {
                if (!row.isFolder || row.status == LiveStatus::waiting) continue;
                if (!doneOnly || row.status == LiveStatus::done) out[path + "/" + row.name] = *row.bytes;
                stack.emplace_back(row.node, path + "/" + row.name);
            }
        }
        return out;
    }
    std::map<std::string, int64_t> firstDone;

private:
    LiveTree& tree_;
    bool watch_;
    std::mutex lock_;
};

// A real scan feeds the live tree and the index from one walk: with hard
// links inside and across folders, big and small, every folder's live bytes
// are the index's total for it, from the moment the folder is done (one
// thread) or at the end (eight); the root's are du's.
TEST(LiveTree, RealScanCountsEachFileOnceAsTheIndexDoes) {
    TempFolder tree;
    generateTree(tree.path(), 11, 150);
    const auto name = [&](const std::string& target, const std::string& path) {
        ASSERT_EQ(link((tree / target).c_str(), (tree / path).c_str()), 0) << path;
    };
    for (const char* folder : {"same", "across", "across/x", "across/y", "bigs"}) makeFolder(tree / folder);
    makeFile(tree / "same/a", 5000);  // three names in one folder
    name("same/a", "same/a2");
    name("same/a", "same/a3");
    makeFile(tree / "same/big", 2 * oneMiB);
    name("same/big", "same/big2");
    makeFile(tree / "across/x/f", 5000);  // three names in three folders
    name("across/x/f", "across/y/f");
    name("across/x/f", "f3");
    makeFile(tree / "across/x/big", 3 * oneMiB + 4096);
    name("across/x/big", "across/y/big");
    name("across/x/big", "big3");
    makeFile(tree / "bigs/big.bin", 3 * oneMiB);
    makeFile(tree / "edge.bin", oneMiB);
    const auto du = [](const std::string& path) {
        const auto line = firstLine("du -s -B1 '" + path + "'");
        return line ? int64_t(std::stoll(*line)) : int64_t(-1);
    };

    for (int threads : {1, 8}) {
        for (const LiveStorage::Limits& limits : {LiveStorage::Limits{}, LiveStorage::Limits{.folders = 10}}) {
            const std::string where = std::to_string(threads) + " threads, " +
                                      (limits.folders == 10 ? "10 folder rows" : "no limits");
            TempFolder store;
            LiveTree live("tree", tree.path(), 0, 0, limits);
            DoneWatch watch(live, threads == 1);
            ScanOptions options;
            options.threads = threads;
            options.live = &watch;
            DiskScanner scanner(tree.path(), store / "scan.varnel", options, Firmlinks());
            const auto index = scanner.run();
            // Folders by path of repaired names, as the live rows name them.
            std::map<std::string, int64_t> indexed;
            std::vector<std::pair<uint32_t, std::string>> stack{{0, ""}};
            while (!stack.empty()) {
                const auto [node, path] = stack.back();
                stack.pop_back();
                indexed[path] = index->totalSize()[node];
                for (uint32_t child : index->children(node)) {
                    if ((index->flags()[child] & NodeFlags::typeMask) == NodeFlags::folder)
                        stack.emplace_back(child, path + "/" + index->name(child));
                }
            }
            ASSERT_TRUE(live.isFinished()) << where;
            EXPECT_EQ(live.rootBytes(), du(tree.path())) << where;
            EXPECT_EQ(indexed[""], du(tree.path())) << where;
            EXPECT_EQ(indexed["/same"], du(tree / "same")) << where;
            const auto now = watch.folders(false);
            if (limits.folders == 10) {
                EXPECT_LE(now.size(), 10u) << where;
            } else {
                EXPECT_EQ(now.size(), indexed.size()) << where;
            }
            for (const auto& [path, bytes] : now) EXPECT_EQ(bytes, indexed.at(path)) << where << ": " << path;
            for (const auto& [path, bytes] : watch.firstDone)
                EXPECT_EQ(bytes, indexed.at(path)) << where << ": " << path << " changed after it was done";
            if (threads == 1) {
                EXPECT_EQ(watch.firstDone.size(), now.size()) << where;
            }
            if (limits.folders == 10) continue;
            std::set<std::string> rootFiles;
            for (const auto& row : live.rows(0))
                if (!row.isFolder) rootFiles.insert(row.name);
            EXPECT_EQ(rootFiles, (std::set<std::string>{"big3", "edge.bin"})) << where;
        }
    }
}

}  // namespace
}  // namespace varnel::test
