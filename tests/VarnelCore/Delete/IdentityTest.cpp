// The item the user chose, and nothing else: whatever takes its path after
// it was chosen (its folder renamed and another moved in, a replacement
// moved over it, a link, a hard link to another file, a bind mount) is left
// alone by a move to the Trash and by a delete at once, which both report
// the change; and a racing swap of two folders never lets the other one go.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/syscall.h>

#include <atomic>
#include <functional>
#include <thread>

#include "DeleteFixture.h"
#include "VarnelCore/Delete/Deleter.h"

namespace varnel {
namespace {

using test::TempFolder;

// A folder of a few files, so that a delete of it would show.
void fill(const std::string& folder, const std::string& tag) {
    test::makeFolder(folder);
    for (int i = 0; i < 4; ++i) test::makeFile(folder + "/" + tag + std::to_string(i), 100);
}

struct Swap {
    const char* name;
    bool file;  // the chosen item is a file (else a folder)
    // Called after the identity was taken: puts another item at `chosen`.
    // `temp` is the test's folder, which holds items/ (with the chosen
    // item), decoy/ (another folder) and decoy-file (another file).
    std::function<bool(const std::string& temp, const std::string& chosen)> swap;
    // Where the item that now holds the path lives, to check it is whole.
    bool mounts = false;
};

bool move(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

const Swap swaps[] = {
    {"its folder renamed and another moved in", false,
     [](const std::string& temp, const std::string&) {
         test::makeFolder(temp + "/other");
         fill(temp + "/other/chosen", "o");
         return move(temp + "/items", temp + "/items-renamed") && move(temp + "/other", temp + "/items");
     }},
    {"a folder moved over it", false,
     [](const std::string& temp, const std::string& chosen) {
         return move(chosen, temp + "/chosen-away") && move(temp + "/decoy", chosen);
     }},
    {"a file moved over it", true,
     [](const std::string& temp, const std::string& chosen) { return move(temp + "/decoy-file", chosen); }},
    {"a link to another folder", false,
     [](const std::string& temp, const std::string& chosen) {
         if (!move(chosen, temp + "/chosen-away")) return false;
         test::makeLink(temp + "/decoy", chosen);
         return true;
     }},
    {"a hard link to another file", true,
     [](const std::string& temp, const std::string& chosen) {
         return ::link((temp + "/decoy-file").c_str(), (chosen + ".new").c_str()) == 0 && move(chosen + ".new", chosen);
     }},
    {"another folder bind-mounted on it", false,
     [](const std::string& temp, const std::string& chosen) {
         return ::mount((temp + "/decoy").c_str(), chosen.c_str(), nullptr, MS_BIND, nullptr) == 0;
     },
     true},
};

// What the other items hold, to see that none of them lost anything.
int64_t othersEntries(const std::string& temp) {
    int64_t count = 0;
    for (const char* other : {"/decoy", "/other", "/items/chosen-away", "/chosen-away"}) {
        if (test::exists(temp + other)) count += test::countEntries(temp + other) + 1;
    }
    return count + (test::exists(temp + "/decoy-file") ? 1 : 0);
}

// Runs each swap between the choice and the act, for both acts.
TEST(DeleteIdentity, AnotherItemAtTheChosenPathIsLeftAloneAndReported) {
    for (const Swap& swap : swaps) {
        for (bool trash : {false, true}) {
            SCOPED_TRACE(std::string(swap.name) + (trash ? ", to the Trash" : ", at once"));
            TempFolder temp;
            int status = test::inMountNamespace([&]() -> int {
                ::setenv("HOME", (temp / "home").c_str(), 1);
                ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
                test::makeFolder(temp / "items");
                const std::string chosen = temp / "items/chosen";
                if (swap.file) {
                    test::makeFile(chosen, 100);
                } else {
                    fill(chosen, "c");
                }
                fill(temp / "decoy", "d");
                test::makeFile(temp / "decoy-file", 100);
                const auto identity = Deleter::identify(chosen);
                DELETE_REQUIRE(identity.has_value());
                if (!swap.swap(temp.path(), chosen)) return swap.mounts ? test::skipStatus : 2;
                const int64_t before = othersEntries(temp.path());
                const auto nowThere = Deleter::identify(chosen);
                DELETE_REQUIRE(nowThere && !identity->sameItem(*nowThere));
                try {
                    if (trash) {
                        Deleter::moveToTrash(chosen, identity);
                    } else {
                        Deleter::deleteImmediately(chosen, nullptr, identity);
                    }
                    std::fprintf(stderr, "the act went ahead\n");
                    return 3;
                } catch (const DeleteFailure& failure) {
                    // A bind mount's top is refused by the parent check
                    // before its identity is looked at; either refusal will do.
                    const bool changed = failure.code == Deleter::changedCode &&
                                         failure.reason == "\u201cchosen\u201d changed after you chose it, so Varnel "
                                                           "left it alone." &&
                                         failure.stillThere;
                    DELETE_REQUIRE(changed || (swap.mounts && failure.code == Deleter::refusedCode));
                }
                // Nothing moved into a Trash, nothing removed.
                DELETE_REQUIRE(!test::exists(temp / "data/Trash/files/chosen"));
                DELETE_REQUIRE(othersEntries(temp.path()) == before);
                DELETE_REQUIRE(Deleter::identify(chosen) == nowThere);
                return 0;
            });
            if (status == test::skipStatus) {
                GTEST_SKIP() << "mounting is not permitted here, needed by: " << swap.name;
            }
            EXPECT_EQ(status, 0);
        }
    }
}

TEST(DeleteIdentity, TheChosenItemStillGoesWhenNothingChanged) {
    for (bool trash : {false, true}) {
        TempFolder temp;
        int status = test::inMountNamespace([&]() -> int {
            ::setenv("HOME", (temp / "home").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
            test::makeFolder(temp / "items");
            fill(temp / "items/chosen", "c");
            test::makeFile(temp / "items/file", 10);
            // A second name of the same file is the same item.
            DELETE_REQUIRE(::link((temp / "items/file").c_str(), (temp / "items/file2").c_str()) == 0);
            const auto folder = Deleter::identify(temp / "items/chosen");
            const auto file = Deleter::identify(temp / "items/file");
            DELETE_REQUIRE(folder && file && Deleter::identify(temp / "items/file2") == file);
            DELETE_REQUIRE(!Deleter::identify(temp / "items/missing"));
            if (trash) {
                Deleter::moveToTrash(temp / "items/chosen", folder);
                Deleter::moveToTrash(temp / "items/file2", file);
                DELETE_REQUIRE(test::exists(temp / "data/Trash/files/chosen/c3"));
            } else {
                DeleteCounter counter;
                Deleter::deleteImmediately(temp / "items/chosen", &counter, folder);
                Deleter::deleteImmediately(temp / "items/file2", &counter, file);
                DELETE_REQUIRE(counter.removed() == 6);
            }
            DELETE_REQUIRE(!test::exists(temp / "items/chosen") && !test::exists(temp / "items/file2"));
            DELETE_REQUIRE(test::exists(temp / "items/file"));
            return 0;
        });
        EXPECT_EQ(status, 0) << (trash ? "to the Trash" : "at once");
    }
}

TEST(DeleteIdentity, SameItemComparesBirthOnlyWhereBothKnowIt) {
    const ItemIdentity base{10, 20, S_IFDIR, 1'700'000'000'000'000'000};
    struct Row {
        ItemIdentity other;
        bool same;
    } rows[] = {
        {base, true},
        {{10, 20, S_IFDIR, 0}, true},                         // a file system without birth times
        {{10, 20, S_IFDIR, 1'700'000'000'000'000'001}, false},  // the inode number used again
        {{11, 20, S_IFDIR, base.birth}, false},
        {{10, 21, S_IFDIR, base.birth}, false},
        {{10, 20, S_IFREG, base.birth}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(base.sameItem(row.other), row.same);
        EXPECT_EQ(row.other.sameItem(base), row.same);
    }
}

// Two folders whose names are swapped as fast as the kernel allows while
// the chosen one is acted on: whichever moment the act meets, the other
// folder keeps every entry and never stays in the Trash.
TEST(DeleteIdentity, ARacingSwapNeverLetsTheOtherFolderGo) {
    for (bool trash : {false, true}) {
        for (int round = 0; round < 8; ++round) {
            TempFolder temp;
            int status = test::inMountNamespace([&]() -> int {
                ::setenv("HOME", (temp / "home").c_str(), 1);
                ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
                test::makeFolder(temp / "items");
                const std::string a = temp / "items/a", b = temp / "items/b";
                fill(a, "a");
                fill(b, "b");
                const auto chosen = Deleter::identify(a);
                const auto other = Deleter::identify(b);
                DELETE_REQUIRE(chosen && other);
                // The Trash's folders exist, so the move reaches its rename at once.
                if (trash) {
                    test::makeFile(temp / "items/warm", 1);
                    Deleter::moveToTrash(temp / "items/warm");
                }
                std::atomic<bool> stop{false};
                std::thread swapper([&] {
                    while (!stop.load()) {
                        ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
                    }
                });
                bool went = false;
                for (int attempt = 0; attempt < 50 && !went; ++attempt) {
                    try {
                        if (trash) {
                            Deleter::moveToTrash(a, chosen);
                        } else {
                            Deleter::deleteImmediately(a, nullptr, chosen);
                        }
                        went = true;
                    } catch (const DeleteFailure& failure) {
                        // Changed, or the chosen folder emptied while its
                        // name held the other one, which rmdir then refused.
                        if (failure.code != Deleter::changedCode && failure.code != Deleter::refusedCode &&
                            failure.code != ENOTEMPTY) {
                            std::fprintf(stderr, "unexpected failure %d %s\n", failure.code, failure.reason.c_str());
                            stop = true;
                            swapper.join();
                            return 4;
                        }
                    }
                }
                stop = true;
                swapper.join();
                // The other folder is whole, under one of the two names.
                std::string where;
                for (const std::string& name : {a, b}) {
                    if (Deleter::identify(name) && Deleter::identify(name)->sameItem(*other)) where = name;
                }
                DELETE_REQUIRE(!where.empty());
                DELETE_REQUIRE(test::countEntries(where) == 4);
                for (int i = 0; i < 4; ++i) DELETE_REQUIRE(test::exists(where + "/b" + std::to_string(i)));
                return 0;
            });
            EXPECT_EQ(status, 0) << (trash ? "to the Trash" : "at once") << ", round " << round;
        }
    }
}

TEST(DeleteIdentity, StrayTrashInfoFilesGoAndTheOthersStay) {
    TempFolder temp;
    const std::string trash = temp / "Trash";
    test::makeFolder(trash, 0700);
    test::makeFolder(trash + "/files", 0700);
    test::makeFolder(trash + "/info", 0700);
    test::makeFile(trash + "/files/kept", 1);
    for (const char* info : {"kept.trashinfo", "stray.trashinfo", "young.trashinfo", "notes.txt"}) {
        test::makeFile(trash + "/info/" + info, 10);
    }
    // Written two minutes ago, as a move cut short by a crash left them.
    const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    for (const char* info : {"kept.trashinfo", "stray.trashinfo", "notes.txt"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, (trash + "/info/" + info).c_str(), old, 0), 0);
    }
    EXPECT_EQ(Deleter::removeStrayTrashInfo(trash), 1);
    EXPECT_FALSE(test::exists(trash + "/info/stray.trashinfo"));
    for (const char* info : {"kept.trashinfo", "young.trashinfo", "notes.txt"}) {
        EXPECT_TRUE(test::exists(trash + "/info/" + info)) << info;
    }
    EXPECT_EQ(Deleter::removeStrayTrashInfo(trash, 0), 1) << "with no age limit the young one goes too";
    EXPECT_EQ(Deleter::removeStrayTrashInfo(temp / "missing"), 0);
    EXPECT_EQ(Deleter::removeStrayTrashInfo("relative/Trash"), 0);
}

}  // namespace
}  // namespace varnel
