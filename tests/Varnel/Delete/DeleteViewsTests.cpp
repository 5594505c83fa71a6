// The delete sheet and toast as widgets: Return, Enter and Space on the
// focused button and Return on none, Escape, a plan replaced in place, a disabled action; the
// toast's parts for each status, its running count, the failures popup and
// its two requests; a toast whose status changes keeps its objects and the
// focus, and looks as one made for the new status.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QKeySequence>
#include <QTest>
#include <QTimer>

#include "Varnel/Delete/DeleteParts.h"
#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Delete/DeleteTexts.h"
#include "Varnel/Delete/DeleteToast.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "tests/Varnel/Design/ShownParts.h"

namespace varnel {
namespace delete_views_tests {

DeletePlan planFor(DeleteAction action, int items, bool actionable = true) {
    DeletePlan plan;
    plan.id = DeletePlan::nextID();
    plan.action = action;
    for (int i = 0; i < items; ++i) {
        DeleteItem item;
        item.id = "/data/item" + std::to_string(i);
        item.name = "item" + std::to_string(i);
        item.folder = "/data";
        item.bytes = 1000 * (i + 1);
        item.needsAdministrator = !actionable;
        plan.items.push_back(item);
    }
    return plan;
}

struct Answers {
    int confirmed = 0, cancelled = 0;
    std::unique_ptr<DeleteSheet> sheet(const DeletePlan& plan) {
        auto made = std::make_unique<DeleteSheet>(plan, [this] { ++confirmed; }, [this] { ++cancelled; });
        made->show();
        return made;
    }
};

// The keyboard as a user has it: the sheet opens with the focus on its
// default (the action to move to the Trash, Cancel for the permanent two);
// Tab and Shift+Tab move it; Return, Enter and Space press the button that
// has it, as the accessibility tree says. So an untouched sheet still
// cancels a permanent delete on Return, and Return on the focused red button
// deletes, as Space does.
TEST(DeleteSheet, ReturnEnterAndSpacePressTheButtonThatHasTheKeyboard) {
    enum class Button { cancel, action };
    struct Case {
        DeleteAction action;
        std::vector<int> moves;  // Qt::Key_Tab or Qt::Key_Backtab, in order
        int key;
        Button pressed;
    };
    using A = DeleteAction;
    const Button cancel = Button::cancel, action = Button::action;
    std::vector<Case> cases;
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)}) {
        cases.insert(cases.end(), {
            {A::moveToTrash, {}, key, action},
            {A::moveToTrash, {Qt::Key_Backtab}, key, cancel},
            {A::moveToTrash, {Qt::Key_Tab}, key, cancel},
            {A::moveToTrash, {Qt::Key_Tab, Qt::Key_Tab}, key, action},
            {A::deleteImmediately, {}, key, cancel},
            {A::deleteImmediately, {Qt::Key_Tab}, key, action},
            {A::deleteImmediately, {Qt::Key_Backtab}, key, action},
            {A::deleteImmediately, {Qt::Key_Tab, Qt::Key_Backtab}, key, cancel},
            {A::emptyTrash, {}, key, cancel},
            {A::emptyTrash, {Qt::Key_Tab}, key, action},
            {A::emptyTrash, {Qt::Key_Backtab, Qt::Key_Tab}, key, cancel},
        });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << int(c.action) << ", " << c.moves.size() << " moves, key "
                                        << QKeySequence(c.key).toString().toStdString());
        Answers answers;
        auto sheet = answers.sheet(planFor(c.action, 2));
        QApplication::setActiveWindow(sheet.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        for (int move : c.moves) QTest::keyClick(QApplication::focusWidget(), Qt::Key(move));
        QWidget* expected = c.pressed == Button::action ? static_cast<QWidget*>(sheet->actionButton())
                                                        : static_cast<QWidget*>(sheet->cancelButton());
        ASSERT_EQ(QApplication::focusWidget(), expected);
        // What a screen reader says has the focus.
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(sheet.get())->focusChild();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(QAccessible::Name), static_cast<QAbstractButton*>(expected)->text());
        EXPECT_TRUE(focused->state().focused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(c.key));
        EXPECT_EQ(answers.confirmed, c.pressed == Button::action ? 1 : 0);
        EXPECT_EQ(answers.cancelled, c.pressed == Button::cancel ? 1 : 0);
    }
}

