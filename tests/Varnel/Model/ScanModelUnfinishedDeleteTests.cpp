// A delete cut short (the deleting process killed) leaves its intent in the
// scan's journal; the next open of the scan through a window's model rescans
// what it touched, says so, and closes the intent. The oracle is a fresh scan
// of the same tree.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QLocale>

#include "AppModelFixture.h"
#include "GatedStore.h"
#include "KilledDelete.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Delete/TrashInfo.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace varnel {
namespace scan_model_unfinished_delete_tests {

namespace fs = std::filesystem;

struct Fixture : test::AppModelFixture {
    SavedScanStore real{storeFolder / "scans"};

    std::string root() {
        const std::string folder = trees / "T";
        test::makeFolder(folder);
        volumes.existing.insert(folder);
        return folder;
    }

    // Opens `saved` through a window's model and checks that it shows what
    // the disk holds: every folder's total size and count as a fresh scan
    // finds them, and the message of a delete cut short that `told` opens.
    void opensAsTheDisk(const SavedScan& saved, const QString& told) {
        store->holding = false;
        auto window = model(saved.rootPath);
        window->open(saved, false);
        ASSERT_TRUE(test::settle([&] { return window->open().has_value(); }));
        test::drain();
        test::TempFolder oracleStore;
        const auto fresh =
            SavedScanStore(oracleStore.path()).prepare(saved.rootPath, FullDiskAccess::granted, home.path(), false).run();
        const ScanIndex& shown = *window->open()->index;
        for (uint32_t node = 0; node < fresh.index->count(); ++node) {
            if ((fresh.index->flags()[node] & NodeFlags::typeMask) != NodeFlags::folder) continue;
            const std::string path = node == 0 ? fresh.index->path(0) : fresh.index->path(node);
            const std::optional<uint32_t> at = node == 0 ? std::optional<uint32_t>(0) : shown.nodeAtPath(path);
            ASSERT_TRUE(at.has_value()) << path;
            EXPECT_EQ(shown.totalCount()[*at], fresh.index->totalCount()[node]) << path;
            EXPECT_EQ(shown.totalSize()[*at], fresh.index->totalSize()[node]) << path;
        }
        EXPECT_EQ(shown.totalCount()[0], fresh.index->totalCount()[0]);
        EXPECT_EQ(window->message(), std::optional<QString>(told + QStringLiteral(" Varnel rescanned what it touched.")));
        EXPECT_TRUE(real.unfinishedDeletes(*real.recordOnDisk(saved.id)).empty()) << "the delete is closed";
        window->close();
        test::drain();
    }
};

// The note of a delete recorded without what it was asked: by its first item.
QString deleteOf(const std::string& name) {
    return QStringLiteral("A delete of “%1” did not finish.").arg(QString::fromStdString(name));
}

void makeFiles(const std::string& folder, int count, size_t bytes) {
    test::makeFolder(folder);
    for (int i = 0; i < count; ++i) {
        if (bytes > 0) {
            test::makeFile(folder + "/f" + std::to_string(i), bytes);
        } else {
            const int fd = ::open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
}

TEST(ScanModelUnfinishedDelete, AnOpenRescansWhatADeleteCutShortTouched) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;  // below the root, as the intent names them
        std::function<void(const std::string& root)> cut;  // what the delete did before it stopped
        QString told;
        IndexJournal::DeleteAsked asked = {};  // none: recorded as before deletes told what they were asked
    };
    using Asked = IndexJournal::DeleteAsked;
    const auto removeSome = [](const std::string& root) {
        for (int i = 0; i < 12; ++i) fs::remove(root + "/docs/old/f" + std::to_string(i));
    };
    const std::vector<Case> cases{
        {"a folder that lost some of its files", {"/docs/old"}, removeSome, deleteOf("old")},
        // Named by what was asked: the count of items asked for, or the one item.
        {"a move of many", {"/docs/old"}, removeSome, "A move of 3,000 items to the Trash did not finish.",
         {Asked::Action::moveToTrash, 3000}},
        {"a move of one", {"/docs/old"}, removeSome, "A move of \u201Cold\u201D to the Trash did not finish.",
         {Asked::Action::moveToTrash, 1}},
        {"a delete of many", {"/docs/old"}, removeSome, "A delete of 12 items did not finish.",
         {Asked::Action::deleteImmediately, 12}},
        {"emptying the Trash", {"/docs/old"}, removeSome, "Emptying the Trash did not finish.",
         {Asked::Action::emptyTrash, 2}},
        {"files of two folders, one folder gone whole",
         {"/docs/old/f3", "/photos/raw"},
         [](const std::string& root) {
             fs::remove(root + "/docs/old/f3");
             fs::remove_all(root + "/photos/raw");
             fs::remove(root + "/photos/a.jpg");
         },
         deleteOf("f3")},
        {"a name as raw bytes, shown repaired",
         {"/docs/\xFFodd"},
         [](const std::string& root) { fs::remove_all(root + "/docs/\xFFodd"); },
         deleteOf("\xEF\xBF\xBDodd")},
    };
    // Counts grouped as in English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string root = f.root();
        test::makeFolder(root + "/docs");
        test::makeFolder(root + "/photos");
        makeFiles(root + "/docs/old", 20, 3000);
        makeFiles(root + "/docs/\xFFodd", 3, 100);
        makeFiles(root + "/photos/raw", 5, 7000);
        test::makeFile(root + "/photos/a.jpg", 9000);
        test::makeFile(root + "/b.txt", 100);
        const auto [saved, index] = f.save(root);
        std::vector<std::string> paths;
        for (const std::string& path : c.paths) paths.push_back(root + path);
        f.real.recordDeleteIntent(paths, saved, *index, c.asked);
        c.cut(root);
        f.opensAsTheDisk(saved, c.told);
    }
    QLocale::setDefault(QLocale::c());
}

