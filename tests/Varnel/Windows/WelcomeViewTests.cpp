// The welcome panel follows the startup volume in place: taken from one
// volume (or none) to another it looks as a panel made for the new one,
// keeps its objects and the keyboard focus, and its button asks for the
// volume it names; a feedback form that comes later brings its line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Windows/WelcomeView.h"
#include "tests/Varnel/Design/ShownParts.h"
#include "tests/Varnel/Workspace/StorelessModel.h"

namespace varnel {
namespace welcome_view_tests {

// A welcome panel on show over an app model whose startup volume the test
// mounts, recording what its startup button asks for.
struct Welcome {
    test::StorelessModel model{"/"};
    std::vector<std::pair<std::string, ScanIntent>> asked;
    int chosen = 0, shownAll = 0;
    WelcomeView view{*model.app, [this](const std::string& root, const ScanIntent& intent) {
                         asked.emplace_back(root, intent);
                     }, [this] { ++chosen; }, [this] { ++shownAll; }};

    explicit Welcome(const std::optional<std::string>& label) {
        mount(label);
        view.resize(1100, 700);
        view.show();
        settle();
    }
    // The startup volume named `label`, or none.
    void mount(const std::optional<std::string>& label) {
        model.volumes.mounted.clear();
        if (label) model.volumes.add("/", "ROOT", int64_t(label->size()) * 1'000'000'000, label);
        model.app->refreshVolumes();
        settle();
    }
    // The panel follows on the next turn of the event loop, and a size
    // that changes travels up its nested layouts one turn at a time.
    static void settle() {
        for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    }
    std::string parts() { return test::shownParts(view); }
    QImage picture() {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        return view.grab().toImage();
    }
};

// Taken from any volume to any other, the panel shows what a panel made
// for the second one shows, part for part and pixel for pixel (the sample
// map names the volume and its space), with the same objects.
TEST(WelcomeView, EveryChangeOfVolumeLooksAsAPanelMadeForTheNewOne) {
    const std::optional<std::string> volumes[] = {std::nullopt, "System", "A Much Longer Volume Name"};
    for (const auto& to : volumes) {
        Welcome made(to);
        const std::string expected = made.parts();
        const QImage picture = made.picture();
        for (const auto& from : volumes) {
            SCOPED_TRACE(from.value_or("none") + " to " + to.value_or("none"));
            Welcome changed(from);
            const test::PaneObjects objects(changed.view);
            changed.mount(to);
            EXPECT_EQ(changed.parts(), expected);
            EXPECT_TRUE(changed.picture() == picture);
            EXPECT_TRUE(test::PaneObjects(changed.view) == objects) << "a part was made again";
            EXPECT_EQ(changed.view.startupButton() != nullptr, to.has_value());
        }
    }
}

// Shift+Tab from the first link reaches the startup button; a new startup
// volume leaves the focus there, on the same object for assistive
// technology, with the volume's name; Return asks for that volume.
TEST(WelcomeView, TheStartupButtonKeepsTheFocusWhileTheVolumeChanges) {
    Welcome welcome(std::string("System"));
    QApplication::setActiveWindow(&welcome.view);
    auto* choose = welcome.view.findChild<QWidget*>(QStringLiteral("welcome choose folder"));
    choose->setFocus(Qt::TabFocusReason);
    QTest::keyClick(choose, Qt::Key_Backtab);
    StyledButton* startup = welcome.view.startupButton();
    ASSERT_NE(startup, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), startup);
    const QAccessible::Id spoken = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(startup));

    welcome.mount(std::string("Data"));
    const std::optional<VolumeCard> card = welcome.model.app->startupVolume();
    ASSERT_TRUE(card);
    const QString name = Formats::display(card->name);
    EXPECT_EQ(welcome.view.startupButton(), startup);
    EXPECT_EQ(QApplication::focusWidget(), startup);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(startup)), spoken);
    EXPECT_EQ(startup->text(), QStringLiteral("Scan %1").arg(name));
    EXPECT_EQ(startup->accessibleName(), startup->text());
    bool invited = false;
    for (const KitText* text : welcome.view.findChildren<KitText*>()) {
        invited = invited || text->text().startsWith(QStringLiteral("Scan %1 and Varnel shows").arg(name));
    }
    EXPECT_TRUE(invited);

    QTest::keyClick(startup, Qt::Key_Return);
    ASSERT_EQ(welcome.asked.size(), 1u);
    EXPECT_EQ(welcome.asked.front().first, card->scanRoot);
    EXPECT_TRUE(welcome.asked.front().second == WelcomeView::startupIntent(*card));
}

// Return is the startup button's wherever the focus is in the panel, but a
// link that holds the focus takes it for itself: Tab to "Choose a Folder…"
// and Return started a scan of the whole disk.
TEST(WelcomeView, AFocusedLinkTakesReturnAndTheStartupButtonTheRest) {
    Welcome welcome(std::string("System"));
    QApplication::setActiveWindow(&welcome.view);
    StyledButton* startup = welcome.view.startupButton();
    ASSERT_NE(startup, nullptr);
    startup->setFocus(Qt::TabFocusReason);
    QTest::keyClick(startup, Qt::Key_Tab);
    auto* choose = welcome.view.findChild<QWidget*>(QStringLiteral("welcome choose folder"));
    ASSERT_EQ(QApplication::focusWidget(), choose);
    QTest::keyClick(choose, Qt::Key_Return);
    EXPECT_EQ(welcome.chosen, 1);
    QTest::keyClick(choose, Qt::Key_Tab);
    auto* all = welcome.view.findChild<QWidget*>(QStringLiteral("welcome show all"));
    ASSERT_EQ(QApplication::focusWidget(), all);
    QTest::keyClick(all, Qt::Key_Enter);
    EXPECT_EQ(welcome.shownAll, 1);
    EXPECT_TRUE(welcome.asked.empty()) << "a link's Return scanned the startup volume";

    // Anywhere else in the panel, Return asks for the startup volume.
    welcome.view.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_EQ(welcome.asked.size(), 1u);
    EXPECT_EQ(welcome.chosen, 1);
    EXPECT_EQ(welcome.shownAll, 1);
}

// A feedback form set after the panel was made shows its line at the
// panel's next change, under the links, Tab reaching it straight after
// them; without the form again, the line goes.
TEST(WelcomeView, AFeedbackFormThatComesLaterBringsItsLine) {
    struct NoFormAfter {
        ~NoFormAfter() { Feedback::setForm(std::nullopt); }
    } noFormAfter;
    Welcome welcome(std::string("System"));
    EXPECT_FALSE(welcome.view.findChild<QAbstractButton*>("welcome feedback"));
    Feedback::setForm(QStringLiteral("https://forms.example.org/f"));
    welcome.mount(std::string("Data"));
    auto* tell = welcome.view.findChild<QAbstractButton*>("welcome feedback");
    ASSERT_TRUE(tell);
    EXPECT_TRUE(tell->isVisible());
    auto* all = welcome.view.findChild<QAbstractButton*>("welcome show all");
    EXPECT_GT(tell->mapTo(&welcome.view, QPoint()).y(), all->mapTo(&welcome.view, QPoint()).y());
    QApplication::setActiveWindow(&welcome.view);
    all->setFocus(Qt::TabFocusReason);
    QTest::keyClick(all, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tell);

    Feedback::setForm(std::nullopt);
    welcome.mount(std::string("System"));
    EXPECT_FALSE(tell->isVisible());
}

}  // namespace welcome_view_tests
}  // namespace varnel