// With the keyboard on no button, Return and Enter press the default: the
// action only for a move to the Trash. Escape cancels.
TEST(DeleteSheet, ReturnWithTheFocusOnNoButtonPressesTheDefault) {
    using A = DeleteAction;
    for (const auto& [action, confirms] : {std::pair{A::moveToTrash, true}, std::pair{A::deleteImmediately, false},
                                           std::pair{A::emptyTrash, false}}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            Answers answers;
            auto sheet = answers.sheet(planFor(action, 2));
            QApplication::setActiveWindow(sheet.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
            QApplication::focusWidget()->clearFocus();
            QTest::keyClick(sheet.get(), key);
            EXPECT_EQ(answers.confirmed, confirms ? 1 : 0) << int(action);
            EXPECT_EQ(answers.cancelled, confirms ? 0 : 1) << int(action);
        }
    }
    Answers answers;
    auto sheet = answers.sheet(planFor(DeleteAction::deleteImmediately, 1));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(answers.cancelled, 1);
}

// What assistive technology meets: a modal dialog named with the sheet's
// question, its two buttons named with what they do, and the rows of the
// items it lists.
TEST(DeleteSheet, AssistiveTechnologyMeetsAModalDialogWithNamedButtons) {
    struct Case {
        DeleteAction action;
        const char* title;
        const char* button;
    };
    for (const auto& [action, title, button] :
         {Case{DeleteAction::moveToTrash, "Move 2 items to the Trash?", "Move to Trash"},
          Case{DeleteAction::deleteImmediately, "Delete 2 items immediately?", "Delete Immediately"}}) {
        Answers answers;
        auto sheet = answers.sheet(planFor(action, 2));
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(sheet.get());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        EXPECT_TRUE(dialog->state().modal);
        EXPECT_EQ(dialog->text(QAccessible::Name).toStdString(), title);
        for (QWidget* widget : {static_cast<QWidget*>(sheet->actionButton()), static_cast<QWidget*>(sheet->cancelButton())}) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->role(), QAccessible::Button);
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->actionButton())->text(QAccessible::Name).toStdString(),
                  button);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->cancelButton())->text(QAccessible::Name).toStdString(),
                  "Cancel");
    }
}

TEST(DeleteSheet, ANewerPlanReplacesTheContentAndNoActionableItemDisablesTheAction) {
    Answers answers;
    auto sheet = answers.sheet(planFor(DeleteAction::moveToTrash, 7, false));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(sheet->findChild<KitText*>(QStringLiteral("delete title"))->text(), "Nothing here can go to the Trash");
    EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("delete row")).size(), 5);
    EXPECT_EQ(sheet->findChild<KitText*>(QStringLiteral("delete more"))->text(), "and 2 more");
    QTest::keyClick(sheet.get(), Qt::Key_Return);  // nothing to confirm: Return cancels
    EXPECT_EQ(answers.confirmed, 0);
    EXPECT_EQ(answers.cancelled, 1);

    const DeletePlan next = planFor(DeleteAction::deleteImmediately, 1);
    sheet->setPlan(next);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet->plan().id, next.id);
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(sheet->actionButton()->text(), "Delete Immediately");
    EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("delete row")).size(), 1);
    EXPECT_EQ(sheet->findChild<KitText*>(QStringLiteral("delete more")), nullptr);
    EXPECT_EQ(sheet->width(), DeleteSheet::contentWidth);
    sheet->actionButton()->click();
    EXPECT_EQ(answers.confirmed, 1);
    // Withdrawn by the window, it answers nothing more.
    sheet->withdraw();
    sheet->reject();
    EXPECT_EQ(answers.cancelled, 1);
}

// The part of type T named `name` (any name: null) that the toast shows;
// null when it shows none.
template <typename T>
T* part(const QWidget& toast, const char* name = nullptr) {
    for (T* found : toast.findChildren<T*>(name ? QString::fromLatin1(name) : QString())) {
        if (found->isVisibleTo(&toast)) return found;
    }
    return nullptr;
}

