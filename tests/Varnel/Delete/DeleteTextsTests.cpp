// The words of the delete sheet and toast as tables: titles, details and
// notes of plans, the rows with their "and N more" line, the toast's
// messages and the size beside them.

#include <gtest/gtest.h>

#include "Varnel/Delete/DeleteTexts.h"

namespace varnel {
namespace delete_texts_tests {

// Checks the wording built for a delete by feeding hand-made plans and outcomes to DeleteSheetText
// and DeleteToastText and comparing the strings exactly. Small builders make single items, planOf
// wraps them into a DeletePlan and finished makes a DeleteStatus from a DeleteOutcome. Most tests
// then loop over a local table of cases, each pairing an input with its expected text. The totals
// in a plan are passed in by hand and not summed from its items, so a case can pair any items with
// any figures. This one fixed locale is passed wherever a text takes one, so separators such as
// the comma in "1,234" don't depend on the machine running the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The base for the other item builders, which change only the fields that matter to them; what is
// not set here keeps the DeleteItem default. The id is made from the name, so two rows of one name
// share an id, and the node is 1 for all of them. Passing std::nullopt as bytes makes an item of
// unknown size.
DeleteItem row(const std::string& name, std::optional<int64_t> bytes = 1000) {
    DeleteItem item;
    item.id = "/home/u/" + name;
    item.node = 1;
    item.name = name;
    item.folder = "~";
    item.bytes = bytes;
    return item;
}

// Marks the item itself as needing an administrator, with the folder left unlocked. Whether such
// an item can go then depends on the action and on helperReady in the plan.
DeleteItem administrators(const std::string& name) {
    DeleteItem item = row(name);
    item.needsAdministrator = true;
    return item;
}

// The user's own item in a folder of another user or the system.
DeleteItem inLockedFolder(const std::string& name, const std::string& folder = "/srv/shared") {
    // Both flags are set: the item still needs an administrator, and folderLocked moves the blame
    // in the texts from the item to its folder. Only the folder field changes, so the id still
    // lies under /home/u; the expected notes quote the folder, not the id.
    DeleteItem item = administrators(name);
    item.folderLocked = true;
    item.folder = folder;
    return item;
}

DeleteItem inTrash(const std::string& name) {
    DeleteItem item = row(name);
    item.folder = "~/.local/share/Trash/files";
    item.inTrash = true;
    return item;
}

// The reason is quoted word for word in the notes and is also the item's lock label, so it has to
// be a full sentence.
DeleteItem refused(const std::string& name, const std::string& reason) {
    DeleteItem item = row(name);
    item.refusal = reason;
    return item;
}

// The figures are taken as given: a plan of three 1000-byte rows can claim 5'500'000 bytes in
// total. By default no size is unknown and the helper is not ready, so items that need an
// administrator can't go unless a case passes true at the end.
DeletePlan planOf(DeleteAction action, std::vector<DeleteItem> items, int64_t total, int64_t freed,
                  int64_t unknownSizes = 0, bool helperReady = false) {
    DeletePlan plan;
    plan.action = action;
    plan.items = std::move(items);
    // Both totals get one value, and so do both freed figures below. These tests therefore can't
    // tell which of each pair a text reads; a case where they differ needs to set them apart
    // itself.
    plan.total = plan.userTotal = total;
    plan.freed = plan.userFreed = freed;
    plan.unknownSizes = unknownSizes;
    plan.helperReady = helperReady;
    // Set even when the helper is ready, so the cases with helperReady true also check that this
    // sentence stays out of the notes then.
    plan.helperNote = QStringLiteral("Set up the helper first.");
    return plan;
}

// Title and detail are checked from the same plan because they have to agree on which items can
// go: with one item left that can go, the title names it, and with none, both say that nothing
// happens.
TEST(DeleteSheetText, TitlesAndDetails) {
    using A = DeleteAction;
    struct Case {
        DeletePlan plan;
        QString title, detail;
    };
    const std::vector<Case> cases{
        {planOf(A::moveToTrash, {row("Photos")}, 2'500'000, 0), "Move \u201CPhotos\u201D to the Trash?",
         "2.5 MB moves to the Trash. The space comes back when you empty the Trash, and Ctrl+Z puts it back."},
        // The folder that needs an administrator is listed but not counted.
        {planOf(A::moveToTrash, {row("Old"), administrators("System")}, 1000, 0), "Move \u201COld\u201D to the Trash?",
         "1 KB moves to the Trash. The space comes back when you empty the Trash, and Ctrl+Z puts it back."},
        // Nothing that can go: said so, with no promise.
        {planOf(A::moveToTrash, {administrators("a"), administrators("b")}, 0, 0), "Nothing here can go to the Trash",
         "Nothing moves to the Trash, so no space changes."},
        // Items in the Trash already: said so, with what removes them.
        {planOf(A::moveToTrash, {inTrash("old-report.pdf")}, 0, 0), "\u201Cold-report.pdf\u201D is already in the Trash",
         "It can't go to the Trash again. Delete it immediately to free its space, or empty the Trash."},
        {planOf(A::moveToTrash, {inTrash("a"), inTrash("b"), inTrash("c")}, 0, 0),
         "These 3 items are already in the Trash",
         "They can't go to the Trash again. Delete them immediately to free their space, or empty the Trash."},
        {planOf(A::moveToTrash, {inTrash("a"), administrators("b")}, 0, 0), "Nothing here can go to the Trash",
         "Nothing moves to the Trash, so no space changes."},
        {planOf(A::moveToTrash, {row("Old"), inTrash("a")}, 1000, 0), "Move \u201COld\u201D to the Trash?",
         "1 KB moves to the Trash. The space comes back when you empty the Trash, and Ctrl+Z puts it back."},
        {planOf(A::deleteImmediately, {administrators("a")}, 9'000'000, 9'000'000), "Nothing here can be deleted",
         "Nothing is deleted, so no space is freed."},
        {planOf(A::emptyTrash, {refused("x", "No.")}, 0, 0), "The Trash can't be emptied",
         "Nothing is deleted, so no space is freed."},
        {planOf(A::deleteImmediately, {row("a"), row("b"), row("c")}, 5'500'000, 3'000'000), "Delete 3 items immediately?",
         "They skip the Trash and 3 MB is freed right away. You can't undo this. 2.5 MB stays in use by hard links or "
         "clones outside the selection."},
        // A difference of exactly 1,000,000 bytes says nothing of links.
        {planOf(A::deleteImmediately, {row("a"), row("b"), row("c")}, 5'500'000, 4'500'000), "Delete 3 items immediately?",
         "They skip the Trash and 4.5 MB is freed right away. You can't undo this."},
        {planOf(A::deleteImmediately, {row("clip.mov")}, 4096, 4096), "Delete \u201Cclip.mov\u201D immediately?",
         "It skips the Trash and 4 KB is freed right away. You can't undo this."},
        // A name that could pass for another shows what it holds.
        {planOf(A::deleteImmediately, {row("rtl\xE2\x80\xAEtxt.exe\nx")}, 4096, 4096),
         "Delete \u201Crtl\uFFFDtxt.exe\u21B5x\u201D immediately?",
         "It skips the Trash and 4 KB is freed right away. You can't undo this."},
        {planOf(A::emptyTrash, {row("x", std::nullopt), row("y", std::nullopt)}, 0, 0, 2), "Empty the Trash?",
         "Everything in the Trash is deleted for good and the space it takes is freed right away. You can't undo this."},
        {planOf(A::emptyTrash, {row("x"), row("y", std::nullopt)}, 8'000'000, 8'000'000, 1), "Empty the Trash?",
         "Everything in the Trash is deleted for good and 8 MB is freed right away. You can't undo this. This scan "
         "doesn't hold 1 item in the Trash, so more may be freed."},
        {planOf(A::emptyTrash, {row("x"), row("y", std::nullopt)}, 8'000'000, 8'000'000, 1234), "Empty the Trash?",
         "Everything in the Trash is deleted for good and 8 MB is freed right away. You can't undo this. This scan "
         "doesn't hold 1234 items in the Trash, so more may be freed."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeleteSheetText::title(c.plan, english), c.title);
        EXPECT_EQ(DeleteSheetText::detail(c.plan, english), c.detail);
    }
    // The count is grouped by the locale, and 1234 copies of one row count as 1234 items although
    // they share an id.
    EXPECT_EQ(DeleteSheetText::noun(planOf(A::deleteImmediately, std::vector<DeleteItem>(1234, row("n")), 0, 0), english),
              "1,234 items");
}

// The buttons a plan gets: its action, the delete at once offered for items
// already in the Trash, or none; and which one Return presses untouched.
TEST(DeleteSheetText, ActionsOfferedAndTheDefault) {
    using A = DeleteAction;
    // The three flags are separate answers about one plan: no button at all, whether Return may
    // confirm, and whether the button deletes in place of moving.
    struct Case {
        DeletePlan plan;
        QString action;
        bool offersNothing, returnConfirms, deletesInstead;
    };
    // Return confirms only a move that has something to move, since that can be undone; the
    // deletes can't be, so Return doesn't confirm them. The delete is offered instead when no item
    // can move but at least one is in the Trash already, even beside an item that needs an
    // administrator. With one movable item in the plan, the action stays "Move to Trash".
    const std::vector<Case> cases{
        {planOf(A::moveToTrash, {row("a")}, 1000, 0), "Move to Trash", false, true, false},
        {planOf(A::moveToTrash, {row("a"), inTrash("b")}, 1000, 0), "Move to Trash", false, true, false},
        {planOf(A::moveToTrash, {inTrash("b")}, 0, 0), "Delete Immediately\u2026", false, false, true},
        {planOf(A::moveToTrash, {inTrash("b"), administrators("c")}, 0, 0), "Delete Immediately\u2026", false, false,
         true},
        {planOf(A::moveToTrash, {administrators("c")}, 0, 0), "Move to Trash", true, false, false},
        {planOf(A::deleteImmediately, {row("a")}, 1000, 1000), "Delete Immediately", false, false, false},
        {planOf(A::emptyTrash, {row("a")}, 1000, 1000), "Empty Trash", false, false, false},
    };
    for (const Case& c : cases) {
        // The checks below are the same lines for each case, so the title tells which plan failed.
        SCOPED_TRACE(DeleteSheetText::title(c.plan, english).toStdString());
        EXPECT_EQ(DeleteSheetText::actionTitle(c.plan), c.action);
        EXPECT_EQ(DeleteSheetText::offersNothing(c.plan), c.offersNothing);
        EXPECT_EQ(DeleteSheetText::returnConfirms(c.plan), c.returnConfirms);
        // Asked of the plan itself, not of DeleteSheetText, so that the plan's answer and the
        // button's words are held together.
        EXPECT_EQ(c.plan.offersDeleteInstead(), c.deletesInstead);
    }
    // This item has needsAdministrator set as well, so the folder's label has to win over the
    // owner's.
    EXPECT_EQ(DeleteSheetText::lockLabel(inLockedFolder("a")), "Its folder belongs to another user or the system");
    EXPECT_EQ(DeleteSheetText::lockLabel(administrators("a")), "Owned by another user or the system");
}

// The launcher paths are numbered from 0 for each item, so two apps built here share paths such as
// 0.desktop. An item with launchers is otherwise a plain row, or one that needs an administrator
// if the last argument is true.
DeleteItem withLaunchers(const std::string& name, int launchers, bool needsAdministrator = false) {
    DeleteItem item = row(name);
    item.needsAdministrator = needsAdministrator;
    for (int at = 0; at < launchers; ++at)
        item.companions.push_back({"/home/u/.local/share/applications/" + std::to_string(at) + ".desktop", 2, {}});
    return item;
}

// What goes with the items is one short sentence after the rest of the
// detail, for the items that can go now only; it is never a row.
TEST(DeleteSheetText, LaunchersThatGoWithTheirApps) {
    using A = DeleteAction;
    // Cut off before "it back" or "the items back", because that wording depends on how many items
    // can go.
    const QString trash = "1 KB moves to the Trash. The space comes back when you empty the Trash, and Ctrl+Z puts ";
    // Ends in a space since a launcher sentence follows in each case that uses it.
    const QString gone = "It skips the Trash and 1 KB is freed right away. You can't undo this. ";
    struct Case {
        DeletePlan plan;
        QString detail;
    };
    // With a single item the sentence says "its launcher"; with more it gives a number and speaks
    // of the app or apps. The launchers are added up over the items that can go: 1 for Game and 2
    // for Tool make 3, although one path occurs in both. In the case with the locked app only
    // notes.txt moves, so the detail falls back to "it back".
    const std::vector<Case> cases{
        {planOf(A::moveToTrash, {withLaunchers("Game.AppImage", 1)}, 1000, 0),
         trash + "it back. Its launcher in the app menu goes to the Trash with it."},
        {planOf(A::moveToTrash, {withLaunchers("Game.AppImage", 2)}, 1000, 0),
         trash + "it back. Its 2 launchers in the app menu go to the Trash with it."},
        {planOf(A::moveToTrash, {withLaunchers("Game.AppImage", 1), row("notes.txt")}, 1000, 0),
         trash + "the items back. 1 launcher in the app menu goes to the Trash with its app."},
        {planOf(A::moveToTrash, {withLaunchers("Game.AppImage", 1), withLaunchers("Tool.AppImage", 2)}, 1000, 0),
         trash + "the items back. 3 launchers in the app menu go to the Trash with their apps."},
        // An app that cannot go now keeps its launchers, and nothing is said of them.
        {planOf(A::moveToTrash, {row("notes.txt"), withLaunchers("Game.AppImage", 1, true)}, 1000, 0),
         trash + "it back."},
        {planOf(A::deleteImmediately, {withLaunchers("Game.AppImage", 1)}, 1000, 1000),
         gone + "Its launcher in the app menu is deleted with it."},
        {planOf(A::deleteImmediately, {withLaunchers("Game.AppImage", 3)}, 1000, 1000),
         gone + "Its 3 launchers in the app menu are deleted with it."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeleteSheetText::detail(c.plan, english), c.detail);
        // Comparing with the full item count works because these plans hold one or two items,
        // fewer than the five rows that are shown at most. A launcher listed as a row would make
        // the count too high.
        EXPECT_EQ(DeleteSheetText::rows(c.plan).shown.size(), c.plan.items.size());
    }
}

TEST(DeleteSheetText, Notes) {
    using A = DeleteAction;
    // Kept as a std::string for the items and as a QString for the expected notes, so both sides
    // come from one sentence.
    const std::string top = "It is the top of a volume.";
    const QString topText = QString::fromStdString(top);
    struct Case {
        DeletePlan plan;
        QStringList notes;
    };
    // Each kind of obstacle gives at most one note, in a fixed order: items owned by others come
    // before locked folders, and refusals come last. The advice depends on action and helper. With
    // a ready helper, a move points to Delete Immediately and a delete announces the password;
    // without one, the helper's note closes the sentence. Two different locked folders name only
    // the first, with "among them". If the whole plan is in the Trash already there is no note, as
    // the title says it. Of the three refusals with .DS_Store, 2 are counted and only the first
    // reason is quoted.
    const std::vector<Case> cases{
        {planOf(A::moveToTrash, {row("a")}, 0, 0), {}},
        {planOf(A::moveToTrash, {row("a"), administrators("b")}, 0, 0, 0, true),
         {"One item belongs to another user or the system and can't go to the Trash. Use Delete Immediately for it."}},
        // Without a helper that can act, Delete Immediately would only refuse
        // them: the helper's own sentence is the advice.
        {planOf(A::moveToTrash, {row("a"), administrators("b")}, 0, 0),
         {"One item belongs to another user or the system and can't go to the Trash. Set up the helper first."}},
        {planOf(A::moveToTrash, {row("a"), administrators("b"), administrators("c")}, 0, 0),
         {"2 items belong to another user or the system and can't go to the Trash. Set up the helper first."}},
        // The user's own items in a folder that is not theirs: the folder is named.
        {planOf(A::moveToTrash, {row("a"), inLockedFolder("tax-form-2025.pdf")}, 0, 0, 0, true),
         {"\u201Ctax-form-2025.pdf\u201D is yours, but its folder \u201C/srv/shared\u201D belongs to another user or "
          "the system and can't go to the Trash. Use Delete Immediately for it."}},
        {planOf(A::moveToTrash, {inLockedFolder("a"), inLockedFolder("b")}, 0, 0),
         {"2 items are yours, but their folder \u201C/srv/shared\u201D belongs to another user or the system and "
          "can't go to the Trash. Set up the helper first."}},
        {planOf(A::deleteImmediately, {inLockedFolder("a"), inLockedFolder("b", "/opt/x")}, 0, 0, 0, true),
         {"2 items are yours, but their folders, \u201C/srv/shared\u201D among them, belong to another user or the "
          "system. The system will ask for an administrator password to delete them."}},
        {planOf(A::deleteImmediately, {administrators("a"), inLockedFolder("b")}, 0, 0),
         {"One item belongs to another user or the system, so it is skipped. Set up the helper first.",
          "\u201Cb\u201D is yours, but its folder \u201C/srv/shared\u201D belongs to another user or the system, so "
          "it is skipped. Set up the helper first."}},
        // Items in the Trash already stay there; with others that move, a note says so.
        {planOf(A::moveToTrash, {row("a"), inTrash("old-report.pdf")}, 0, 0),
         {"\u201Cold-report.pdf\u201D is already in the Trash, so it stays there. Use Delete Immediately for it."}},
        {planOf(A::moveToTrash, {row("a"), inTrash("b"), inTrash("c")}, 0, 0),
         {"2 items are already in the Trash, so they stay there. Use Delete Immediately for them."}},
        {planOf(A::moveToTrash, {inTrash("b"), inTrash("c")}, 0, 0), {}},
        {planOf(A::deleteImmediately, {administrators("a"), administrators("b")}, 0, 0, 0, true),
         {"2 items belong to another user or the system. The system will ask for an administrator password to "
          "delete them."}},
        {planOf(A::deleteImmediately, {administrators("a")}, 0, 0, 0, false),
         {"One item belongs to another user or the system, so it is skipped. Set up the helper first."}},
        {planOf(A::emptyTrash, {administrators("a"), administrators("b")}, 0, 0, 0, false),
         {"2 items belong to another user or the system, so they are skipped. Set up the helper first."}},
        // Refused items are left alone, the first one named; .DS_Store is never named.
        {planOf(A::deleteImmediately, {refused("mnt", top)}, 0, 0), {"\u201Cmnt\u201D is left alone: " + topText}},
        {planOf(A::deleteImmediately, {refused(".DS_Store", top), refused("mnt", top), refused("usb", "Other.")}, 0, 0),
         {"2 items are left alone. \u201Cmnt\u201D: " + topText}},
        // A refused item that needs an administrator too is only refused.
        {planOf(A::moveToTrash, {[&] { auto r = refused("mnt", top); r.needsAdministrator = true; return r; }(),
                                 administrators("b")},
                0, 0, 0, true),
         {"One item belongs to another user or the system and can't go to the Trash. Use Delete Immediately for it.",
          "\u201Cmnt\u201D is left alone: " + topText}},
    };
    for (const Case& c : cases) EXPECT_EQ(DeleteSheetText::notes(c.plan), c.notes);
}

// Checks that .DS_Store is left out before the limit of five is applied, and that the rest of the
// items are counted exactly.
TEST(DeleteSheetText, FiveRowsThenAMoreLine) {
    struct Case {
        int items;
        bool dsStore;
        size_t shown;
        int64_t more;
    };
    // Here items counts the ordinary rows, with .DS_Store coming on top. For {1002, true} the plan
    // holds 1003 items; without .DS_Store 1002 remain, 5 are shown and 1002 - 5 = 997 are left for
    // the line below. {0, true} gives an empty list and no more line, although the plan is not
    // empty.
    for (const Case& c : {Case{7, false, 5, 2}, Case{5, false, 5, 0}, Case{5, true, 5, 0}, Case{0, true, 0, 0},
                          Case{1002, true, 5, 997}}) {
        std::vector<DeleteItem> items;
        // Put first on purpose: if the limit were applied before the filter, {5, true} would show
        // 4 rows, not 5.
        if (c.dsStore) items.push_back(row(".DS_Store", std::nullopt));
        for (int i = 0; i < c.items; ++i) items.push_back(row("item" + std::to_string(i)));
        const auto rows = DeleteSheetText::rows(planOf(DeleteAction::emptyTrash, items, 0, 0));
        EXPECT_EQ(rows.shown.size(), c.shown) << c.items;
        EXPECT_EQ(rows.more, c.more) << c.items;
        for (const DeleteItem& shown : rows.shown) EXPECT_NE(shown.name, ".DS_Store");
    }
    EXPECT_EQ(DeleteSheetText::moreLine(997, english), "and 997 more");
    EXPECT_EQ(DeleteSheetText::moreLine(1234, english), "and 1,234 more");
    // An unknown size is shown as a dash, so it can't be mistaken for an empty file of 0 bytes.
    EXPECT_EQ(DeleteSheetText::size(row("x", std::nullopt), english), "\u2014");
    EXPECT_EQ(DeleteSheetText::lockLabel(administrators("x")), "Owned by another user or the system");
    // A refusal is its own label, shown unchanged.
    EXPECT_EQ(DeleteSheetText::lockLabel(refused("x", "It is the top of a volume.")), "It is the top of a volume.");
}

// Builds the status of a delete that is over. done and failed are independent, so a case can have
// neither, one or both. The byte figures are not set here; the size test fills in its own outcome.
DeleteStatus finished(DeleteAction action, int64_t done, bool putBack = false, bool outside = false,
                      int failed = 0) {
    DeleteOutcome outcome;
    outcome.action = action;
    outcome.done = done;
    outcome.putBack = putBack;
    outcome.trashOutsideScan = outside;
    // The paths are numbered, so the first failure is always item0, the name that the
    // single-failure messages expect.
    for (int at = 0; at < failed; ++at) {
        const std::string path = "/home/u/item" + std::to_string(at);
        outcome.failures.push_back({path, Deleter::changedCode, Deleter::changedSentence(path), true});
    }
    return DeleteStatus::finished(outcome);
}

TEST(DeleteToastText, Messages) {
    using A = DeleteAction;
    // Only its presence matters to the messages: with a progress object the text is used as it is,
    // and with nullptr an ellipsis is added.
    const auto progress = std::make_shared<DeleteProgress>(10);
    struct Case {
        DeleteStatus status;
        QString message;
    };
    // putBack takes precedence over the action, so a move with it set reads "Put back". What
    // decides between a count and "Nothing was" is done being 0 together with failures: 0 done and
    // no failure still reads "Moved 0 items to the Trash". One failure shows its own sentence, two
    // or more the general one. Once something was done, a failure doesn't change the message, as
    // the last case shows.
    const std::vector<Case> cases{
        {DeleteStatus::working("Deleting 1234 items", progress), "Deleting 1234 items"},
        {DeleteStatus::working("Putting back 3 items", nullptr), "Putting back 3 items\u2026"},
        {finished(A::emptyTrash, 40), "Emptied the Trash"},
        {finished(A::deleteImmediately, 1), "Deleted 1 item"},
        {finished(A::deleteImmediately, 1234), "Deleted 1,234 items"},
        {finished(A::moveToTrash, 3, true), "Put back 3 items"},
        {finished(A::moveToTrash, 0), "Moved 0 items to the Trash"},
        {finished(A::moveToTrash, 2, false, true), "Moved 2 items to the Trash, outside this scan"},
        // Nothing done is not told as done: one failure says itself.
        {finished(A::moveToTrash, 0, false, false, 1), "“item0” changed after you chose it, so Varnel left it alone."},
        {finished(A::deleteImmediately, 0, false, false, 1), "“item0” changed after you chose it, so Varnel left it alone."},
        {finished(A::deleteImmediately, 0, false, false, 2), "Nothing was deleted"},
        {finished(A::moveToTrash, 0, false, false, 3), "Nothing was moved to the Trash"},
        {finished(A::emptyTrash, 0, false, false, 2), "The Trash was not emptied"},
        {finished(A::moveToTrash, 0, true, false, 2), "Nothing was put back"},
        {finished(A::deleteImmediately, 1, false, false, 1), "Deleted 1 item"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeleteToastText::message(c.status, english), c.message);
}

TEST(DeleteToastText, SizeBesideTheOutcome) {
    using A = DeleteAction;
    // An empty shown means that no size is put beside the message at all, which differs from
    // showing "0 bytes".
    struct Case {
        A action;
        int64_t bytes, predicted;
        std::optional<int64_t> measured;
        bool putBack;
        std::optional<QString> shown;
    };
    // A move shows bytes, unless they are 0 or the items were put back. A delete shows only what
    // was measured; its bytes are 9 in each case, so a text that used them would stand out. The
    // expected size is added when the shortfall exceeds both 1,000,000 bytes and 1 % of the
    // prediction. For 50 MB the first limit counts: 48.5 MB is 1.5 MB short and is told. For 200
    // MB the second allows 2 MB, so 198.5 passes and 197 is told. Freeing more than predicted is
    // not remarked on, and a negative measurement reads as 0.
    const std::vector<Case> cases{
        {A::moveToTrash, 12'300'000, 0, std::nullopt, false, "12.3 MB"},
        {A::moveToTrash, 0, 0, std::nullopt, false, std::nullopt},
        {A::moveToTrash, 5000, 0, std::nullopt, true, std::nullopt},
        {A::deleteImmediately, 9, 50'000'000, std::nullopt, false, std::nullopt},
        {A::deleteImmediately, 9, 50'000'000, 48'500'000, false, "48.5 MB freed of 50 MB expected"},
        {A::deleteImmediately, 9, 50'000'000, 49'000'000, false, "49 MB freed"},  // short by exactly 1,000,000
        {A::emptyTrash, 9, 200'000'000, 198'500'000, false, "198.5 MB freed"},  // within 1 %
        {A::emptyTrash, 9, 200'000'000, 197'000'000, false, "197 MB freed of 200 MB expected"},
        {A::deleteImmediately, 9, 50'000'000, 60'000'000, false, "60 MB freed"},
        {A::deleteImmediately, 9, 0, -4096, false, "0 bytes freed"},
    };
    for (const Case& c : cases) {
        DeleteOutcome outcome;
        outcome.action = c.action;
        outcome.bytes = c.bytes;
        outcome.predicted = c.predicted;
        outcome.measured = c.measured;
        outcome.putBack = c.putBack;
        EXPECT_EQ(DeleteToastText::bytes(outcome, english), c.shown);
    }
    // The count beside the meter stops at the total; the meter's value does not.
    EXPECT_EQ(DeleteToastText::progress(1300, 1000, english), "1,000 of 1,000");
    // 1300 / 1000 would be 1.3, so the fraction is held at exactly 1.0 and the meter can't run
    // past its end.
    EXPECT_EQ(DeleteToastText::fraction(1300, 1000), 1.0);
    EXPECT_EQ(DeleteToastText::progressValue(1300, 1000, english), "1,300 of 1,000 items");
    // The title counts all 25 failures while the list below it stops at 20, so the two numbers may
    // differ.
    EXPECT_EQ(DeleteToastText::failuresTitle(25), "25 failed");
    EXPECT_EQ(DeleteToastText::listed(std::vector<DeleteFailure>(25)).size(), 20u);
}

}  // namespace delete_texts_tests
}  // namespace varnel