// A process killed while it deleted 60,000 entries at once, after it wrote
// its intent: the next open shows what the disk holds.
TEST(ScanModelUnfinishedDelete, AKillDuringAnImmediateDeleteIsFollowedAtTheNextOpen) {
    Fixture f;
    const std::string root = f.root();
    makeFiles(root + "/big", 60000, 0);
    makeFiles(root + "/kept", 10, 2000);
    const auto [saved, index] = f.save(root);
    const std::string big = root + "/big";

    const auto noteIntent = [&f, &big, &scan = saved, &mapped = index] {
        f.real.recordDeleteIntent({big}, scan, *mapped);
    };
    ASSERT_TRUE(test::killMidDelete(noteIntent, big, 5000));

    ASSERT_EQ(f.real.unfinishedDeletes(saved), std::vector<std::string>{big});
    f.opensAsTheDisk(saved, deleteOf("big"));
}

// The Trash records that name one of `paths` and whose item is not in the
// Trash's files/ folder.
std::vector<std::string> recordsWithoutItems(const std::string& trash, const std::set<std::string>& paths) {
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(trash + "/info", error)) {
        const std::string name = entry.path().filename().string();
        const std::string item = name.substr(0, name.size() - std::string_view(".trashinfo").size());
        if (fs::exists(fs::symlink_status(trash + "/files/" + item))) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Path=", 0) != 0) continue;
            const std::optional<std::string> path = TrashInfo::decodePath(std::string_view(line).substr(5));
            if (path && paths.count(*path)) found.push_back(name);
        }
    }
    return found;
}

