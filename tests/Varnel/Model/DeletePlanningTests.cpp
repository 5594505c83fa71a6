// Delete plans and the worker that carries them out, on real scans of small
// trees in temporary folders: which nodes a request plans and in what
// order, who needs an administrator, the Trash's entries; Trash moves inside
// and outside the scan, deletes with progress, vanished items, the helper's
// batch (a fake helper client), put back in reverse, and what other windows
// are told. Each test has a home and data home of its own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>

#include <QCoreApplication>

#include "Varnel/Model/DeletePlanner.h"
#include "Varnel/Model/DeleteWorker.h"
#include "VarnelCore/Find/InstalledApp.h"
#include "VarnelCore/Map/MapTree.h"
#include "VarnelCore/Platform/ScanTime.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/Command.h"
#include "support/Immutable.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace varnel {
namespace delete_planning_tests {

using test::makeFile;
using test::makeFolder;

// A home with its data home (and so its Trash) inside, and a store.
struct Home {
    test::TempFolder folder;
    test::ScopedEnvironment environment;
    std::string home = folder / "home";
    std::string trash = home + "/.local/share/Trash";
    Home() {
        makeFolder(home);
        makeFolder(folder / "store");
        environment.set("HOME", home).set("XDG_DATA_HOME", home + "/.local/share");
    }
    PreparedScan::Result scan(const std::string& root) {
        return SavedScanStore(folder / "store").prepare(root, FullDiskAccess::granted, home, false).run();
    }
    // The Trash with its folders, as a move to it would make them.
    void makeTrash() {
        makeFolder(home + "/.local", 0700);
        makeFolder(home + "/.local/share", 0700);
        makeFolder(trash, 0700);
        makeFolder(trash + "/files", 0700);
        makeFolder(trash + "/info", 0700);
    }
};

uint32_t at(const ScanIndex& index, const std::string& path) {
    auto node = index.nodeAtPath(path);
    return node ? *node : ScanIndex::none;
}

// The edits but the new dates of the folders whose entries changed.
std::vector<IndexEdit> withoutDates(std::vector<IndexEdit> edits) {
    std::erase_if(edits, [](const IndexEdit& edit) { return edit.operation == IndexEdit::Operation::modified; });
    return edits;
}

// The folders given a new date, each date checked against the disk's now.
std::set<uint32_t> datedFolders(const std::vector<IndexEdit>& edits, const ScanIndex& index) {
    std::set<uint32_t> folders;
    for (const IndexEdit& edit : edits) {
        if (edit.operation != IndexEdit::Operation::modified) continue;
        struct stat info {};
        EXPECT_EQ(::lstat(index.path(edit.node).c_str(), &info), 0);
        EXPECT_EQ(edit.time, scanTime(info.st_mtime)) << index.path(edit.node);
        folders.insert(edit.node);
    }
    return folders;
}

std::vector<std::string> names(const DeletePlan& plan) {
    std::vector<std::string> out;
    for (const DeleteItem& item : plan.items) out.push_back(item.name);
    return out;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(DeletePlanning, ANodePlanKeepsOutermostPresentNodesLargestFirst) {
    Home h;
    const std::string root = h.folder / "tree";
    makeFolder(root);
    makeFolder(root + "/docs");
    makeFile(root + "/docs/a.txt", 5000);
    makeFile(root + "/big.bin", 90000);
    makeFile(root + "/small.txt", 100);
    auto [saved, index] = h.scan(root);
    const uint32_t docs = at(*index, root + "/docs"), a = at(*index, root + "/docs/a.txt");
    const uint32_t big = at(*index, root + "/big.bin"), small = at(*index, root + "/small.txt");

    struct Case {
        const char* name;
        std::vector<uint32_t> nodes;
        std::vector<std::string> planned;
    };
    const std::vector<Case> cases{
        {"the root and map-only tiles", {0, MapNode::macOS, MapNode::unaccounted, MapNode::notScannedYet, ScanIndex::none}, {}},
        {"beyond the index", {uint32_t(index->count()), uint32_t(index->count() + 7)}, {}},
        {"a folder and what is in it, twice", {a, docs, a, docs}, {"docs"}},
        {"largest first whatever the order asked", {small, docs, big}, {"big.bin", "docs", "small.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeletePlan plan = DeletePlanner::plan(DeleteAction::deleteImmediately, c.nodes, *index, h.home, 0);
        EXPECT_EQ(names(plan), c.planned);
        EXPECT_EQ(plan.generation, index->identity());
    }
    // A removed node is no longer planned.
    index->apply({IndexEdit::remove(docs)});
    EXPECT_EQ(names(DeletePlanner::plan(DeleteAction::moveToTrash, {a, big}, *index, h.home, 0)),
              std::vector<std::string>{"big.bin"});

    // Rows: the folder shown from the home, sizes and entries from the index.
    const DeleteItem row = DeletePlanner::item(big, *index, h.home, 0);
    EXPECT_EQ(row.id, root + "/big.bin");
    EXPECT_EQ(row.folder, root);
    EXPECT_EQ(row.bytes, index->totalSize()[big]);
    EXPECT_EQ(row.entries, 1);
    EXPECT_EQ(DeletePlanner::item(big, *index, root, 0).folder, "~");
    EXPECT_EQ(DeletePlanner::abbreviated(root + "/docs", h.folder.path()), "~/tree/docs");
    EXPECT_EQ(DeletePlanner::abbreviated(h.folder / "treeish", h.folder / "tree"), h.folder / "treeish");
}

// A Flatpak app of the home, or anything in it, is refused with the reason
// (the software manager removes it); what lies beside it is planned.
TEST(DeletePlanning, AFlatpakAppIsRefused) {
    Home h;
    const std::string apps = h.home + "/.local/share/flatpak/app";
    for (const std::string& folder : {h.home + "/.local", h.home + "/.local/share", h.home + "/.local/share/flatpak",
                                      apps, apps + "/org.gimp.GIMP", apps + "/org.gimp.GIMP/files"})
        makeFolder(folder);
    makeFile(apps + "/org.gimp.GIMP/files/gimp", 9000);
    makeFile(h.home + "/notes.txt", 100);
    auto [saved, index] = h.scan(h.home);
    const uint32_t gimp = at(*index, apps + "/org.gimp.GIMP"), inside = at(*index, apps + "/org.gimp.GIMP/files/gimp");
    const uint32_t notes = at(*index, h.home + "/notes.txt");
    for (DeleteAction action : {DeleteAction::moveToTrash, DeleteAction::deleteImmediately}) {
        const DeletePlan plan = DeletePlanner::plan(action, {gimp, notes}, *index, h.home, ::getuid());
        ASSERT_EQ(names(plan), (std::vector<std::string>{"org.gimp.GIMP", "notes.txt"}));
        EXPECT_EQ(plan.items[0].refusal, std::string(flatpakDeleteReason));
        EXPECT_FALSE(plan.items[1].refusal);
        ASSERT_EQ(plan.actionable().size(), 1u);
        EXPECT_EQ(plan.actionable()[0].name, "notes.txt");
    }
    EXPECT_EQ(DeletePlanner::plan(DeleteAction::moveToTrash, {inside}, *index, h.home, ::getuid()).items[0].refusal,
              std::string(flatpakDeleteReason));
}

// An AppImage's launchers in the person's applications folder go with it,
// recorded with their identity, never as rows: not a launcher of another
// program, not one in another folder, not one the request names itself,
// and nothing for a file that is no AppImage.
TEST(DeletePlanning, AnAppImageTakesItsOwnLaunchersAlong) {
    Home h;
    const std::string launchers = h.home + "/.local/share/applications", elsewhere = h.home + "/.local/share/other";
    for (const std::string& folder : {h.home + "/.local", h.home + "/.local/share", launchers, elsewhere,
                                      h.home + "/Applications"})
        makeFolder(folder);
    const std::string game = h.home + "/Applications/OldGame.AppImage", tool = h.home + "/Applications/tool.bin";
    makeFile(game, 9000);
    makeFile(tool, 9000);
    const auto entry = [](const std::string& program) {
        const std::string text = "[Desktop Entry]\nType=Application\nName=X\nExec=" + program + " %U\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    test::writeBytes(launchers + "/oldgame.desktop", entry(game));
    test::writeBytes(launchers + "/oldgame-safe.desktop", entry("env X=1 " + game));
    test::writeBytes(launchers + "/editor.desktop", entry("/usr/bin/editor"));
    test::writeBytes(launchers + "/tool.desktop", entry(tool));
    test::writeBytes(elsewhere + "/oldgame.desktop", entry(game));
    auto [saved, index] = h.scan(h.home);
    const uint32_t gameNode = at(*index, game), toolNode = at(*index, tool);
    const uint32_t launcherNode = at(*index, launchers + "/oldgame.desktop");

    for (DeleteAction action : {DeleteAction::moveToTrash, DeleteAction::deleteImmediately}) {
        const DeletePlan plan = DeletePlanner::plan(action, {gameNode, toolNode}, *index, h.home, ::getuid());
        ASSERT_EQ(plan.items.size(), 2u);
        const DeleteItem& app = plan.items[0].name == "OldGame.AppImage" ? plan.items[0] : plan.items[1];
        const DeleteItem& other = &app == &plan.items[0] ? plan.items[1] : plan.items[0];
        ASSERT_EQ(app.companions.size(), 2u);
        EXPECT_EQ(app.companions[0].id, launchers + "/oldgame-safe.desktop");
        EXPECT_EQ(app.companions[1].id, launchers + "/oldgame.desktop");
        EXPECT_EQ(app.companions[1].node, std::optional<uint32_t>(launcherNode));
        ASSERT_TRUE(app.companions[1].identity);
        EXPECT_TRUE(app.companions[1].identity->sameItem(*Deleter::identify(launchers + "/oldgame.desktop")));
        EXPECT_TRUE(other.companions.empty());
        EXPECT_EQ(plan.total, index->totalSize()[gameNode] + index->totalSize()[toolNode]);
    }
    // A launcher asked for is a row of its own, not a companion as well.
    const DeletePlan both =
        DeletePlanner::plan(DeleteAction::moveToTrash, {gameNode, launcherNode}, *index, h.home, ::getuid());
    ASSERT_EQ(both.items.size(), 2u);
    for (const DeleteItem& item : both.items) {
        for (const DeleteCompanion& companion : item.companions) EXPECT_NE(companion.id, launchers + "/oldgame.desktop");
    }
}

// Seen by uid 65534, every folder here belongs to someone else: a folder
// holding one needs an administrator, a file alone does not.
TEST(DeletePlanning, FoldersOfAnotherOwnerNeedAnAdministrator) {
    Home h;
    const std::string root = h.folder / "tree";
    makeFolder(root);
    makeFolder(root + "/shared");
    makeFolder(root + "/shared/inner");
    makeFile(root + "/shared/inner/data", 40000);
    makeFile(root + "/note.txt", 3000);
    auto [saved, index] = h.scan(root);
    const uint32_t shared = at(*index, root + "/shared"), note = at(*index, root + "/note.txt");
    constexpr uid_t nobody = 65534;

    const DeletePlan trash = DeletePlanner::plan(DeleteAction::moveToTrash, {shared, note}, *index, h.home, nobody);
    ASSERT_EQ(names(trash), (std::vector<std::string>{"shared", "note.txt"}));
    EXPECT_TRUE(trash.items[0].needsAdministrator);
    EXPECT_FALSE(trash.items[1].needsAdministrator);
    ASSERT_EQ(trash.actionable().size(), 1u);
    EXPECT_EQ(trash.total, index->totalSize()[note]);
    EXPECT_EQ(trash.freed, 0);

    const DeletePlan now = DeletePlanner::plan(DeleteAction::deleteImmediately, {shared, note}, *index, h.home, nobody);
    EXPECT_EQ(now.actionable().size(), 2u);
    EXPECT_EQ(now.total, index->totalSize()[shared] + index->totalSize()[note]);
    EXPECT_EQ(now.freed, index->freedBytes({shared, note}));

    // The owner's own folders need nobody, whoever owns the files in them.
    EXPECT_FALSE(DeletePlanner::needsAdministrator(shared, root + "/shared", *index, ::getuid()));
}

TEST(DeletePlanning, TheTrashPlanListsKnownEntriesFirstThenTheOthersByName) {
    Home h;
    h.makeTrash();
    makeFile(h.trash + "/files/movie.mkv", 5'000'000);
    auto [saved, index] = h.scan(h.home);
    // Entries that came after the scan, one of them the other system's litter.
    makeFile(h.trash + "/files/zeta", 10);
    makeFile(h.trash + "/files/.DS_Store", 10);
    makeFile(h.trash + "/files/alpha", 10);

    auto listed = DeletePlanner::emptyTrashPlan(h.trash, *index, h.home, 0);
    ASSERT_TRUE(std::holds_alternative<DeletePlan>(listed));
    const DeletePlan& plan = std::get<DeletePlan>(listed);
    EXPECT_EQ(names(plan), (std::vector<std::string>{"movie.mkv", ".DS_Store", "alpha", "zeta"}));
    const uint32_t movie = at(*index, h.trash + "/files/movie.mkv");
    EXPECT_EQ(plan.items[0].node, movie);
    EXPECT_EQ(plan.items[1].bytes, std::nullopt);
    EXPECT_EQ(plan.items[1].folder, h.trash);
    EXPECT_EQ(plan.unknownSizes, 2);
    EXPECT_EQ(plan.total, index->totalSize()[movie]);
    EXPECT_EQ(plan.freed, index->freedBytes({movie}));
    EXPECT_EQ(plan.trash, h.trash);

    // A Trash never made is empty; one that cannot be read says so.
    auto none = DeletePlanner::emptyTrashPlan(h.folder / "no-trash", *index, h.home, 0);
    ASSERT_TRUE(std::holds_alternative<DeletePlan>(none));
    EXPECT_TRUE(std::get<DeletePlan>(none).items.empty());
    makeFolder(h.folder / "flat");
    makeFile(h.folder / "flat/files", 10);
    auto unreadable = DeletePlanner::emptyTrashPlan(h.folder / "flat", *index, h.home, 0);
    ASSERT_TRUE(std::holds_alternative<DeleteFailure>(unreadable));
    EXPECT_EQ(std::get<DeleteFailure>(unreadable).reason,
              "Varnel can't see what's in the Trash (" + Deleter::reason(ENOTDIR) +
                  "). Empty the Trash from your file manager.");
}

// A scan on the home's volume empties the home Trash; a root that is gone
// falls back to it too.
TEST(DeletePlanning, TheTrashToEmptyIsTheHomeTrashOnTheHomesVolume) {
    Home h;
    EXPECT_EQ(DeletePlanner::trashFolder(h.home, h.home), h.trash);
    EXPECT_EQ(DeletePlanner::trashFolder(h.home + "/missing", h.home), h.trash);
}

// ---- The worker.

// A helper client that deletes as told and answers with the records the test makes.
struct FakeHelper {
    std::vector<std::vector<std::string>> calls;
    std::function<PrivilegedHelper::DeleteOutcome(const std::vector<std::string>&)> answer =
        [](const std::vector<std::string>& paths) {
            std::vector<HelperDeleteResult> results;
            for (const std::string& path : paths) {
                test::removeTree(path);
                results.push_back({path, 0, "", false});
            }
            return PrivilegedHelper::DeleteOutcome(results);
        };
    HelperDelete client() {
        return [this](const std::vector<std::string>& paths, std::atomic<int64_t>* count) {
            calls.push_back(paths);
            if (count) count->store(int64_t(paths.size()));
            return answer(paths);
        };
    }
};

Performed carryOut(const DeletePlan& plan, const ScanIndex& index, const std::string& volume,
                   std::shared_ptr<DeleteProgress>* kept = nullptr, FakeHelper* helper = nullptr) {
    int64_t entries = 0;
    for (const DeleteItem& item : plan.actionable()) entries += item.entries;
    auto progress = std::make_shared<DeleteProgress>(std::max<int64_t>(1, entries));
    if (kept) *kept = progress;
    return DeleteWorker::perform(plan, index, volume, *progress, helper ? helper->client() : HelperDelete());
}

// What lies in the Trash (its items, its records, the Trash itself) is
// never planned for the Trash: it stays with the plan as a row, not acted
// on, while Delete Immediately takes it. A plan that still asks for it
// (made before it went to the Trash) is refused where the move is made: no
// "name 2" appears and its record keeps its item.
TEST(DeleteWorking, NothingInTheTrashGoesToTheTrashAgain) {
    Home h;
    h.makeTrash();
    makeFile(h.home + "/notes.txt", 3000);
    makeFile(h.home + "/old-report.pdf", 20000);
    Deleter::moveToTrash(h.home + "/old-report.pdf");
    const std::string item = h.trash + "/files/old-report.pdf", record = h.trash + "/info/old-report.pdf.trashinfo";
    auto [saved, index] = h.scan(h.home);
    struct Case {
        std::string path;
        bool inTrash;
    };
    for (const Case& c : {Case{item, true}, Case{record, true}, Case{h.trash + "/files", true}, Case{h.trash, true},
                          Case{h.home + "/notes.txt", false}, Case{h.home + "/.local/share", false}}) {
        SCOPED_TRACE(c.path);
        const uint32_t node = at(*index, c.path);
        const DeletePlan move = DeletePlanner::plan(DeleteAction::moveToTrash, {node}, *index, h.home, ::getuid());
        ASSERT_EQ(move.items.size(), 1u);
        EXPECT_EQ(move.items[0].inTrash, c.inTrash);
        EXPECT_EQ(move.actionable().size(), c.inTrash ? 0u : 1u);
        EXPECT_EQ(move.offersDeleteInstead(), c.inTrash);
        EXPECT_EQ(move.total, c.inTrash ? 0 : index->totalSize()[node]);
        const DeletePlan now = DeletePlanner::plan(DeleteAction::deleteImmediately, {node}, *index, h.home, ::getuid());
        EXPECT_FALSE(now.items[0].inTrash);
        EXPECT_EQ(now.actionable().size(), 1u);
    }

    // The item, its record and a file elsewhere: only the file moves.
    const DeletePlan plan = DeletePlanner::plan(DeleteAction::moveToTrash,
                                                {at(*index, item), at(*index, record), at(*index, h.home + "/notes.txt")},
                                                *index, h.home, ::getuid());
    Performed done = carryOut(plan, *index, h.home);
    EXPECT_TRUE(done.failures.empty());
    EXPECT_EQ(done.done, 1);
    EXPECT_TRUE(exists(h.trash + "/files/notes.txt"));

    // A plan made as if the item were not in the Trash is refused in the move.
    DeletePlan stale = DeletePlanner::plan(DeleteAction::moveToTrash, {at(*index, item)}, *index, h.home, ::getuid());
    stale.items[0].inTrash = false;
    done = carryOut(stale, *index, h.home);
    ASSERT_EQ(done.failures.size(), 1u);
    EXPECT_EQ(done.failures[0], (DeleteFailure{item, Deleter::inTrashCode, "It is already in the Trash.", true}));
    EXPECT_EQ(done.done, 0);
    EXPECT_TRUE(done.edits.empty());
    EXPECT_TRUE(exists(item) && exists(record));
    EXPECT_FALSE(exists(h.trash + "/files/old-report 2.pdf"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.trash + "/info"), {}), 2);
}

// Seen by another user (uid 65534, in a child process that is that user):
// the user's own file in a folder of root's needs an administrator because
// of that folder, which the sheet then names; an item of root's does so
// because of itself, and so does a folder of the user's holding one of root's.
TEST(DeletePlanning, TheUsersOwnItemInAFolderOfAnotherIsHeldByThatFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    Home h;
    constexpr uid_t nobody = 65534;
    const std::string root = h.folder / "tree";
    ::chmod(h.folder.path().c_str(), 0755);
    makeFolder(root);
    makeFolder(root + "/system");  // root's
    makeFile(root + "/system/tax-form-2025.pdf", 4000);
    makeFile(root + "/system/theirs.txt", 4000);
    makeFolder(root + "/mine");
    makeFolder(root + "/mine/inner");  // root's, in a folder of the user's
    makeFile(root + "/mine/free.txt", 4000);
    for (const char* own : {"/system/tax-form-2025.pdf", "/mine", "/mine/free.txt"})
        ASSERT_EQ(::chown((root + own).c_str(), nobody, nobody), 0);
    auto [saved, index] = h.scan(root);
    struct Case {
        const char* path;
        bool needsAdministrator, folderLocked;
    };
    const std::vector<Case> cases{
        {"/system/tax-form-2025.pdf", true, true},
        {"/system/theirs.txt", true, false},
        {"/mine", true, false},
        {"/mine/free.txt", false, false},
    };
    std::vector<uint32_t> nodes;
    for (const Case& c : cases) nodes.push_back(at(*index, root + c.path));
    // The child reports each item's two answers as bits of its exit status.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(255);
        int bits = 0;
        for (size_t k = 0; k < nodes.size(); ++k) {
            const DeleteItem made = DeletePlanner::item(nodes[k], *index, h.home, nobody);
            bits |= (made.needsAdministrator ? 1 : 0) << (2 * k);
            bits |= (made.folderLocked ? 2 : 0) << (2 * k);
        }
        ::_exit(bits);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "could not become uid " << nobody;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].path);
        EXPECT_EQ(bool(WEXITSTATUS(status) >> (2 * k) & 1), cases[k].needsAdministrator);
        EXPECT_EQ(bool(WEXITSTATUS(status) >> (2 * k) & 2), cases[k].folderLocked);
    }
}

TEST(DeleteWorking, TrashMovesInsideAndOutsideTheScan) {
    Home h;
    h.makeTrash();
    makeFolder(h.home + "/Documents");
    makeFile(h.home + "/Documents/report.pdf", 20000);
    makeFile(h.trash + "/files/report.pdf", 10);  // the Trash holds that name already
    auto [saved, index] = h.scan(h.home);
    const uint32_t report = at(*index, h.home + "/Documents/report.pdf");
    const uint32_t files = at(*index, h.trash + "/files");

    // In a scan of the home the item moves into the Trash's node, renamed.
    const DeletePlan plan = DeletePlanner::plan(DeleteAction::moveToTrash, {report}, *index, h.home, ::getuid());
    std::shared_ptr<DeleteProgress> progress;
    const Performed done = carryOut(plan, *index, h.home, &progress);
    ASSERT_TRUE(done.failures.empty()) << done.failures.front().reason;
    EXPECT_EQ(withoutDates(done.edits), (std::vector<IndexEdit>{IndexEdit::move(report, files, "report 2.pdf")}));
    EXPECT_EQ(datedFolders(done.edits, *index), (std::set<uint32_t>{at(*index, h.home + "/Documents"), files}));
    ASSERT_EQ(done.trashed.size(), 1u);
    EXPECT_EQ(done.trashed[0], (TrashedItem{report, at(*index, h.home + "/Documents"), "report.pdf",
                                            h.home + "/Documents/report.pdf", h.trash + "/files/report 2.pdf", true,
                                            index->identity(), {}}));
    EXPECT_EQ(done.done, 1);
    EXPECT_EQ(done.bytes, index->totalSize()[report]);
    EXPECT_EQ(done.measured, std::nullopt);
    EXPECT_EQ(progress->local.removed(), 1);
    EXPECT_EQ(DeleteWorker::pathChanges(done.edits, *index),
              (std::vector<PathChange>{{PathChange::Moved{h.home + "/Documents/report.pdf", h.trash + "/files",
                                                          "report 2.pdf"}}}));

    // In a scan of another folder the node is removed.
    const std::string elsewhere = h.folder / "elsewhere";
    makeFolder(elsewhere);
    makeFile(elsewhere + "/clip.mov", 30000);
    auto other = h.scan(elsewhere);
    const uint32_t clip = at(*other.index, elsewhere + "/clip.mov");
    const Performed out = carryOut(
        DeletePlanner::plan(DeleteAction::moveToTrash, {clip}, *other.index, h.home, ::getuid()), *other.index, elsewhere);
    EXPECT_EQ(withoutDates(out.edits), (std::vector<IndexEdit>{IndexEdit::remove(clip)}));
    EXPECT_EQ(datedFolders(out.edits, *other.index), std::set<uint32_t>{0});
    ASSERT_EQ(out.trashed.size(), 1u);
    EXPECT_FALSE(out.trashed[0].inIndex);
    EXPECT_TRUE(exists(h.trash + "/files/clip.mov"));
}

TEST(DeleteWorking, ImmediateDeletesCountEntriesAndTellVanishedItems) {
    Home h;
    const std::string root = h.folder / "tree";
    makeFolder(root);
    makeFolder(root + "/many");
    for (int i = 0; i < 40; ++i) makeFile(root + "/many/f" + std::to_string(i), 100);
    makeFile(root + "/gone.txt", 4096);
    makeFile(root + "/kept.txt", 10);
    auto [saved, index] = h.scan(root);
    const uint32_t many = at(*index, root + "/many"), gone = at(*index, root + "/gone.txt");
    const DeletePlan plan = DeletePlanner::plan(DeleteAction::deleteImmediately, {many, gone}, *index, h.home, 0);
    ::unlink((root + "/gone.txt").c_str());  // vanished between planning and deleting

    std::shared_ptr<DeleteProgress> progress;
    const Performed done = carryOut(plan, *index, root, &progress);
    EXPECT_FALSE(exists(root + "/many"));
    EXPECT_EQ(progress->local.removed(), 41) << "every entry, the folder included";
    EXPECT_EQ(done.done, 1);
    EXPECT_EQ(done.bytes, index->totalSize()[many]);
    ASSERT_EQ(done.failures.size(), 1u);
    EXPECT_EQ(done.failures[0], (DeleteFailure{root + "/gone.txt", ENOENT, "It is no longer there.", false}));
    EXPECT_EQ(withoutDates(done.edits), (std::vector<IndexEdit>{IndexEdit::remove(many), IndexEdit::remove(gone)}));
    EXPECT_TRUE(done.measured.has_value());
    EXPECT_EQ(DeleteWorker::pathChanges(done.edits, *index),
              (std::vector<PathChange>{{PathChange::Removed{root + "/many"}}, {PathChange::Removed{root + "/gone.txt"}}}));
}

using test::setImmutable;

// Items of others and permission failures go to the helper in one batch when
// it is ready; without it they fail with the reason and the helper's state.
TEST(DeleteWorking, TheHelperTakesWhatTheUserMayNotDelete) {
    Home h;
    const std::string root = h.folder / "tree";
    makeFolder(root);
    makeFolder(root + "/theirs");
    makeFile(root + "/theirs/x", 100);
    makeFile(root + "/locked", 100);
    makeFile(root + "/mine", 100);
    auto [saved, index] = h.scan(root);
    const uint32_t theirs = at(*index, root + "/theirs"), locked = at(*index, root + "/locked");
    const uint32_t mine = at(*index, root + "/mine");
    // Seen by nobody, "theirs" is another's; "locked" turns immutable after planning.
    DeletePlan plan = DeletePlanner::plan(DeleteAction::deleteImmediately, {theirs, locked, mine}, *index, h.home, 65534);
    for (DeleteItem& item : plan.items) item.needsAdministrator = item.node == theirs;
    const bool canLock = setImmutable(root + "/locked", true);

    DeletePlan unready = plan;
    unready.helperNote = "Set up the helper.";
    const Performed without = carryOut(unready, *index, root);
    EXPECT_TRUE(exists(root + "/theirs"));
    ASSERT_GE(without.failures.size(), 1u);
    EXPECT_EQ(without.failures[0],
              (DeleteFailure{root + "/theirs", 1,
                             "It belongs to another user or the system, and the privileged helper isn't set up. "
                             "Set up the helper.",
                             true}));
    // Held only by its folder, it says so.
    DeletePlan held = unready;
    std::erase_if(held.items, [&](const DeleteItem& item) { return item.node != theirs; });
    held.items[0].folderLocked = true;
    EXPECT_EQ(carryOut(held, *index, root).failures,
              (std::vector<DeleteFailure>{{root + "/theirs", 1,
                                           "Its folder belongs to another user or the system, and the privileged "
                                           "helper isn't set up. Set up the helper.",
                                           true}}));
    EXPECT_EQ(without.failures.size(), canLock ? 2u : 1u);
    if (canLock) {
        EXPECT_EQ(without.failures[1].code, EPERM);
    }

    // Again with the helper ready (what went is made again).
    if (canLock) setImmutable(root + "/locked", false);
    makeFile(root + "/mine", 100);
    makeFile(root + "/locked", 100);
    if (canLock) setImmutable(root + "/locked", true);
    // The files made again are other items than the plan chose: chosen anew.
    for (DeleteItem& item : plan.items) item.identity = Deleter::identify(item.id);
    plan.helperReady = true;
    FakeHelper helper;
    helper.answer = [](const std::vector<std::string>& paths) {
        std::vector<HelperDeleteResult> results;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {  // in another order than asked
            setImmutable(*it, false);
            test::removeTree(*it);
            results.push_back({*it, 0, "", false});
        }
        return PrivilegedHelper::DeleteOutcome(results);
    };
    std::shared_ptr<DeleteProgress> progress;
    const Performed with = carryOut(plan, *index, root, &progress, &helper);
    ASSERT_EQ(helper.calls.size(), 1u);
    if (canLock) {
        EXPECT_EQ(helper.calls[0], (std::vector<std::string>{root + "/theirs", root + "/locked"}));
    } else {
        EXPECT_EQ(helper.calls[0], (std::vector<std::string>{root + "/theirs"}));
    }
    EXPECT_TRUE(with.failures.empty());
    EXPECT_EQ(with.done, 3);
    EXPECT_EQ(progress->helper.load(), int64_t(helper.calls[0].size()));
    EXPECT_FALSE(exists(root + "/theirs") || exists(root + "/locked") || exists(root + "/mine"));
    if (!canLock) GTEST_SKIP() << "no immutable flag on this file system: the permission retry was not tried";
}

// After a failed batch each path is looked at: what is gone leaves the scan.
TEST(DeleteWorking, AFailedBatchRecordsWhatReallyWent) {
    Home h;
    const std::string root = h.folder / "tree";
    makeFolder(root);
    makeFolder(root + "/a");
    makeFolder(root + "/b");
    auto [saved, index] = h.scan(root);
    const uint32_t a = at(*index, root + "/a"), b = at(*index, root + "/b");
    DeletePlan plan = DeletePlanner::plan(DeleteAction::deleteImmediately, {a, b}, *index, h.home, 65534);
    plan.helperReady = true;
    FakeHelper helper;
    helper.answer = [&](const std::vector<std::string>&) {
        test::removeTree(root + "/b");  // went, though the call failed
        return PrivilegedHelper::DeleteOutcome(DeleteFailure{root + "/a", -1, "The helper stopped answering.", true});
    };
    const Performed out = carryOut(plan, *index, root, nullptr, &helper);
    EXPECT_EQ(out.done, 0);
    std::vector<DeleteFailure> failures = out.failures;
    std::sort(failures.begin(), failures.end(), [](auto& x, auto& y) { return x.path < y.path; });
    EXPECT_EQ(failures, (std::vector<DeleteFailure>{{root + "/a", -1, "The helper stopped answering.", true},
                                                    {root + "/b", -1, "The helper stopped answering.", false}}));
    EXPECT_EQ(withoutDates(out.edits), (std::vector<IndexEdit>{IndexEdit::remove(b)}));
}

TEST(DeleteWorking, EmptyingTheTrashTakesEachEntrysRecordAlong) {
    Home h;
    h.makeTrash();
    for (const char* name : {"old", "older"}) {
        makeFile(h.trash + "/files/" + name, 1000);
        makeFile(h.trash + "/info/" + std::string(name) + ".trashinfo", 60);
    }
    auto [saved, index] = h.scan(h.home);
    auto listed = DeletePlanner::emptyTrashPlan(h.trash, *index, h.home, 0);
    const DeletePlan& plan = std::get<DeletePlan>(listed);
    const Performed out = carryOut(plan, *index, h.home);
    EXPECT_EQ(out.done, 2);
    for (const char* name : {"old", "older"}) {
        EXPECT_FALSE(exists(h.trash + "/files/" + name));
        EXPECT_FALSE(exists(h.trash + "/info/" + std::string(name) + ".trashinfo"));
    }
    // The entries and their records leave the scan.
    EXPECT_EQ(withoutDates(out.edits).size(), 4u);
}

// Back in the reverse order of the move; an original name taken meanwhile
// keeps its item in the Trash with code 17.
TEST(DeleteWorking, PutBackGoesInReverseAndNeverOverwrites) {
    Home h;
    h.makeTrash();
    makeFolder(h.home + "/Documents");
    for (const char* name : {"one", "two", "three"}) makeFile(h.home + "/Documents/" + name, 100);
    auto [saved, index] = h.scan(h.home);
    std::vector<uint32_t> nodes;
    for (const char* name : {"one", "two", "three"}) nodes.push_back(at(*index, h.home + "/Documents/" + name));
    const Performed moved =
        carryOut(DeletePlanner::plan(DeleteAction::moveToTrash, nodes, *index, h.home, ::getuid()), *index, h.home);
    ASSERT_EQ(moved.trashed.size(), 3u);
    const TrashedItem taken = moved.trashed[1];
    makeFile(taken.original, 7);  // something new under that name

    const PutBack back = DeleteWorker::putBack(moved.trashed, *index);
    ASSERT_EQ(back.failures.size(), 1u);
    EXPECT_EQ(back.failures[0], (DeleteFailure{taken.original, EEXIST, "Another item now has its name.", true}));
    EXPECT_EQ(test::readBytes(taken.original).size(), 7u) << "the new item is untouched";
    EXPECT_TRUE(exists(taken.trashed));
    const uint32_t documents = at(*index, h.home + "/Documents");
    std::vector<IndexEdit> expected;
    for (int i : {2, 0}) {
        const TrashedItem& item = moved.trashed[size_t(i)];
        EXPECT_TRUE(exists(item.original));
        expected.push_back(IndexEdit::move(item.node, documents, item.original.substr(item.original.rfind('/') + 1)));
    }
    EXPECT_EQ(withoutDates(back.edits), expected);
    // A restore tells other windows nothing; a move back tells where to.
    EXPECT_TRUE(DeleteWorker::pathChanges({IndexEdit::restore(nodes[0])}, *index).empty());
}

// A launcher comes back from the Trash only with its app: when the app's
// name was taken meanwhile, both stay in the Trash and only the app's
// failure is told.
TEST(DeleteWorking, ALauncherComesBackOnlyWithItsApp) {
    Home h;
    h.makeTrash();
    const std::string launchers = h.home + "/.local/share/applications";
    makeFolder(launchers);
    makeFolder(h.home + "/Applications");
    const std::string game = h.home + "/Applications/OldGame.AppImage", launcher = launchers + "/oldgame.desktop";
    makeFile(game, 9000);
    const std::string text = "[Desktop Entry]\nType=Application\nName=Old Game\nExec=" + game + "\n";
    test::writeBytes(launcher, std::vector<uint8_t>(text.begin(), text.end()));
    auto [saved, index] = h.scan(h.home);
    const Performed moved = carryOut(
        DeletePlanner::plan(DeleteAction::moveToTrash, {at(*index, game)}, *index, h.home, ::getuid()), *index, h.home);
    ASSERT_TRUE(moved.failures.empty());
    ASSERT_EQ(moved.trashed.size(), 1u);
    ASSERT_EQ(moved.trashed[0].companions.size(), 1u);
    const TrashedCompanion went = moved.trashed[0].companions[0];
    EXPECT_EQ(went.original, launcher);
    EXPECT_EQ(went.node, std::optional<uint32_t>(at(*index, launcher)));
    EXPECT_TRUE(went.inIndex);
    EXPECT_FALSE(exists(launcher));
    makeFile(game, 7);  // something new under the app's name

    const PutBack back = DeleteWorker::putBack(moved.trashed, *index);
    ASSERT_EQ(back.failures.size(), 1u);
    EXPECT_EQ(back.failures[0].code, EEXIST);
    EXPECT_TRUE(back.returned.empty());
    EXPECT_FALSE(exists(launcher));
    EXPECT_TRUE(exists(went.trashed));
    EXPECT_TRUE(withoutDates(back.edits).empty());
}

}  // namespace delete_planning_tests
}  // namespace varnel
