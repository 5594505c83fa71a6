#pragma once
// Every sentence the delete sheet and the delete toast show, worked out from
// the plan or the status they are given. Counts in running text are grouped
// by the locale; the counts marked plain are digits without grouping. Byte
// counts are file sizes (Formats::bytes). Pure; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "Varnel/Model/DeletePlan.h"

namespace varnel {

namespace DeleteSheetText {

// Whether nothing in the plan can go now (all refused, or all need an
// administrator and the helper is not ready): the sheet then says so and
// offers no action.
bool nothingDeletable(const DeletePlan& plan);
// The one actionable item's name in curly quotes, else "<n> items".
QString noun(const DeletePlan& plan, const QLocale& locale = QLocale());
QString title(const DeletePlan& plan, const QLocale& locale = QLocale());
// What happens to the space, then what goes with the items (an AppImage's
// launchers in the app menu), in one short sentence when anything does.
QString detail(const DeletePlan& plan, const QLocale& locale = QLocale());
// None, one or two sentences: who owns the administrator's items, then what
// is left alone and why.
QStringList notes(const DeletePlan& plan);

// The rows of the sheet: the first five items that are not ".DS_Store",
// and how many of those items are left for the "and N more" line.
struct Rows {
    std::vector<DeleteItem> shown;
    int64_t more = 0;
};
Rows rows(const DeletePlan& plan);
QString moreLine(int64_t more, const QLocale& locale = QLocale());
// Whether a row carries the lock, and what the lock says.
bool locked(const DeleteItem& item);
QString lockLabel(const DeleteItem& item);
QString size(const DeleteItem& item, const QLocale& locale = QLocale());

// The action button's title; for a move of items already in the Trash, the
// delete at once it offers instead ("Delete Immediately…").
QString actionTitle(const DeletePlan& plan);
// Whether the sheet offers no action at all: nothing can go, and nothing
// else is offered instead. It then has one button, which closes it.
bool offersNothing(const DeletePlan& plan);
// The default answer, where the sheet's focus starts: the action only for a
// move to the Trash with something to move; else Cancel (the two that
// cannot be undone, and a delete offered instead of a move).
bool returnConfirms(const DeletePlan& plan);

}  // namespace DeleteSheetText

namespace DeleteToastText {

QString message(const DeleteStatus& status, const QLocale& locale = QLocale());
// The size beside a finished outcome ("12 MB", "48.5 MB freed of 50 MB
// expected"); absent when there is none to show.
std::optional<QString> bytes(const DeleteOutcome& outcome, const QLocale& locale = QLocale());
// "<done> of <total>" beside the meter, done capped at total; and the
// meter's fraction and accessible value, done not capped.
QString progress(int64_t done, int64_t total, const QLocale& locale = QLocale());
double fraction(int64_t done, int64_t total);
QString progressValue(int64_t done, int64_t total, const QLocale& locale = QLocale());
QString failuresTitle(size_t count);
// The failures the popup lists: the first twenty.
std::vector<DeleteFailure> listed(const std::vector<DeleteFailure>& failures);
constexpr size_t listedFailures = 20;

}  // namespace DeleteToastText

}  // namespace varnel