TEST(DeleteToast, PartsFollowTheStatus) {
    DeleteToast toast;
    int undos = 0, dismissals = 0;
    QObject::connect(&toast, &DeleteToast::undoRequested, [&] { ++undos; });
    QObject::connect(&toast, &DeleteToast::dismissRequested, [&] { ++dismissals; });

    // At work: the meter follows both counters, the count stops at the total.
    auto progress = std::make_shared<DeleteProgress>(1000);
    progress->local.add(700);
    progress->helper = 600;
    toast.show(DeleteStatus::working(QStringLiteral("Deleting 2 items"), progress), false);
    EXPECT_EQ(toast.countText(), "1,000 of 1,000");
    auto* meter = part<Meter>(toast);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->value(), 1.0);
    EXPECT_EQ(meter->accessibleDescription(), "1,300 of 1,000 items");
    EXPECT_EQ(part<QAbstractButton>(toast, "dismiss delete"), nullptr) << "a running delete cannot be dismissed";
    // The next tick reads the counters again (a busy machine may take a while to get to it).
    progress->helper = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast.countText() == "700 of 1,000"; }, 10000)) << toast.countText().toStdString();

    // A put-back at work: a spinner and an ellipsis.
    toast.show(DeleteStatus::working(QStringLiteral("Putting back 3 items"), nullptr), false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(part<DeleteSpinner>(toast), nullptr);
    EXPECT_EQ(part<KitText>(toast, "delete message")->text(), "Putting back 3 items\u2026");

    // Finished with twenty-five failures: the popup lists the first twenty.
    DeleteOutcome outcome;
    outcome.action = DeleteAction::moveToTrash;
    outcome.done = 2;
    outcome.bytes = 3000;
    for (int i = 0; i < 25; ++i) outcome.failures.push_back({"/x/f" + std::to_string(i), 13, "No.", true});
    toast.show(DeleteStatus::finished(outcome), true);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(part<Meter>(toast), nullptr);
    // Rebuilt while on show, its parts show and it takes their width.
    EXPECT_TRUE(part<KitText>(toast, "delete message")->isVisible());
    EXPECT_GT(toast.width(), 200);
    EXPECT_EQ(part<KitText>(toast, "delete size")->text(), "3 KB");
    auto* failures = part<StyledButton>(toast, "delete failures");
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures->text(), "25 failed");
    failures->click();
    ASSERT_NE(toast.failuresPopup(), nullptr);
    // The failed items' names are the popup's one-line texts (the reasons wrap).
    QList<KitText*> names = toast.failuresPopup()->findChildren<KitText*>();
    names.removeIf([](const KitText* text) { return text->elide() == Qt::ElideNone; });
    EXPECT_EQ(names.size(), 20);
    EXPECT_EQ(names.front()->text(), "f0");
    toast.failuresPopup()->close();
    part<StyledButton>(toast, "undo")->click();
    part<QAbstractButton>(toast, "dismiss delete")->click();
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(toast.height(), DeleteToast::toastHeight);

    // Without the undo list, no Undo.
    toast.show(DeleteStatus::finished(outcome), false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(part<StyledButton>(toast, "undo"), nullptr);
}

// Every line of every text a view shows is inside its widget.
void expectWhole(const QWidget& view) {
    for (const KitText* text : view.findChildren<KitText*>()) {
        if (!text->isVisible()) continue;
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
}

const char* const helperNote =
    "The helper only works when Varnel is installed system-wide, owned by root, and this copy is not. An "
    "administrator must install Varnel with its helper; then open the installed Varnel.";

// When nothing in a plan can go (owned by others with no helper, or left
// alone), the sheet says so, shows every reason whole, and offers only the
// way out: no destructive button, Return closes it.
// The put-back spinner turns only while it is on screen: a toast that
// hides it, or is hidden itself, no longer wakes the program.
TEST(DeleteToast, TheSpinnerTurnsOnlyOnScreen) {
    DeleteToast toast;
    toast.show(DeleteStatus::working(QStringLiteral("Putting back 3 items"), nullptr), false);
    toast.QWidget::show();
    auto* spinner = toast.findChild<DeleteSpinner*>();
    ASSERT_NE(spinner, nullptr);
    auto* turns = spinner->findChild<QTimer*>();
    ASSERT_NE(turns, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner->isVisible(); }, 5000));
    EXPECT_TRUE(turns->isActive());
    toast.hide();
    EXPECT_FALSE(turns->isActive()) << "a hidden toast";
    toast.QWidget::show();
    EXPECT_TRUE(turns->isActive());
    DeleteOutcome outcome;
    outcome.action = DeleteAction::moveToTrash;
    outcome.done = 1;
    toast.show(DeleteStatus::finished(outcome), true);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(turns->isActive()) << "a finished toast";
}