// A process killed while it moved files to the Trash one by one, after it
// wrote its intent: a kill between an item's Trash record and its move
// leaves the record without its item. The next open removes those records
// of the moves' items and leaves every other record in the Trash.
TEST(ScanModelUnfinishedDelete, AKillDuringAMoveToTheTrashLeavesNoRecordOfAnItemItDidNotMove) {
    test::TempFolder data;
    test::ScopedEnvironment environment;
    environment.set("HOME", data.path()).set("XDG_DATA_HOME", data / "share");
    const std::string trash = data / "share/Trash";
    Fixture f;
    const std::string root = f.root();
    makeFiles(root + "/many", 3000, 0);
    test::makeFile(root + "/trashed", 10);
    test::makeFile(root + "/other", 10);
    // An item in the Trash, and a record without its item of a path no
    // delete of this scan names: both stay.
    ASSERT_EQ(Deleter::moveToTrash(root + "/trashed"), trash + "/files/trashed");
    ASSERT_EQ(::rename(Deleter::moveToTrash(root + "/other").c_str(), (root + "/other").c_str()), 0);
    const auto [saved, index] = f.save(root);

    std::set<std::string> named;
    for (int round = 0; round < 60 && recordsWithoutItems(trash, named).empty(); ++round) {
        std::vector<std::string> paths;
        for (int i = 0; i < 3000 && paths.size() < 400; ++i) {
            const std::string path = root + "/many/f" + std::to_string(i);
            if (fs::exists(path)) paths.push_back(path);
        }
        ASSERT_FALSE(paths.empty());
        named.insert(paths.begin(), paths.end());
        void* shared =
            ::mmap(nullptr, sizeof(DeleteCounter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        auto* counter = new (shared) DeleteCounter();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the store's journal and the deleter: no threads of the
            // parent. Each item is checked as the application checks it.
            try {
                f.real.recordDeleteIntent(paths, saved, *index,
                                          {IndexJournal::DeleteAsked::Action::moveToTrash, uint32_t(paths.size())});
            } catch (...) {
                ::_exit(2);
            }
            for (const std::string& path : paths) {
                try {
                    Deleter::moveToTrash(path, Deleter::identify(path));
                } catch (...) {
                }
                counter->add(1);
            }
            for (;;) ::pause();
        }
        ASSERT_TRUE(test::settle([&] { return counter->removed() >= 1; }));
        // The kill falls at another moment of a move each round.
        // fixed wait: the moment of the kill, varied on purpose
        std::this_thread::sleep_for(std::chrono::microseconds(97 * (round % 13)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        ::munmap(shared, sizeof(DeleteCounter));
    }
    if (recordsWithoutItems(trash, named).empty()) {
        // No kill fell between a record and its move (a child slowed down by
        // a sanitizer on a busy machine): one of the moves' items is left as
        // such a kill leaves it, its record written and the item in place.
        for (const std::string& path : named) {
            if (!fs::exists(path)) continue;
            ASSERT_EQ(::rename(Deleter::moveToTrash(path).c_str(), path.c_str()), 0);
            break;
        }
    }
    ASSERT_FALSE(recordsWithoutItems(trash, named).empty());

    // Named by what was asked of the first move cut short, not by one of its items.
    f.opensAsTheDisk(saved, QStringLiteral("A move of 400 items to the Trash did not finish."));
    EXPECT_EQ(recordsWithoutItems(trash, named), std::vector<std::string>{});
    EXPECT_EQ(recordsWithoutItems(trash, {root + "/other"}), std::vector<std::string>{"other.trashinfo"});
    // Every item in the Trash keeps its record.
    for (const fs::directory_entry& entry : fs::directory_iterator(trash + "/files"))
        EXPECT_TRUE(fs::exists(trash + "/info/" + entry.path().filename().string() + ".trashinfo")) << entry.path();
    EXPECT_TRUE(fs::exists(trash + "/info/trashed.trashinfo"));
}

// Changes in the journal that cannot be read are never dropped in silence:
// the window shows the scan with the records before them and says so. A
// tail of zeros (a write a power cut stopped) keeps every record, and a
// journal that no longer binds to its index (the index restored from a
// copy: the same bytes and times, another file number) is set aside whole.
TEST(ScanModelUnfinishedDelete, ChangesThatCannotBeReadAreTold) {
    struct Case {
        const char* name;
        std::function<void(const std::string& journal, const std::string& index)> harm;
        bool firstGone, lastGone, told;
    };
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<Case> cases{
        {"a byte of the last record flipped",
         [&](const std::string& journal, const std::string&) {
             std::string bytes = bytesOf(journal);
             bytes[bytes.size() - 15] ^= 0x10;
             std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
         },
         true, false, true},
        {"64 zero bytes appended",
         [](const std::string& journal, const std::string&) {
             std::ofstream(journal, std::ios::binary | std::ios::app) << std::string(64, '\0');
         },
         true, true, false},
        {"the index restored from a copy",
         [](const std::string&, const std::string& index) {
             ASSERT_EQ(std::system(("cp -a '" + index + "' '" + index + ".copy' && mv '" + index + ".copy' '" +
                                    index + "'")
                                       .c_str()),
                       0);
         },
         false, false, true},
    };
    // Counts grouped as in English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string root = f.root();
        makeFiles(root + "/first", 3, 1000);
        makeFiles(root + "/last", 4, 1000);
        const auto [saved, index] = f.save(root);
        const uint32_t first = *index->nodeAtPath(root + "/first"), last = *index->nodeAtPath(root + "/last");
        f.real.record({IndexEdit::remove(first)}, saved, *index);
        f.real.record({IndexEdit::remove(last)}, saved, *index);
        const std::string indexFile = f.real.indexURL(saved.id);
        c.harm(IndexJournal::url(indexFile), indexFile);

        f.store->holding = false;
        auto window = f.model(root);
        window->open(saved, false);
        ASSERT_TRUE(test::settle([&] { return window->open().has_value(); }));
        test::drain();
        EXPECT_EQ(!window->open()->index->isPresent(first), c.firstGone);
        EXPECT_EQ(!window->open()->index->isPresent(last), c.lastGone);
        EXPECT_EQ(window->message(), c.told ? std::optional<QString>(ScanModel::changesLostMessage) : std::nullopt);
        EXPECT_EQ(f.real.journalWasSetAside(saved), c.told);
        window->close();
        test::drain();
    }
}

}  // namespace scan_model_unfinished_delete_tests
}  // namespace varnel
