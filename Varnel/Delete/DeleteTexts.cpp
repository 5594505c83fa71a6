/*
 * Turns a delete plan, or the status and outcome of a delete, into the sentences shown for it,
 * keeping no state beyond a few constant strings. For the sheet, title() and detail() test the
 * special cases first, everything already in a Trash and then nothing deletable, before they word
 * the ordinary question. notes() sorts the items that need explaining into groups and writes at
 * most one note for each. For the toast, message() words the result and bytes() compares the space
 * measured with the space predicted. Both halves share the two number helpers, so a count looks
 * the same wherever the same helper is used.
 */
#include "Varnel/Delete/DeleteTexts.h"

#include <algorithm>

#include "Varnel/Design/Formats.h"

namespace varnel {
namespace {

const QString open = QStringLiteral("\u201C"), close = QStringLiteral("\u201D");
// Compared exactly, case included. rows() skips items of this name and notes() does not report
// their refusal.
const QString dsStore = QStringLiteral(".DS_Store");

// With an English locale 1234 becomes "1,234" here and "1234" in plain().
QString grouped(int64_t count, const QLocale& locale) { return locale.toString(qlonglong(count)); }
QString plain(int64_t count) { return QString::number(count); }

}  // namespace

namespace DeleteSheetText {

// An empty plan would give "0 items", so title() calls this only after it has ruled out that
// nothing is deletable.
QString noun(const DeletePlan& plan, const QLocale& locale) {
    const std::vector<DeleteItem> acted = plan.deletable();
    if (acted.size() == 1) return open + Formats::display(acted.front().name) + close;
    return grouped(int64_t(acted.size()), locale) + QStringLiteral(" items");
}

bool nothingDeletable(const DeletePlan& plan) { return plan.deletable().empty(); }

namespace {

// Whether every row of a move to the Trash is in a Trash already: the title
// and detail then say so, and no note repeats it.
bool allInTrash(const DeletePlan& plan) {
    // The count of visible items is rebuilt from rows(): seven items give 5 shown and 2 more, so
    // all seven must be in a Trash. The test for more than zero keeps an empty plan, where 0
    // equals 0, from passing.
    const int64_t inTrash = int64_t(plan.inTrash().size());
    return inTrash > 0 && inTrash == int64_t(rows(plan).shown.size()) + rows(plan).more;
}

}  // namespace

QString title(const DeletePlan& plan, const QLocale& locale) {
    // Tested before nothingDeletable(), so a plan that meets both conditions gets the more exact
    // title.
    if (allInTrash(plan)) {
        const std::vector<DeleteItem> inTrash = plan.inTrash();
        if (inTrash.size() == 1)
            return open + Formats::display(inTrash.front().name) + close + QStringLiteral(" is already in the Trash");
        return QStringLiteral("These ") + grouped(int64_t(inTrash.size()), locale) +
               QStringLiteral(" items are already in the Trash");
    }
    if (nothingDeletable(plan)) {
        switch (plan.action) {
        case DeleteAction::moveToTrash: return QStringLiteral("Nothing here can go to the Trash");
        case DeleteAction::deleteImmediately: return QStringLiteral("Nothing here can be deleted");
        case DeleteAction::emptyTrash: return QStringLiteral("The Trash can't be emptied");
        }
    }
    switch (plan.action) {
    case DeleteAction::moveToTrash: return QStringLiteral("Move ") + noun(plan, locale) + QStringLiteral(" to the Trash?");
    case DeleteAction::deleteImmediately:
        return QStringLiteral("Delete ") + noun(plan, locale) + QStringLiteral(" immediately?");
    // Leaves the switch for the return below it, so the function has a value to return on every
    // path.
    case DeleteAction::emptyTrash: break;
    }
    return QStringLiteral("Empty the Trash?");
}

namespace {

// What happens to the space, and whether it can be undone.
QString spaceDetail(const DeletePlan& plan, const QLocale& locale) {
    // The same two tests in the same order as in title(), so that question and explanation always
    // describe the same case. Change them together.
    if (allInTrash(plan)) {
        return plan.inTrash().size() == 1
                   ? QStringLiteral("It can't go to the Trash again. Delete it immediately to free its space, or "
                                    "empty the Trash.")
                   : QStringLiteral("They can't go to the Trash again. Delete them immediately to free their space, "
                                    "or empty the Trash.");
    }
    if (nothingDeletable(plan)) {
        return plan.action == DeleteAction::moveToTrash
                   ? QStringLiteral("Nothing moves to the Trash, so no space changes.")
                   : QStringLiteral("Nothing is deleted, so no space is freed.");
    }
    const bool one = plan.deletable().size() == 1;
    // The total is the size of what goes; the freed part can be smaller, because data shared
    // through hard links or clones stays on disk while another file uses it.
    const int64_t total = plan.totalNow(), freed = plan.freedNow();
    if (plan.action == DeleteAction::moveToTrash) {
        // A move quotes the total and not the freed amount, since the space is still taken while
        // the items lie in the Trash.
        return Formats::bytes(total, locale) +
               QStringLiteral(" moves to the Trash. The space comes back when you empty the Trash, and Ctrl+Z puts ") +
               (one ? QStringLiteral("it") : QStringLiteral("the items")) + QStringLiteral(" back.");
    }
    // Both openings stop at "and" because the amount completes the sentence: "It skips the Trash
    // and 12 MB is freed right away."
    QString text = plan.action == DeleteAction::deleteImmediately
                       ? (one ? QStringLiteral("It skips") : QStringLiteral("They skip")) + QStringLiteral(" the Trash and")
                       : QStringLiteral("Everything in the Trash is deleted for good and");
    // With unknown sizes and a known sum of 0, a figure would wrongly promise that nothing is
    // freed, so words replace it. A sum of 0 with no unknown sizes is still shown as a number.
    const QString amount = plan.unknownSizes >= 1 && freed == 0 ? QStringLiteral("the space it takes")
                                                                 : Formats::bytes(freed, locale);
    text += QLatin1Char(' ') + amount + QStringLiteral(" is freed right away. You can't undo this.");
    // Differences up to 1,000,000 bytes go unmentioned. With a total of 50,000,000 and 30,000,000
    // freed, the sentence names the remaining 20,000,000.
    if (total - freed > 1'000'000) {
        text += QLatin1Char(' ') + Formats::bytes(total - freed, locale) +
                QStringLiteral(" stays in use by hard links or clones outside the selection.");
    }
    // Needs a known amount to add to; with 0 freed, the wording chosen above already leaves the
    // size open.
    if (plan.unknownSizes >= 1 && freed >= 1) {
        text += QStringLiteral(" This scan doesn't hold ") +
                (plan.unknownSizes == 1 ? QStringLiteral("1 item") : plain(plan.unknownSizes) + QStringLiteral(" items")) +
                QStringLiteral(" in the Trash, so more may be freed.");
    }
    return text;
}

// What goes with the items that can go now: their launchers in the app
// menu, which would run nothing without them. Empty when there are none.
QString companions(const DeletePlan& plan, const QLocale& locale) {
    const std::vector<DeleteItem> acted = plan.deletable();
    int64_t launchers = 0;
    // Counted over the deletable items alone, so launchers of items that stay behind are not
    // announced as going.
    for (const DeleteItem& item : acted) launchers += int64_t(item.companions.size());
    if (launchers == 0) return {};
    // Whole sentences, one for each case, so that each reads (and would
    // translate) as one.
    const QString count = grouped(launchers, locale);
    // False for both permanent actions, which share the "deleted" wording.
    const bool trash = plan.action == DeleteAction::moveToTrash;
    // Two numbers choose the sentence: one app with 2 launchers gives "Its 2 launchers", two apps
    // with 3 give "3 launchers" and "their apps".
    if (acted.size() == 1) {
        if (launchers == 1) {
            return trash ? QStringLiteral("Its launcher in the app menu goes to the Trash with it.")
                         : QStringLiteral("Its launcher in the app menu is deleted with it.");
        }
        return (trash ? QStringLiteral("Its %1 launchers in the app menu go to the Trash with it.")
                      : QStringLiteral("Its %1 launchers in the app menu are deleted with it."))
            .arg(count);
    }
    if (launchers == 1) {
        return trash ? QStringLiteral("1 launcher in the app menu goes to the Trash with its app.")
                     : QStringLiteral("1 launcher in the app menu is deleted with its app.");
    }
    return (trash ? QStringLiteral("%1 launchers in the app menu go to the Trash with their apps.")
                  : QStringLiteral("%1 launchers in the app menu are deleted with their apps."))
        .arg(count);
}

}  // namespace

QString detail(const DeletePlan& plan, const QLocale& locale) {
    QString text = spaceDetail(plan, locale);
    const QString along = companions(plan, locale);
    // The space is joined only when a sentence follows, so the detail has no trailing blank.
    if (!along.isEmpty()) text += QLatin1Char(' ') + along;
    return text;
}

namespace {

// What follows the subject of an administrator's note, by the action and
// the helper's state. Where the helper cannot act, the advice to delete
// them immediately would only lead to a refusal: the helper's own sentence
// about its state is given instead.
QString administratorTail(const DeletePlan& plan, bool one) {
    // The result continues the caller's sentence, starting with " and", a full stop or a comma, so
    // the subject must end without punctuation. The flag must match the subject's number, or "it"
    // and "them" go wrong.
    const QString them = one ? QStringLiteral("it") : QStringLiteral("them");
    if (plan.action == DeleteAction::moveToTrash) {
        return QStringLiteral(" and can't go to the Trash. ") +
               (plan.helperReady ? QStringLiteral("Use Delete Immediately for ") + them + QLatin1Char('.')
                                 : plan.helperNote);
    }
    if (plan.helperReady)
        return QStringLiteral(". The system will ask for an administrator password to delete ") + them + QLatin1Char('.');
    // Gives, for one item, "One item belongs to another user or the system, so it is skipped." and
    // then the helper's note.
    return QStringLiteral(", so ") + (one ? QStringLiteral("it is") : QStringLiteral("they are")) +
           QStringLiteral(" skipped. ") + plan.helperNote;
}

}  // namespace

// The order is fixed: items of other owners, items in locked folders, items already in the Trash,
// refused items. The groups hold pointers into the plan's items, which stay valid because the plan
// is not changed during the call.
QStringList notes(const DeletePlan& plan) {
    QStringList out;
    std::vector<const DeleteItem*> administrator, folderLocked, refused;
    for (const DeleteItem& item : plan.items) {
        // A refusal outranks the need for an administrator, so an item with both is explained
        // once, among the refused.
        if (!item.refusal && item.needsAdministrator) (item.folderLocked ? folderLocked : administrator).push_back(&item);
        if (item.refusal && QString::fromStdString(item.name) != dsStore) refused.push_back(&item);
    }
    if (!administrator.empty()) {
        const bool one = administrator.size() == 1;
        out << (one ? QStringLiteral("One item belongs") : plain(int64_t(administrator.size())) + QStringLiteral(" items belong")) +
                   QStringLiteral(" to another user or the system") + administratorTail(plan, one);
    }
    if (!folderLocked.empty()) {
        // The items are the user's own: the folder they lie in is named.
        const bool one = folderLocked.size() == 1;
        const QString folder = open + Formats::display(folderLocked.front()->folder) + close;
        // Decides between "their folder" and "their folders": three items from one folder name it
        // alone, while items from two folders name the first one "among them".
        const bool sameFolder = std::all_of(folderLocked.begin(), folderLocked.end(), [&](const DeleteItem* item) {
            return item->folder == folderLocked.front()->folder;
        });
        QString subject;
        if (one) {
            subject = open + Formats::display(folderLocked.front()->name) + close +
                      QStringLiteral(" is yours, but its folder ") + folder + QStringLiteral(" belongs");
        } else if (sameFolder) {
            subject = plain(int64_t(folderLocked.size())) + QStringLiteral(" items are yours, but their folder ") +
                      folder + QStringLiteral(" belongs");
        } else {
            subject = plain(int64_t(folderLocked.size())) + QStringLiteral(" items are yours, but their folders, ") +
                      folder + QStringLiteral(" among them, belong");
        }
        out << subject + QStringLiteral(" to another user or the system") + administratorTail(plan, one);
    }
    // Covers the mixed case alone. When everything is in the Trash, title() and detail() have said
    // so.
    if (const std::vector<DeleteItem> inTrash = plan.inTrash(); !inTrash.empty() && !allInTrash(plan)) {
        out << (inTrash.size() == 1
                    ? open + Formats::display(inTrash.front().name) + close +
                          QStringLiteral(" is already in the Trash, so it stays there. Use Delete Immediately for it.")
                    : plain(int64_t(inTrash.size())) +
                          QStringLiteral(" items are already in the Trash, so they stay there. Use Delete Immediately "
                                         "for them."));
    }
    if (!refused.empty()) {
        const QString name = Formats::display(refused.front()->name);
        // The dereference holds because an item enters this list only with a refusal. The first
        // item's name and reason stand for the whole group, whatever the reasons of the others.
        const QString reason = QString::fromStdString(*refused.front()->refusal);
        if (refused.size() == 1) {
            out << open + name + close + QStringLiteral(" is left alone: ") + reason;
        } else {
            out << plain(int64_t(refused.size())) + QStringLiteral(" items are left alone. ") + open + name + close +
                       QStringLiteral(": ") + reason;
        }
    }
    return out;
}

Rows rows(const DeletePlan& plan) {
    Rows out;
    int64_t visible = 0;
    for (const DeleteItem& item : plan.items) {
        // Skipped before counting, so such a file neither fills one of the five rows nor adds to
        // "more".
        if (QString::fromStdString(item.name) == dsStore) continue;
        // The count runs on past five while the list stops growing. Seven visible items give 5
        // rows and 2 more; three would give -2, which the maximum below turns into 0.
        if (++visible <= 5) out.shown.push_back(item);
    }
    out.more = std::max<int64_t>(0, visible - 5);
    return out;
}

QString moreLine(int64_t more, const QLocale& locale) {
    return QStringLiteral("and ") + grouped(more, locale) + QStringLiteral(" more");
}

bool locked(const DeleteItem& item) { return item.needsAdministrator || item.refusal.has_value(); }

// Meant for items that pass locked(): one with neither a refusal nor an administrator's need would
// still get an ownership text. A refusal's own reason comes first.
QString lockLabel(const DeleteItem& item) {
    if (item.refusal) return QString::fromStdString(*item.refusal);
    return item.folderLocked ? QStringLiteral("Its folder belongs to another user or the system")
                             : QStringLiteral("Owned by another user or the system");
}

QString size(const DeleteItem& item, const QLocale& locale) {
    // A dash marks a size that is not known; a known size of zero is still written as a number.
    return item.bytes ? Formats::bytes(*item.bytes, locale) : QStringLiteral("\u2014");
}

QString actionTitle(const DeletePlan& plan) {
    // Asked first because the plan's action is still a move in this case, and the switch would
    // title the button "Move to Trash".
    if (plan.offersDeleteInstead()) return QStringLiteral("Delete Immediately\u2026");
    switch (plan.action) {
    case DeleteAction::moveToTrash: return QStringLiteral("Move to Trash");
    case DeleteAction::deleteImmediately: return QStringLiteral("Delete Immediately");
    case DeleteAction::emptyTrash: break;
    }
    return QStringLiteral("Empty Trash");
}

bool offersNothing(const DeletePlan& plan) { return nothingDeletable(plan) && !plan.offersDeleteInstead(); }

// Ties the default to both the kind of action and its content, so a permanent delete needs a
// deliberate change of focus before Return confirms it.
bool returnConfirms(const DeletePlan& plan) {
    return plan.action == DeleteAction::moveToTrash && !nothingDeletable(plan);
}

}  // namespace DeleteSheetText

namespace DeleteToastText {

QString message(const DeleteStatus& status, const QLocale& locale) {
    // The ellipsis marks work without a measured progress; with progress the text stands as it is.
    if (status.isWorking()) return status.progress ? status.text : status.text + QStringLiteral("\u2026");
    const DeleteOutcome& outcome = status.outcome;
    // Nothing done is never told as done: one failure says itself, more say
    // that nothing happened (the popup lists them).
    if (outcome.done == 0 && !outcome.failures.empty()) {
        if (outcome.failures.size() == 1) return QString::fromStdString(outcome.failures.front().reason);
        // Tested before the action, whose wording would speak of a move or a delete and not of a
        // return.
        if (outcome.putBack) return QStringLiteral("Nothing was put back");
        switch (outcome.action) {
        case DeleteAction::emptyTrash: return QStringLiteral("The Trash was not emptied");
        case DeleteAction::deleteImmediately: return QStringLiteral("Nothing was deleted");
        case DeleteAction::moveToTrash: return QStringLiteral("Nothing was moved to the Trash");
        }
    }
    // Reached after a partial success too: 3 done and 2 failed still reads "3 items", with the
    // failures left out of this sentence.
    const QString count =
        outcome.done == 1 ? QStringLiteral("1 item") : grouped(outcome.done, locale) + QStringLiteral(" items");
    switch (outcome.action) {
    case DeleteAction::emptyTrash: return QStringLiteral("Emptied the Trash");
    case DeleteAction::deleteImmediately: return QStringLiteral("Deleted ") + count;
    // A move has two possible wordings, so it is settled after the switch, where a put-back is
    // told apart from a move.
    case DeleteAction::moveToTrash: break;
    }
    if (outcome.putBack) return QStringLiteral("Put back ") + count;
    return QStringLiteral("Moved ") + count +
           (outcome.trashOutsideScan ? QStringLiteral(" to the Trash, outside this scan") : QStringLiteral(" to the Trash"));
}

std::optional<QString> bytes(const DeleteOutcome& outcome, const QLocale& locale) {
    if (outcome.putBack) return std::nullopt;
    if (outcome.action == DeleteAction::moveToTrash) {
        // A move shows the size of what was moved, with no "freed"; below 1 byte there is no text
        // at all.
        if (outcome.bytes >= 1) return Formats::bytes(outcome.bytes, locale);
        return std::nullopt;
    }
    if (!outcome.measured) return std::nullopt;
    // A negative measurement is shown as zero, while the shortfall below still uses the raw value.
    QString text = Formats::bytes(std::max<int64_t>(*outcome.measured, 0), locale) + QStringLiteral(" freed");
    const int64_t shortfall = outcome.predicted - *outcome.measured;
    // The tolerance is 1,000,000 bytes below a prediction of 100,000,000 and one percent from
    // there on, so the two rules meet at the boundary. Predicted 50,000,000 and measured
    // 48,500,000 fall short by 1,500,000, which adds "of 50 MB expected".
    const bool short_ = outcome.predicted < 100'000'000 ? shortfall > 1'000'000 : shortfall > outcome.predicted / 100;
    if (short_) text += QStringLiteral(" of ") + Formats::bytes(outcome.predicted, locale) + QStringLiteral(" expected");
    return text;
}

QString progress(int64_t done, int64_t total, const QLocale& locale) {
    return grouped(std::min(done, total), locale) + QStringLiteral(" of ") + grouped(total, locale);
}

double fraction(int64_t done, int64_t total) {
    // No total counts as complete, which fills the meter and avoids a division by zero.
    if (total <= 0) return 1;
    // Held at 1.0 when more is done than was expected: 12 of 10 gives a full meter.
    return std::min(double(done) / double(total), 1.0);
}

QString progressValue(int64_t done, int64_t total, const QLocale& locale) {
    // The same 12 of 10 is given here as it stands, while progress() would say "10 of 10".
    return grouped(done, locale) + QStringLiteral(" of ") + grouped(total, locale) + QStringLiteral(" items");
}

QString failuresTitle(size_t count) { return QString::number(count) + QStringLiteral(" failed"); }

std::vector<DeleteFailure> listed(const std::vector<DeleteFailure>& failures) {
    // The smaller of the two counts keeps the end iterator inside the vector: 25 failures give the
    // first 20, 3 give all 3.
    return {failures.begin(), failures.begin() + std::ptrdiff_t(std::min(failures.size(), listedFailures))};
}

}  // namespace DeleteToastText
}  // namespace varnel
