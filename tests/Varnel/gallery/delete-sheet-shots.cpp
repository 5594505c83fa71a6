// The delete sheet as PNG pictures, light and dark: Move to Trash and
// Delete Immediately with the keyboard on each of their buttons, and the
// sheet of an item that is in the Trash already.
//
// usage: varnel-delete-sheet-shots OUTPUT_FOLDER (under xvfb-run)

#include <cstdio>
#include <string>

#include <QApplication>
#include <QDir>

#include "ShotSupport.h"
#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/VarnelButtonStyle.h"

namespace {

using namespace varnel;

// Photographs the delete sheet in each of its states from plans filled in by hand. `item` makes a
// row and `planOf` gathers rows into a plan, which `main` hands to a `DeleteSheet` with two empty
// callbacks and saves through `shots::save`. The appearance is set before the sheets of that look
// are built. Each look gives six pictures: two actions times two focused buttons, plus two sheets
// with an item in the Trash, so a full run writes twelve.
DeleteItem item(const std::string& name, const std::string& folder, int64_t bytes, Kind kind) {
    DeleteItem made;
    made.id = "/home/ada/" + name;
    made.node = 1;
    made.name = name;
    made.folder = folder;
    made.bytes = bytes;
    made.kind = kind;
    return made;
}

DeletePlan planOf(DeleteAction action, std::vector<DeleteItem> items) {
    DeletePlan plan;
    plan.id = DeletePlan::nextID();
    plan.action = action;
    plan.items = std::move(items);
    // Sums only the rows that `actionable()` returns, so `action` and `items` are filled in first;
    // a row without a known size adds 0.
    for (const DeleteItem& row : plan.actionable()) plan.total += row.bytes.value_or(0);
    plan.userTotal = plan.total;
    // A move to the Trash leaves `freed` and `userFreed` at their defaults.
    if (action != DeleteAction::moveToTrash) plan.freed = plan.userFreed = plan.total;
    plan.helperReady = true;
    return plan;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt takes the options it knows out of `argc` and `argv` here, so the count below sees only
    // what is left.
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnel-delete-sheet-shots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const DeleteItem form = item("tax-form-2025.pdf", "~/Documents", 2'400'000, Kind::documents);
    DeleteItem old = item("old-report.pdf", "~/.local/share/Trash/files", 18'300'000, Kind::documents);
    old.inTrash = true;
    bool ok = true;
    for (const auto& [appearance, appearanceName] :
         {std::pair{Appearance{false, false}, "light"}, std::pair{Appearance{true, false}, "dark"}}) {
        setCurrentAppearance(appearance);
        const QString look = QString::fromLatin1(appearanceName);
        for (const auto& [action, sheetName] : {std::pair{DeleteAction::moveToTrash, "move-to-trash"},
                                                std::pair{DeleteAction::deleteImmediately, "delete-immediately"}}) {
            for (const char* focused : {"cancel", "action"}) {
                DeleteSheet sheet(planOf(action, {form}), [] {}, [] {});
                sheet.show();
                sheet.activateWindow();
                // A button gets keyboard focus only in the active window. The result is not
                // checked: after ten seconds the picture is taken anyway.
                shots::waitUntil([&] { return sheet.isActiveWindow(); });
                // As Tab leaves it: the focus ring shows.
                StyledButton* button = std::string(focused) == "cancel" ? sheet.cancelButton() : sheet.actionButton();
                button->setFocus(Qt::TabFocusReason);
                // `save` stands left of `&&`, so one failed picture does not skip the later ones,
                // yet still makes the exit code 1.
                ok = shots::save(&sheet, folder,
                                 QStringLiteral("%1-focus-%2-%3").arg(QString::fromLatin1(sheetName),
                                                                      QString::fromLatin1(focused), look)) &&
                     ok;
            }
        }
        DeleteSheet inTrash(planOf(DeleteAction::moveToTrash, {old}), [] {}, [] {});
        ok = shots::save(&inTrash, folder, QStringLiteral("already-in-trash-%1").arg(look)) && ok;
        DeleteSheet some(planOf(DeleteAction::moveToTrash, {form, old}), [] {}, [] {});
        ok = shots::save(&some, folder, QStringLiteral("move-with-one-in-trash-%1").arg(look)) && ok;
    }
    return ok ? 0 : 1;
}