TEST(DeleteSheet, NothingDeletableIsSaidAndNoDestructiveButtonOffered) {
    struct Case {
        const char* what;
        DeleteAction action;
        int items;
        bool refused;
        const char* title;
    };
    const std::vector<Case> cases{
        {"a folder of another user, no helper", DeleteAction::deleteImmediately, 1, false, "Nothing here can be deleted"},
        {"Trash entries of others, no helper", DeleteAction::emptyTrash, 2, false, "The Trash can't be emptied"},
        {"items of others to the Trash", DeleteAction::moveToTrash, 1, false, "Nothing here can go to the Trash"},
        {"an item left alone", DeleteAction::deleteImmediately, 1, true, "Nothing here can be deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeletePlan plan = planFor(c.action, c.items, false);
        plan.freed = plan.total = 9'000'000;
        plan.helperNote = helperNote;
        if (c.refused) {
            plan.items.front().needsAdministrator = false;
            plan.items.front().refusal = "It is on a volume that is mounted read-only, and Varnel deletes nothing on "
                                         "such a volume, whoever asks for it and however it is asked for.";
        }
        Answers answers;
        auto sheet = answers.sheet(plan);
        QApplication::processEvents();
        EXPECT_EQ(sheet->findChild<KitText*>(QStringLiteral("delete title"))->text(), c.title);
        const QString detail = sheet->findChild<KitText*>(QStringLiteral("delete detail"))->text();
        EXPECT_FALSE(detail.contains(QStringLiteral("freed right away"))) << detail.toStdString();
        QStringList offered;
        for (const StyledButton* button : sheet->findChildren<StyledButton*>()) {
            if (button->isVisible() && button->isEnabled()) offered << button->text();
        }
        EXPECT_EQ(offered, QStringList{"OK"});
        const QString notes = sheet->findChild<KitText*>(QStringLiteral("delete note"))->text();
        // Without the helper, the advice is the helper's own sentence.
        const QString reason = c.refused ? QStringLiteral("however it is asked for.") : QString::fromUtf8(helperNote);
        EXPECT_TRUE(notes.endsWith(reason)) << notes.toStdString();
        expectWhole(*sheet);
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        EXPECT_EQ(answers.confirmed, 0);
        EXPECT_EQ(answers.cancelled, 1);
    }

    // Some items of others, no helper: only what can go is counted.
    DeletePlan some = planFor(DeleteAction::deleteImmediately, 2);
    some.items[1].needsAdministrator = true;
    some.total = 3000;
    some.freed = 9'003'000;
    some.userTotal = some.userFreed = 1000;
    some.helperNote = helperNote;
    Answers answers;
    auto sheet = answers.sheet(some);
    EXPECT_EQ(sheet->findChild<KitText*>(QStringLiteral("delete title"))->text(), "Delete \u201Citem0\u201D immediately?");
    EXPECT_TRUE(sheet->findChild<KitText*>(QStringLiteral("delete detail"))
                    ->text()
                    .startsWith(QStringLiteral("It skips the Trash and 1 KB is freed right away.")));
    EXPECT_TRUE(sheet->actionButton()->isVisible() && sheet->actionButton()->isEnabled());
}

// The failures popup shows each reason whole, however long.
TEST(DeleteToast, FailureReasonsShowWhole) {
    DeleteToast toast;
    toast.resize(600, DeleteToast::toastHeight);
    DeleteOutcome outcome;
    outcome.action = DeleteAction::deleteImmediately;
    outcome.failures.push_back({"/srv/old", EPERM,
                                std::string("It belongs to another user or the system, and the privileged helper isn't "
                                            "set up. ") + helperNote,
                                true});
    outcome.failures.push_back({"/srv/new", Deleter::changedCode, Deleter::changedSentence("/srv/new"), true});
    toast.show(DeleteStatus::finished(outcome), false);
    toast.QWidget::show();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* failures = part<StyledButton>(toast, "delete failures");
    ASSERT_NE(failures, nullptr);
    QTest::mouseClick(failures, Qt::LeftButton, {}, failures->rect().center());
    ASSERT_NE(toast.failuresPopup(), nullptr);
    QApplication::processEvents();
    expectWhole(*toast.failuresPopup());
    EXPECT_EQ(part<KitText>(toast, "delete message")->text(), "Nothing was deleted");
}

// The statuses a toast shows, each with whether Undo is offered.
struct Shown {
    const char* name;
    DeleteStatus status;
    bool canUndo;
};

std::vector<Shown> statuses(const std::shared_ptr<DeleteProgress>& progress) {
    DeleteOutcome trashed;
    trashed.action = DeleteAction::moveToTrash;
    trashed.done = 2;
    trashed.bytes = 3000;
    DeleteOutcome many = trashed;
    many.done = 123'456;
    many.bytes = 987'654'321;
    DeleteOutcome failed = trashed;
    for (int i = 0; i < 5; ++i) failed.failures.push_back({"/x/f" + std::to_string(i), EACCES, "No.", true});
    DeleteOutcome putBack;
    putBack.done = 3;
    putBack.putBack = true;
    return {
        {"a delete at work", DeleteStatus::working(QStringLiteral("Deleting 2 items"), progress), false},
        {"a put-back at work", DeleteStatus::working(QStringLiteral("Putting back 3 items"), nullptr), false},
        {"trashed, with Undo", DeleteStatus::finished(trashed), true},
        {"trashed, without Undo", DeleteStatus::finished(trashed), false},
        {"many trashed", DeleteStatus::finished(many), true},
        {"failures, with Undo", DeleteStatus::finished(failed), true},
        {"failures", DeleteStatus::finished(failed), false},
        {"put back", DeleteStatus::finished(putBack), false},
    };
}

// A toast on show in a window of its own, as over the map.
struct ShownToast {
    QWidget window;
    DeleteToast* toast = new DeleteToast(&window);
    ShownToast() {
        window.resize(900, 120);
        window.show();
    }
    std::string parts() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return test::shownParts(*toast);
    }
};

