// Moving to the Trash and putting back. Each case runs in a forked child
// with its own HOME and XDG_DATA_HOME, so no real Trash is ever touched.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "DeleteFixture.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Delete/TrashInfo.h"
#include "support/Command.h"

namespace varnel {
namespace {

using test::TempFolder;

constexpr const char* noTrash = "There is no Trash on its volume that is safe to use.";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `body` in a forked child whose data home is `temp`/data.
int withDataHome(const TempFolder& temp, const std::function<int()>& body, bool mountNamespace = false) {
    auto run = [&]() -> int {
        ::setenv("HOME", (temp / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        return body();
    };
    if (mountNamespace) return test::inMountNamespace(run);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int status = 1;
        try {
            status = run();
        } catch (const DeleteFailure& failure) {
            std::fprintf(stderr, "DeleteFailure %s: %d %s\n", failure.path.c_str(), failure.code,
                         failure.reason.c_str());
            status = 101;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The Path= value of a .trashinfo, checked for the record's exact shape.
std::optional<std::string> recordedPath(const std::string& infoFile) {
    std::string text = readText(infoFile);
    std::istringstream lines(text);
    std::string header, path, date, extra;
    if (!std::getline(lines, header) || header != "[Trash Info]") return std::nullopt;
    if (!std::getline(lines, path) || path.compare(0, 5, "Path=") != 0) return std::nullopt;
    if (!std::getline(lines, date) || date.compare(0, 13, "DeletionDate=") != 0 || date.size() != 32) {
        return std::nullopt;
    }
    if (std::getline(lines, extra)) return std::nullopt;
    return path.substr(5);
}

TEST(Trash, HomeTrashRecordsAndPutsBack) {
    TempFolder temp;
    test::makeFolder(temp / "home");
    int status = withDataHome(temp, [&]() -> int {
        const std::string trash = temp / "data/Trash";
        // A name with a newline, blanks, "%", "=", a non-UTF-8 byte and non-ASCII letters.
        const std::string odd = "a b%c\nPath=etc:passwd\n=x \xff r\xc3\xa9sum\xc3\xa9.txt";
        test::makeFolder(temp / "items");
        test::makeFile(temp / "items/" + odd, 10);
        // The Trash a move would use is named before it exists.
        DELETE_REQUIRE(Deleter::trashFolder(temp / "items") == trash && !test::exists(trash));
        DELETE_REQUIRE(!Deleter::trashFolder(temp / "missing") && !Deleter::trashFolder("items"));
        const std::string moved = Deleter::moveToTrash(temp / "items/" + odd);
        DELETE_REQUIRE(moved == trash + "/files/" + odd);
        DELETE_REQUIRE(test::exists(moved) && !test::exists(temp / "items/" + odd));
        DELETE_REQUIRE((test::modeOf(trash) & 0777) == 0700 && (test::modeOf(trash + "/files") & 0777) == 0700 &&
                       (test::modeOf(trash + "/info") & 0777) == 0700);
        const std::string info = trash + "/info/" + odd + ".trashinfo";
        DELETE_REQUIRE((test::modeOf(info) & 0777) == 0600);
        auto path = recordedPath(info);
        DELETE_REQUIRE(path.has_value());
        for (unsigned char c : *path) DELETE_REQUIRE(c > ' ' && c < 0x80 && c != '=');
        DELETE_REQUIRE(TrashInfo::decodePath(*path) == temp / "items/" + odd);
        // Python's URL decoder agrees.
        auto python = test::firstLine("python3 -c 'import sys,urllib.parse; sys.stdout.write("
                                      "urllib.parse.unquote_to_bytes(sys.argv[1]).hex())' '" + *path + "'");
        std::string hex;
        for (unsigned char c : temp / "items/" + odd) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        DELETE_REQUIRE(python == hex);

        // Put back: the item returns and its record goes.
        Deleter::putBack(moved, temp / "items/" + odd);
        DELETE_REQUIRE(test::exists(temp / "items/" + odd) && !test::exists(moved) && !test::exists(info));
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(Trash, NameCollisions) {
    TempFolder temp;
    int status = withDataHome(temp, [&]() -> int {
        const std::string files = temp / "data/Trash/files/";
        test::makeFolder(temp / "a");
        test::makeFolder(temp / "b");
        test::makeFolder(temp / "c");
        test::makeFile(temp / "a/notes.txt", 1);
        test::makeFile(temp / "b/notes.txt", 2);
        test::makeFolder(temp / "c/notes.txt");
        DELETE_REQUIRE(Deleter::moveToTrash(temp / "a/notes.txt") == files + "notes.txt");
        DELETE_REQUIRE(Deleter::moveToTrash(temp / "b/notes.txt") == files + "notes 2.txt");
        // An item in files/ without its record also holds its name.
        test::makeFile(files + "notes 3.txt");
        DELETE_REQUIRE(Deleter::moveToTrash(temp / "c/notes.txt") == files + "notes 4.txt");
        DELETE_REQUIRE(!test::exists(temp / "data/Trash/info/notes 3.txt.trashinfo"));
        DELETE_REQUIRE(test::exists(temp / "data/Trash/info/notes 4.txt.trashinfo"));
        DELETE_REQUIRE(test::readBytes(files + "notes 2.txt").size() == 2);

        // Put back onto a taken name: both stay.
        test::makeLink("dangling", temp / "b/notes.txt");
        try {
            Deleter::putBack(files + "notes 2.txt", temp / "b/notes.txt");
            return 1;
        } catch (const DeleteFailure& failure) {
            DELETE_REQUIRE(failure ==
                           (DeleteFailure{temp / "b/notes.txt", EEXIST, "Another item now has its name.", true}));
        }
        DELETE_REQUIRE(test::exists(files + "notes 2.txt") && test::exists(temp / "b/notes.txt"));
        DELETE_REQUIRE(test::exists(temp / "data/Trash/info/notes 2.txt.trashinfo"));
        // Only items of a Trash's files folder are put back.
        try {
            Deleter::putBack(temp / "a/other", temp / "a/put");
            return 1;
        } catch (const DeleteFailure& failure) {
            DELETE_REQUIRE(failure.code == Deleter::refusedCode && failure.reason == "It is not in the Trash.");
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A second volume: its own top-directory Trash, never the home one, and
// the .Trash folders that must not be used.
TEST(Trash, TopDirectoryTrashes) {
    TempFolder temp;
    int status = withDataHome(
        temp,
        [&]() -> int {
            const std::string disk = temp / "disk";
            test::makeFolder(disk);
            test::makeFolder(temp / "elsewhere");
            if (!test::mountTmpfs(disk)) return test::skipStatus;
            test::makeFolder(disk + "/dir");
            for (const char* name : {"one", "two", "three", "four", "five"}) test::makeFile(disk + "/dir/" + name);
            DELETE_REQUIRE(Deleter::trashFolder(disk + "/dir") == disk + "/.Trash-0");
            DELETE_REQUIRE(Deleter::trashFolder(disk) == disk + "/.Trash-0");

            // No .Trash: .Trash-0, created 0700, with a path relative to the top.
            DELETE_REQUIRE(Deleter::moveToTrash(disk + "/dir/one") == disk + "/.Trash-0/files/one");
            DELETE_REQUIRE((test::modeOf(disk + "/.Trash-0") & 0777) == 0700);
            DELETE_REQUIRE(recordedPath(disk + "/.Trash-0/info/one.trashinfo") == "dir/one");
            DELETE_REQUIRE(!test::exists(temp / "data/Trash/files/one"));

            // A .Trash that is a link, or not sticky, is passed over.
            test::makeLink(temp / "elsewhere", disk + "/.Trash");
            DELETE_REQUIRE(Deleter::moveToTrash(disk + "/dir/two") == disk + "/.Trash-0/files/two");
            DELETE_REQUIRE(test::countEntries(temp / "elsewhere") == 0);
            DELETE_REQUIRE(::unlink((disk + "/.Trash").c_str()) == 0);
            test::makeFolder(disk + "/.Trash", 0777);
            DELETE_REQUIRE(Deleter::moveToTrash(disk + "/dir/three") == disk + "/.Trash-0/files/three");
            DELETE_REQUIRE(test::countEntries(disk + "/.Trash") == 0);
            // A real sticky .Trash is used, through a folder of the user's own.
            DELETE_REQUIRE(::chmod((disk + "/.Trash").c_str(), 01777) == 0);
            DELETE_REQUIRE(Deleter::trashFolder(disk + "/dir/four") == disk + "/.Trash/0");
            DELETE_REQUIRE(Deleter::moveToTrash(disk + "/dir/four") == disk + "/.Trash/0/files/four");
            DELETE_REQUIRE(recordedPath(disk + "/.Trash/0/info/four.trashinfo") == "dir/four");
            Deleter::putBack(disk + "/.Trash/0/files/four", disk + "/dir/four");
            DELETE_REQUIRE(test::exists(disk + "/dir/four") && !test::exists(disk + "/.Trash/0/info/four.trashinfo"));

            // Trash folders of another owner, or open to others, are refused.
            DELETE_REQUIRE(::chown((disk + "/.Trash/0").c_str(), 1234, 1234) == 0);
            DELETE_REQUIRE(::chown((disk + "/.Trash-0").c_str(), 1234, 1234) == 0);
            try {
                Deleter::moveToTrash(disk + "/dir/five");
                return 1;
            } catch (const DeleteFailure& failure) {
                DELETE_REQUIRE(failure == (DeleteFailure{disk + "/dir/five", Deleter::refusedCode, noTrash, true}));
            }
            DELETE_REQUIRE(::chown((disk + "/.Trash-0").c_str(), 0, 0) == 0);
            DELETE_REQUIRE(::chmod((disk + "/.Trash-0").c_str(), 0777) == 0);
            try {
                Deleter::moveToTrash(disk + "/dir/five");
                return 1;
            } catch (const DeleteFailure& failure) {
                DELETE_REQUIRE(failure.reason == noTrash);
            }
            // A .Trash-0 that is a link is refused too.
            DELETE_REQUIRE(::rename((disk + "/.Trash-0").c_str(), (disk + "/old").c_str()) == 0);
            test::makeLink(disk + "/old", disk + "/.Trash-0");
            DELETE_REQUIRE(::chmod((disk + "/old").c_str(), 0700) == 0);
            try {
                Deleter::moveToTrash(disk + "/dir/five");
                return 1;
            } catch (const DeleteFailure& failure) {
                DELETE_REQUIRE(failure.reason == noTrash);
            }
            DELETE_REQUIRE(test::exists(disk + "/dir/five"));
            return 0;
        },
        true);
    if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// Nothing in a Trash goes to the Trash again: not the items and records of
// the home Trash (reached by its own path or through a bind mount), nor those of a
// volume's .Trash-<uid> or .Trash/<uid>, nor a Trash folder itself. Such a
// move fails as inTrashCode and changes nothing: no "name 2" appears and the
// item keeps its record. A folder that is only named like a Trash is none.
TEST(Trash, NothingInATrashGoesToTheTrashAgain) {
    TempFolder temp;
    test::makeFolder(temp / "home");
    int status = withDataHome(
        temp,
        [&]() -> int {
            const std::string trash = temp / "data/Trash";
            test::makeFolder(temp / "items");
            test::makeFile(temp / "items/old-report.pdf", 10);
            DELETE_REQUIRE(Deleter::moveToTrash(temp / "items/old-report.pdf") == trash + "/files/old-report.pdf");
            const std::string disk = temp / "disk";
            test::makeFolder(disk);
            test::makeFolder(temp / "bound");
            if (!test::mountTmpfs(disk) ||
                ::mount((temp / "data").c_str(), (temp / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
                return test::skipStatus;
            for (const char* folder : {"/.Trash-1234", "/.Trash-1234/files", "/.Trash-1234/files/kept", "/.Trash",
                                       "/.Trash/0", "/.Trash/0/files", "/deep", "/deep/.Trash-0", "/deep/.Trash-0/files"})
                test::makeFolder(disk + folder);
            test::makeFile(disk + "/.Trash-1234/files/kept/a", 3);
            test::makeFile(disk + "/.Trash/0/files/b", 3);
            test::makeFile(disk + "/deep/.Trash-0/files/c", 3);
            test::makeFile(disk + "/d", 3);
            DELETE_REQUIRE(Deleter::moveToTrash(disk + "/d") == disk + "/.Trash-0/files/d");

            struct Case {
                std::string path;
                std::optional<std::string> trash;
            };
            const std::vector<Case> cases{
                {trash + "/files/old-report.pdf", trash},
                {trash + "/info/old-report.pdf.trashinfo", trash},
                {trash + "/files", trash},
                {trash, trash},
                {temp / "bound/Trash/files/old-report.pdf", temp / "bound/Trash"},
                {disk + "/.Trash-0/files/d", disk + "/.Trash-0"},
                {disk + "/.Trash-1234/files/kept/a", disk + "/.Trash-1234"},
                {disk + "/.Trash/0/files/b", disk + "/.Trash/0"},
                {disk + "/.Trash-0", disk + "/.Trash-0"},
                {disk + "/deep/.Trash-0/files/c", std::nullopt},
                {temp / "items", std::nullopt},
                {temp / "data", std::nullopt},
            };
            for (const Case& c : cases) {
                if (Deleter::trashHolding(c.path) != c.trash) {
                    std::fprintf(stderr, "trashHolding(%s) is wrong\n", c.path.c_str());
                    return 1;
                }
                if (!c.trash) continue;
                const int64_t files = test::countEntries(*c.trash + "/files");
                try {
                    Deleter::moveToTrash(c.path);
                    std::fprintf(stderr, "%s went to the Trash\n", c.path.c_str());
                    return 1;
                } catch (const DeleteFailure& failure) {
                    DELETE_REQUIRE(failure == (DeleteFailure{c.path, Deleter::inTrashCode, "It is already in the Trash.",
                                                             true}));
                }
                DELETE_REQUIRE(test::exists(c.path) && test::countEntries(*c.trash + "/files") == files);
            }
            DELETE_REQUIRE(!test::exists(trash + "/files/old-report 2.pdf"));
            DELETE_REQUIRE(recordedPath(trash + "/info/old-report.pdf.trashinfo") ==
                           TrashInfo::encodePath(temp / "items/old-report.pdf"));
            DELETE_REQUIRE(test::countEntries(trash + "/info") == 1);
            // What only has a Trash's name goes like anything else.
            DELETE_REQUIRE(Deleter::moveToTrash(disk + "/deep/.Trash-0/files/c") == disk + "/.Trash-0/files/c");
            return 0;
        },
        true);
    if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// A move killed after it wrote an item's record and before it moved the
// item leaves the record without its item (made here by moving the item
// back). Only those records of the given items go: in the home trash and in
// a top-directory trash, also under a numbered name, also for an item whose
// folder went too; records of items in the Trash and of other paths stay.
TEST(Trash, TheRecordsAMoveLeftWithoutItsItemsGoAndTheOthersStay) {
    struct Place {
        const char* name;
        bool ownVolume;
    };
    for (const Place place : {Place{"the home trash", false}, Place{"a top-directory trash", true}}) {
        SCOPED_TRACE(place.name);
        TempFolder temp;
        test::makeFolder(temp / "home");
        int status = withDataHome(
            temp,
            [&]() -> int {
                std::string items = temp / "items";
                test::makeFolder(items);
                if (place.ownVolume) {
                    if (!test::mountTmpfs(items)) return test::skipStatus;
                    test::makeFolder(items + "/dir");
                    items += "/dir";
                }
                test::makeFolder(items + "/in");
                test::makeFolder(items + "/gone");
                for (const char* name : {"cut", "moved", "other", "in/cut", "gone/x"})
                    test::makeFile(items + "/" + name, 10);
                const auto cutShort = [](const std::string& path) {
                    const std::string moved = Deleter::moveToTrash(path);
                    return ::rename(moved.c_str(), path.c_str()) == 0;
                };
                const std::string trash = *Deleter::trashFolder(items);
                DELETE_REQUIRE(cutShort(items + "/other"));
                DELETE_REQUIRE(Deleter::moveToTrash(items + "/in/cut") == trash + "/files/cut");
                DELETE_REQUIRE(Deleter::moveToTrash(items + "/moved") == trash + "/files/moved");
                // Under a numbered name: an item of its name is in the Trash.
                DELETE_REQUIRE(cutShort(items + "/cut"));
                DELETE_REQUIRE(test::exists(trash + "/info/cut 2.trashinfo"));
                // The item's folder is gone too: its Trash is found from the
                // folder above.
                DELETE_REQUIRE(cutShort(items + "/gone/x"));
                const std::string away = items.substr(0, items.rfind('/')) + "/gone-away";
                DELETE_REQUIRE(::rename((items + "/gone").c_str(), away.c_str()) == 0);
                DELETE_REQUIRE(test::countEntries(trash + "/info") == 5);

                DELETE_REQUIRE(Deleter::removeTrashInfoLeftBy({items + "/cut", items + "/moved", items + "/gone/x",
                                                               items + "/never-there", "relative/cut"}) == 2);
                DELETE_REQUIRE(!test::exists(trash + "/info/cut 2.trashinfo") &&
                               !test::exists(trash + "/info/x.trashinfo"));
                for (const char* kept : {"other", "moved", "cut"})
                    DELETE_REQUIRE(test::exists(trash + "/info/" + std::string(kept) + ".trashinfo"));
                DELETE_REQUIRE(Deleter::removeTrashInfoLeftBy({items + "/cut"}) == 0);
                return 0;
            },
            place.ownVolume);
        if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0);
    }
}

// A move killed after it made its record (empty, with O_EXCL) and before
// it wrote it leaves an empty record with no Path line to match. Those of
// the interrupted move's item go, under any number; an empty record of
// another name (another program's), an empty one still young enough to be
// being written, and one whose item is in the Trash stay, as does a
// written record of another path.
TEST(Trash, EmptyRecordsAMoveReservedAndNeverWroteGo) {
    TempFolder temp;
    test::makeFolder(temp / "home");
    const int status = withDataHome(temp, [&]() -> int {
        const std::string items = temp / "items";
        test::makeFolder(items);
        for (const char* name : {"report.pdf", "kept.txt"}) test::makeFile(items + "/" + name, 10);
        const std::string trash = *Deleter::trashFolder(items);
        DELETE_REQUIRE(Deleter::moveToTrash(items + "/kept.txt") == trash + "/files/kept.txt");
        const std::string info = trash + "/info/";
        const auto emptyRecord = [&](const std::string& item, std::time_t age) {
            const std::string path = info + item + ".trashinfo";
            test::makeFile(path, 0);
            const struct timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
            return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
        };
        constexpr std::time_t anHour = 3600;
        DELETE_REQUIRE(emptyRecord("report.pdf", anHour));
        DELETE_REQUIRE(emptyRecord("report 2.pdf", anHour));
        DELETE_REQUIRE(emptyRecord("holiday.jpg", anHour));      // another program's
        DELETE_REQUIRE(emptyRecord("report 3.pdf", -anHour));    // written now (its time ahead of the clock)
        DELETE_REQUIRE(emptyRecord("report 4.pdf", anHour));     // its item is in the Trash
        test::makeFile(trash + "/files/report 4.pdf", 10);
        DELETE_REQUIRE(emptyRecord("report 02.pdf", anHour));    // no name a move makes
        DELETE_REQUIRE(emptyRecord("report.pdf 2", anHour));
        std::ofstream(info + "elsewhere.txt.trashinfo")
            << "[Trash Info]\nPath=/elsewhere/elsewhere.txt\nDeletionDate=2026-01-01T00:00:00\n";
        DELETE_REQUIRE(test::countEntries(trash + "/info") == 9);

        DELETE_REQUIRE(Deleter::removeTrashInfoLeftBy({items + "/report.pdf"}) == 2);
        DELETE_REQUIRE(!test::exists(info + "report.pdf.trashinfo"));
        DELETE_REQUIRE(!test::exists(info + "report 2.pdf.trashinfo"));
        for (const char* kept : {"kept.txt", "holiday.jpg", "report 3.pdf", "report 4.pdf", "report 02.pdf",
                                 "report.pdf 2", "elsewhere.txt"})
            DELETE_REQUIRE(test::exists(info + kept + ".trashinfo"));
        DELETE_REQUIRE(test::exists(items + "/report.pdf") && test::exists(trash + "/files/kept.txt"));
        DELETE_REQUIRE(Deleter::removeTrashInfoLeftBy({items + "/report.pdf"}) == 0);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A files folder on another volume than its Trash: the move fails as a
// cross-device link and nothing is copied or left behind.
TEST(Trash, NeverCopiesAcrossVolumes) {
    TempFolder temp;
    int status = withDataHome(
        temp,
        [&]() -> int {
            test::makeFolder(temp / "data");
            test::makeFolder(temp / "data/Trash", 0700);
            test::makeFolder(temp / "data/Trash/files", 0700);
            if (!test::mountTmpfs(temp / "data/Trash/files", "size=8m,mode=0700")) return test::skipStatus;
            test::makeFolder(temp / "items");
            test::makeFile(temp / "items/file", 100);
            try {
                Deleter::moveToTrash(temp / "items/file");
                return 1;
            } catch (const DeleteFailure& failure) {
                DELETE_REQUIRE(failure == (DeleteFailure{temp / "items/file", EXDEV, std::strerror(EXDEV), true}));
            }
            DELETE_REQUIRE(test::exists(temp / "items/file"));
            DELETE_REQUIRE(test::countEntries(temp / "data/Trash/files") == 0);
            DELETE_REQUIRE(test::countEntries(temp / "data/Trash/info") == 0);
            return 0;
        },
        true);
    if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

TEST(TrashInfo, EncodesEveryByteBackUnchanged) {
    EXPECT_EQ(TrashInfo::encodePath("/home/user/a b/%/\n/x=y"), "/home/user/a%20b/%25/%0A/x%3Dy");
    EXPECT_EQ(TrashInfo::encodePath("r\xc3\xa9sum\xc3\xa9-_.~"), "r%C3%A9sum%C3%A9-_.~");
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte) everyByte += char(byte);
    std::string encoded = TrashInfo::encodePath(everyByte);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(TrashInfo::decodePath(encoded), everyByte);
    for (const char* damaged : {"%", "%4", "%G0", "a%0"}) EXPECT_EQ(TrashInfo::decodePath(damaged), std::nullopt);
}

TEST(TrashInfo, CandidateNames) {
    struct Case {
        const char* name;
        int number;
        const char* expected;
    };
    for (Case c : {Case{"notes.txt", 1, "notes.txt"}, Case{"notes.txt", 2, "notes 2.txt"},
                   Case{"Photos", 3, "Photos 3"}, Case{".bashrc", 2, ".bashrc 2"},
                   Case{"archive.tar.gz", 2, "archive.tar 2.gz"}, Case{"a.b c", 2, "a.b c 2"},
                   Case{"dots.", 2, "dots. 2"}}) {
        EXPECT_EQ(TrashInfo::candidateName(c.name, c.number, 245), c.expected) << c.name;
    }
    // Long names are cut before the number and extension, never inside a UTF-8 sequence.
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += "\xc3\xa9";
    for (int number : {1, 2, 99999}) {
        std::string candidate = TrashInfo::candidateName(longName + ".txt", number, 245);
        EXPECT_LE(candidate.size(), 245u);
        EXPECT_EQ(candidate.substr(candidate.size() - 4), ".txt");
        size_t stemEnd = candidate.find(number > 1 ? ' ' : '.');
        EXPECT_EQ(stemEnd % 2, 0u) << candidate;
    }
}

TEST(Trash, LongNamesFitTheirRecord) {
    TempFolder temp;
    int status = withDataHome(temp, [&]() -> int {
        std::string name(250, 'n');
        test::makeFolder(temp / "items");
        test::makeFile(temp / "items/" + name);
        const std::string moved = Deleter::moveToTrash(temp / "items/" + name);
        const std::string chosen = moved.substr(moved.rfind('/') + 1);
        DELETE_REQUIRE(chosen.size() + 10 <= 255);
        DELETE_REQUIRE(recordedPath(temp / "data/Trash/info/" + chosen + ".trashinfo") == temp / "items/" + name);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace varnel
