// Scratch that scans leave when they are killed: the store removes what no
// running scan holds when it opens and before a scan of the same id, and
// never what a running scan holds.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Walk/LiveReport.h"
#include "VarnelCore/Platform/ScratchLock.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace saved_scan_scratch_tests {

// Names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> scratchIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder))
        if (endsWith(name, ".partial") || endsWith(name, ".parts")) found.push_back(name);
    return found;
}

// A child process that runs `body` and stops for good once `body` has
// written a byte to `signal`; the parent kills it there.
class Child {
public:
    explicit Child(const std::function<void(int signal)>& body) {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe[0]);
            try {
                body(pipe[1]);
            } catch (...) {
            }
            _exit(1);  // only reached when the body ended without stopping
        }
        ::close(pipe[1]);
        reader_ = pipe[0];
    }
    ~Child() {
        kill();
        if (reader_ >= 0) ::close(reader_);
    }
    // Whether the child reached its stopping point (a minute at most: a
    // child that hangs elsewhere fails the test instead of stalling it).
    bool stopped() {
        pollfd wait{reader_, POLLIN, 0};
        char byte = 0;
        return pid_ > 0 && ::poll(&wait, 1, 60'000) == 1 && ::read(reader_, &byte, 1) == 1;
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int reader_ = -1;
};

[[noreturn]] void stopHere(int signal) {
    const char byte = 1;
    if (::write(signal, &byte, 1) != 1) _exit(2);
    for (;;) ::pause();
}

// Stops the scan inside the walk, with its part files' folder made.
class StoppingRecorder final : public LiveRecorder {
public:
    explicit StoppingRecorder(int signal) : signal_(signal) {}
    uint32_t record(uint32_t, const LiveReport&) override { stopHere(signal_); }

private:
    int signal_;
};

void makeTree(const TempFolder& tree) {
    for (int i = 0; i < 20; ++i) {
        makeFolder(tree / ("d" + std::to_string(i)));
        makeFile(tree / ("d" + std::to_string(i) + "/f"), 1000);
    }
}

// Killed in the walk and while writing an index: the store of a later start
// of the application clears both, but not while their scan still runs.
TEST(SavedScanScratch, KilledScansLeaveNothingForLong) {
    TempFolder data, tree;
    makeTree(tree);
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", data.path());
    const SavedScanStore store = SavedScanStore::applicationSupport();
    ASSERT_EQ(store.folder(), data / "Varnel");

    Child walking([&](int signal) {
        StoppingRecorder stopping(signal);
        store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false, &stopping).run();
    });
    ASSERT_TRUE(walking.stopped());
    const std::string id = newUUID();
    Child writing([&](int signal) {
        FileWriter::commit(store.indexURL(id), [&](FileWriter& writer) {
            writer.emit("VRNX", 4);
            writer.flush();
            stopHere(signal);
        });
    });
    ASSERT_TRUE(writing.stopped());
    const auto left = namesIn(store.folder());
    ASSERT_EQ(left.size(), 3u);  // the two scratch entries and the walking scan's lock
    ASSERT_EQ(scratchIn(store.folder()).size(), 2u);

    // Held by running scans: another store's opening leaves them.
    EXPECT_EQ(SavedScanStore::applicationSupport().folder(), store.folder());
    EXPECT_EQ(namesIn(store.folder()), left);

    walking.kill();
    writing.kill();
    EXPECT_EQ(namesIn(store.folder()), left);
    SavedScanStore::applicationSupport();
    EXPECT_TRUE(namesIn(store.folder()).empty());
}

// A scan killed while it rescans a place: the next scan of that place, which
// has the same id, clears what the killed one left before it starts.
TEST(SavedScanScratch, TheNextScanOfTheSameIdClearsWhatAKilledOneLeft) {
    TempFolder storeFolder, tree;
    makeTree(tree);
    const SavedScanStore store(storeFolder.path());
    const SavedScan first =
        store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;

    Child walking([&](int signal) {
        StoppingRecorder stopping(signal);
        store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false, &stopping).run();
    });
    ASSERT_TRUE(walking.stopped());
    walking.kill();
    const auto left = scratchIn(storeFolder.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("." + first.id + ".varnel.", 0), 0u) << left[0];

    const SavedScan second =
        store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(storeFolder.names(),
              (std::vector<std::string>{first.id + ".journal", first.id + ".json", first.id + ".varnel"}));
}

// What the store takes for scratch, and what it leaves: its own files, names
// that only look alike, links, and, with an id, other scans' scratch.
TEST(SavedScanScratch, OnlyUnheldScratchOfItsFilesGoes) {
    TempFolder storeFolder, outside;
    const SavedScanStore store(storeFolder.path());
    const std::string id = newUUID(), other = newUUID();
    auto at = [&](const std::string& name) { return storeFolder / name; };
    const std::string partial = "." + id + ".varnel." + newUUID() + ".partial";
    const std::string parts = "." + id + ".varnel." + newUUID() + ".parts";
    const std::string record = "." + id + ".json." + newUUID() + ".partial";
    const std::string othersPartial = "." + other + ".varnel." + newUUID() + ".partial";
    const std::string rescanParts = "..rescan-" + newUUID() + ".varnel." + newUUID() + ".parts";
    const std::string held = "." + id + ".varnel." + newUUID() + ".parts";
    for (const auto& name : {partial, record, othersPartial}) makeFile(at(name), 5000);
    for (const auto& name : {parts, rescanParts, held}) {
        makeFolder(at(name));
        makeFile(at(name) + "/part-0", 5000);
        makeFile(at(name) + "/part-1", 5000);
    }
    const std::vector<std::string> kept{
        id + ".varnel", id + ".json", ".hidden", "notes.partial", "." + id + ".varnel.not-a-uuid.partial",
        "." + id + ".varnel." + newUUID().substr(1) + "x.parts", "." + id + ".varnel." + newUUID() + ".partial.old"};
    for (const auto& name : kept) makeFile(at(name), 10);
    const std::string linked = "." + id + ".varnel." + newUUID() + ".partial";
    makeFile(outside / "victim", 10);
    makeLink(outside / "victim", at(linked));
    ScratchLock running;
    ASSERT_EQ(ScratchLock::hold(at(held), running), 0);

    auto remaining = [&] {
        std::vector<std::string> names = storeFolder.names();
        return std::set<std::string>(names.begin(), names.end());
    };
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({linked, held, othersPartial, rescanParts});
    store.removeAbandonedScratch(id);
    EXPECT_EQ(remaining(), expected);
    expected.erase(othersPartial);
    expected.erase(rescanParts);
    store.removeAbandonedScratch();
    EXPECT_EQ(remaining(), expected);
    EXPECT_EQ(namesIn(at(held)), (std::vector<std::string>{"part-0", "part-1"}));
    EXPECT_EQ(outside.names(), std::vector<std::string>{"victim"});

    running.release();
    store.removeAbandonedScratch(id);
    expected.erase(held);
    EXPECT_EQ(remaining(), expected);
}

}  // namespace
}  // namespace varnel::test