// Taken from any status to any other, the toast shows what a toast made
// for the second one shows, part for part, and keeps every object.
TEST(DeleteToast, EveryChangeOfStatusLooksAsAToastMadeForTheNewOne) {
    auto progress = std::make_shared<DeleteProgress>(1000);
    progress->local.add(300);
    const std::vector<Shown> shown = statuses(progress);
    ShownToast changed;
    changed.toast->show(shown.front().status, shown.front().canUndo);
    const test::PaneObjects objects(*changed.toast);
    for (const Shown& to : shown) {
        ShownToast made;
        made.toast->show(to.status, to.canUndo);
        const std::string expected = made.parts();
        // Pixel for pixel too (which symbol, which colours), but for the
        // spinner of a put-back, which turns.
        const bool turning = to.status.isWorking() && !to.status.progress;
        const QImage picture = made.toast->grab().toImage();
        for (const Shown& from : shown) {
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            changed.toast->show(from.status, from.canUndo);
            changed.toast->show(to.status, to.canUndo);
            EXPECT_EQ(changed.parts(), expected);
            if (!turning) {
                EXPECT_TRUE(changed.toast->grab().toImage() == picture);
            }
            EXPECT_TRUE(test::PaneObjects(*changed.toast) == objects) << "a part was made again";
            // What it says is what the status says.
            EXPECT_EQ(part<KitText>(*changed.toast, "delete message")->text(), DeleteToastText::message(to.status));
            const auto size = part<KitText>(*changed.toast, "delete size");
            const auto bytes = to.status.isWorking() ? std::nullopt : DeleteToastText::bytes(to.status.outcome);
            EXPECT_EQ(size ? std::optional(size->text()) : std::nullopt, bytes);
        }
    }
}

// Undo keeps the keyboard focus, and stays the same object for assistive
// technology, while one finished delete follows another; the toast says
// what the new one did.
TEST(DeleteToast, UndoKeepsTheFocusWhileOneFinishedDeleteFollowsAnother) {
    ShownToast shown;
    QApplication::setActiveWindow(&shown.window);
    DeleteOutcome first;
    first.action = DeleteAction::moveToTrash;
    first.done = 1;
    first.bytes = 2000;
    shown.toast->show(DeleteStatus::finished(first), true);
    auto* undo = part<StyledButton>(*shown.toast, "undo");
    ASSERT_NE(undo, nullptr);
    // Tab from the dismiss button comes round to Undo, the first stop.
    part<QAbstractButton>(*shown.toast, "dismiss delete")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), undo);
    const QAccessible::Id spoken = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(undo));

    DeleteOutcome second = first;
    second.done = 4;
    second.bytes = 9'000'000;
    second.failures.push_back({"/x/locked", EACCES, "No.", true});
    const DeleteStatus status = DeleteStatus::finished(second);
    shown.toast->show(status, true);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::focusWidget(), undo);
    EXPECT_EQ(part<StyledButton>(*shown.toast, "undo"), undo);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(undo)), spoken);
    EXPECT_EQ(part<KitText>(*shown.toast, "delete message")->text(), DeleteToastText::message(status));
    EXPECT_EQ(part<KitText>(*shown.toast, "delete size")->text(), DeleteToastText::bytes(second));
    EXPECT_EQ(part<StyledButton>(*shown.toast, "delete failures")->text(), DeleteToastText::failuresTitle(1));
    EXPECT_EQ(shown.toast->accessibleDescription(), DeleteToastText::message(status));
    // Space on the focused button still asks for Undo.
    int undos = 0;
    QObject::connect(shown.toast, &DeleteToast::undoRequested, [&] { ++undos; });
    QTest::keyClick(undo, Qt::Key_Space);
    EXPECT_EQ(undos, 1);
}

}  // namespace delete_views_tests
}  // namespace varnel
