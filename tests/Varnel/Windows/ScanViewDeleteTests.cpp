// The scan view's part in deleting, on a real scan model: the context
// menu's delete entries reach the window's delete model, the sheet is
// presented for the model's plan and replaced in place by a newer one, its answers reach the model, and the
// toast lies over the map's bottom centre with Undo and Dismiss wired.

#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Delete/DeleteToast.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ItemActions.h"
#include "Varnel/Windows/ScanView.h"
#include "support/ScopedEnvironment.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/FixedUnits.h"

namespace varnel {
namespace scan_view_delete_tests {

using test::settle;

struct Fixture : test::FixedUnitsFirst, test::AppModelFixture {
    test::ScopedEnvironment environment;
    std::string root = home / "Pictures";
    std::unique_ptr<ScanModel> model;

    Fixture() : AppModelFixture(helperOnUnits()) {
        environment.set("HOME", home.path()).set("XDG_DATA_HOME", home / ".local/share");
        store->holding = false;
        test::makeFolder(root);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::makeFile(root + "/" + name, 30000);
        volumes.existing.insert(root);
        model = std::make_unique<ScanModel>(*app, ScanWindowKey::of(ScanTarget::identify(root)),
                                            ScanModel::Services{store, &clock, home.path(), {}});
        auto [saved, index] =
            SavedScanStore(storeFolder / "scans").prepare(root, FullDiskAccess::granted, home.path(), false).run();
        model->show(saved, index, false);
    }
    uint32_t node(const std::string& name) { return *model->open()->index->nodeAtPath(root + "/" + name); }
};

// Whether the view's context menu offers Rescan Folder for the scan's folder.
bool rescanOffered(ScanView& view) {
    QWidget parent;
    const std::unique_ptr<QMenu> menu = view.actions().menu({0}, &parent);
    for (QAction* action : menu->actions()) {
        if (action->text() == "Rescan Folder") return action->isEnabled();
    }
    return false;
}

TEST(ScanViewDelete, TheSheetFollowsThePlanAndTheToastTheStatus) {
    Fixture f;
    ScanView view(*f.model);
    view.resize(1280, 800);
    view.show();

    // The context menu's entry reaches the window's delete model.
    auto menu = view.actions().menu({f.node("a.jpg")}, &view);
    for (QAction* action : menu->actions()) {
        if (action->text() == "Move to Trash") action->trigger();
    }
    ASSERT_TRUE(settle([&] { return view.deleteSheet() != nullptr; }));
    EXPECT_EQ(f.model->deletes().plan()->items.size(), 1u);
    EXPECT_EQ(f.model->deletes().plan()->items.front().node, f.node("a.jpg"));
    DeleteSheet* sheet = view.deleteSheet();
    EXPECT_EQ(sheet->plan().id, f.model->deletes().plan()->id);
    EXPECT_TRUE(sheet->isModal());
    // A newer plan replaces the content of the same sheet.
    f.model->deletes().ask(DeleteAction::moveToTrash, {f.node("a.jpg"), f.node("b.jpg")});
    ASSERT_TRUE(settle([&] { return f.model->deletes().plan()->items.size() == 2; }));
    EXPECT_EQ(view.deleteSheet(), sheet);
    EXPECT_EQ(sheet->plan().id, f.model->deletes().plan()->id);
    EXPECT_FALSE(rescanOffered(view));

    // Return confirms the move; the sheet goes and the toast tells the end.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(f.model->deletes().plan());
    EXPECT_EQ(view.deleteSheet(), nullptr);
    ASSERT_TRUE(settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    DeleteToast* toast = view.deleteToast();
    ASSERT_TRUE(toast->isVisible());
    const QWidget* area = toast->parentWidget();
    EXPECT_EQ(toast->geometry().bottom() + 1, area->height() - ScanView::toastGap);
    EXPECT_LE(std::abs(toast->geometry().center().x() - area->width() / 2), 1);
    EXPECT_EQ(view.shownCaption(), "Trashed items still take space until the Trash is emptied");

    // Undo from the toast puts both back; Dismiss takes the toast away.
    auto* undo = toast->findChild<StyledButton*>(QStringLiteral("undo"));
    ASSERT_NE(undo, nullptr);
    undo->click();
    ASSERT_TRUE(settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    EXPECT_TRUE(f.model->deletes().status()->outcome.putBack);
    EXPECT_EQ(f.model->deletes().status()->outcome.done, 2);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(undo->isVisible()) << "no Undo for a put-back";
    toast->findChild<QAbstractButton*>(QStringLiteral("dismiss delete"))->click();
    EXPECT_FALSE(f.model->deletes().status());
    EXPECT_FALSE(toast->isVisible());

    // Return on the sheet of a delete that cannot be undone cancels it.
    f.model->deletes().ask(DeleteAction::deleteImmediately, {f.node("c.jpg")}, QStringLiteral("A label"));
    ASSERT_TRUE(settle([&] { return view.deleteSheet() != nullptr; }));
    QTest::keyClick(view.deleteSheet(), Qt::Key_Return);
    EXPECT_FALSE(f.model->deletes().plan());
    EXPECT_FALSE(f.model->deletes().label());
    EXPECT_FALSE(f.model->deletes().status());
    EXPECT_TRUE(rescanOffered(view));
}

// A click on the toast's Undo or its dismiss button gives the button the
// focus, and the button then goes away: the focus goes back to the pane it
// came from, not on to the next widget of the window, where a key meant for
// the outline would press something else.
TEST(ScanViewDelete, TheToastsButtonsHandTheFocusBackWhenTheyGo) {
    Fixture f;
    ScanView view(*f.model);
    view.resize(1280, 800);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* table = view.findChild<OutlineTable*>();
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_EQ(QApplication::focusWidget(), table);

    auto menu = view.actions().menu({f.node("a.jpg")}, &view);
    for (QAction* action : menu->actions()) {
        if (action->text() == "Move to Trash") action->trigger();
    }
    // Return once the sheet has the keyboard, as a user's key reaches it.
    // The activation comes later on a busy machine; as the sheet goes it
    // hands the activation back, and the window the keyboard to the outline.
    ASSERT_TRUE(settle([&] { return view.deleteSheet() && view.deleteSheet()->isActiveWindow(); }));
    QTest::keyClick(view.deleteSheet(), Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return f.model->deletes().status() && !f.model->deletes().working(); }));
    ASSERT_TRUE(settle([&] { return view.isActiveWindow(); }));
    table->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), table);
    DeleteToast* toast = view.deleteToast();
    ASSERT_TRUE(toast->isVisible());

    auto* undo = toast->findChild<StyledButton*>(QStringLiteral("undo"));
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(settle([&] { return f.model->deletes().status() && f.model->deletes().status()->outcome.putBack; }));
    QApplication::processEvents();
    EXPECT_FALSE(undo->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), table) << "after Undo";

    auto* dismiss = toast->findChild<QAbstractButton*>(QStringLiteral("dismiss delete"));
    ASSERT_NE(dismiss, nullptr);
    QTest::mouseClick(dismiss, Qt::LeftButton, {}, dismiss->rect().center());
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), table) << "after dismissing the toast";
}

}  // namespace scan_view_delete_tests
}  // namespace varnel
