// The helper's card in the settings window: for each state of the helper
// client (on a systemd the test answers for), the lock, the sentence and
// the controls, and what each button asks of systemd; a card whose helper
// changes keeps its controls and the focus, and looks as one made anew.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "Varnel/Design/KitText.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Settings/HelperCard.h"
#include "tests/Varnel/Design/ShownParts.h"

namespace varnel {
namespace helper_card_tests {

// systemd as the test sets it, counting the changes asked of it. Called
// on the helper client's threads.
struct CountingUnits final : HelperUnits {
    std::atomic<int> row{0};  // 0 not registered, 1 waiting, 2 ready, 3 not root's, 4 no unit files
    std::atomic<int> registers{0}, unregisters{0}, approvals{0};
    Status status() override {
        Status status;
        status.answered = true;
        status.unitFilesInstalled = row != 4;
        switch (row) {
        case 0: status.unitFileState = "disabled", status.socketActiveState = "inactive"; break;
        case 1: status.unitFileState = "enabled", status.socketActiveState = "failed"; break;
        case 2: status.unitFileState = "enabled", status.socketActiveState = "active"; break;
        case 3: status.untrusted = "/usr/local/bin/Varnel: not owned by root"; break;
        default: break;
        }
        return status;
    }
    std::string registerUnits() override {
        ++registers;
        return {};
    }
    std::string unregisterUnits() override {
        ++unregisters;
        return {};
    }
    std::string approve() override {
        ++approvals;
        return {};
    }
};

struct Card {
    std::shared_ptr<CountingUnits> units = std::make_shared<CountingUnits>();
    std::promise<bool> answer;                     // the start check's answer, given by the test
    std::shared_future<bool> answered = answer.get_future().share();
    std::unique_ptr<PrivilegedHelper> helper;
    std::unique_ptr<HelperCard> card;

    explicit Card(int row) {
        units->row = row;
        auto future = answered;
        helper = std::make_unique<PrivilegedHelper>(units, [future] { return future.get(); });
        settle();
        card = std::make_unique<HelperCard>(*helper);
    }
    ~Card() {
        // A start check still waiting gets its answer before the helper goes.
        try {
            answer.set_value(false);
        } catch (const std::future_error&) {
        }
        settle();
    }
    void settle() {
        helper->refresh();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !helper->refreshing(); }, 10'000));
    }
    QStringList buttons() const {
        QStringList names;
        for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(card.get())) names << button->objectName();
        }
        return names;
    }
    // Whether the card shows the part named `name`.
    bool shows(const char* name) const {
        const QWidget* part = card->findChild<QWidget*>(QString::fromLatin1(name));
        return part && part->isVisibleTo(card.get());
    }
    QString sentence() const { return card->findChild<KitText*>(QStringLiteral("helper state"))->text(); }
    void press(const QString& name) { card->findChild<QAbstractButton*>(name)->click(); }
};

TEST(HelperCard, EachStateShowsItsLockSentenceAndControls) {
    struct Case {
        const char* name;
        int row;
        QStringList buttons;
        bool open;
        const char* sentence;  // the start of it
    } cases[] = {
        {"not registered", 0, {"set up helper"}, false, "Set up the helper to delete items"},
        {"waiting to be turned on", 1, {"turn on helper"}, false, "Turn the helper on for Varnel: choose Turn On Helper"},
        {"ready", 2, {"remove helper"}, true, "Ready. The system asks"},
        {"not installed system-wide", 3, {}, false,
         "The helper only works when Varnel is installed system-wide, owned by root, and this copy is not. An "
         "administrator must install Varnel with its helper"},
        {"no helper in this build", 4, {}, false, "This build of Varnel has no helper in it."},
    };
    for (const Case& c : cases) {
        Card card(c.row);
        EXPECT_EQ(card.buttons(), c.buttons) << c.name;
        EXPECT_TRUE(card.sentence().startsWith(QString::fromUtf8(c.sentence))) << c.name << ": " << card.sentence().toStdString();
        EXPECT_EQ(card.shows("helper lock open"), c.open) << c.name;
        EXPECT_EQ(card.shows("helper lock"), !c.open) << c.name;
    }
}

TEST(HelperCard, TheStartCheckAndItsOutcomes) {
    // Ready: while the start check runs, an indicator instead of Remove Helper.
    {
        Card card(2);
        card.helper->check();
        ASSERT_TRUE(card.helper->checking());
        EXPECT_TRUE(card.shows("helper checking"));
        EXPECT_EQ(card.buttons(), QStringList());
        EXPECT_EQ(card.sentence(), QStringLiteral("Checking that the helper starts…"));
        // The helper answers: Remove Helper.
        card.answer.set_value(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !card.helper->checking(); }, 10'000));
        EXPECT_EQ(card.buttons(), QStringList{"remove helper"});
        EXPECT_FALSE(card.shows("helper checking"));
    }
    // It does not answer: Set Up Again above Remove Helper.
    Card card(2);
    card.helper->check();
    card.answer.set_value(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.helper->starts() == false; }, 10'000));
    EXPECT_EQ(card.buttons(), (QStringList{"set up helper again", "remove helper"}));
    EXPECT_TRUE(card.sentence().startsWith("The helper is registered but does not start."));
    auto* again = card.card->findChild<QWidget*>("set up helper again");
    auto* remove = card.card->findChild<QWidget*>("remove helper");
    EXPECT_LT(again->mapTo(card.card.get(), QPoint()).y(), remove->mapTo(card.card.get(), QPoint()).y());
    // A check that finds it not starting shows no indicator on the next check.
    EXPECT_FALSE(card.shows("helper checking"));
}

TEST(HelperCard, TheButtonsAskSystemdAndTheOutcomeComesBack) {
    struct Case {
        int row;
        const char* button;
        int after;  // the row systemd reports once the change is made
        std::atomic<int> CountingUnits::*asked;
        QStringList buttons;  // the card's buttons then
    } cases[] = {
        {0, "set up helper", 2, &CountingUnits::registers, {"remove helper"}},
        {1, "turn on helper", 2, &CountingUnits::approvals, {"remove helper"}},
        {2, "remove helper", 0, &CountingUnits::unregisters, {"set up helper"}},
    };
    for (const Case& c : cases) {
        Card card(c.row);
        QSignalSpy done(card.helper.get(), &PrivilegedHelper::registrationFinished);
        card.units->row = c.after;
        card.press(c.button);
        ASSERT_TRUE(done.wait(10'000)) << c.button;
        EXPECT_EQ(((*card.units).*c.asked).load(), 1) << c.button;
        EXPECT_EQ(card.buttons(), c.buttons) << c.button;
    }
    {
        Card card(2);
        QSignalSpy done(card.helper.get(), &PrivilegedHelper::registrationFinished);
        card.press("remove helper");
        ASSERT_TRUE(done.wait(10'000));
        auto* note = card.card->findChild<KitText*>("helper note");
        ASSERT_TRUE(note);
        EXPECT_TRUE(card.shows("helper note"));
        EXPECT_EQ(note->text(), QStringLiteral("The helper is removed."));
    }
    Card card(2);
    card.helper->check();
    card.answer.set_value(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.helper->starts() == false; }, 10'000));
    QSignalSpy done(card.helper.get(), &PrivilegedHelper::registrationFinished);
    card.press("set up helper again");
    ASSERT_TRUE(done.wait(10'000));
    EXPECT_EQ(card.units->unregisters, 1);
    EXPECT_EQ(card.units->registers, 1);
}

// The states a card can be taken to: a row systemd reports, and for the
// ready helper whether its start check found that it does not start.
struct Reached {
    const char* name;
    int row;
    bool doesNotStart = false;
};

void reach(Card& card, const Reached& state) {
    card.units->row = state.row;
    card.settle();
    if (!state.doesNotStart || card.helper->starts() == false) return;
    card.helper->check();
    card.answer.set_value(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.helper->checking() && card.helper->starts() == false; }, 10'000));
}

// A card laid out on show at the settings window's width.
std::string shown(Card& card) {
    card.card->resize(560, 160);
    card.card->show();
    QApplication::processEvents();
    return test::shownParts(*card.card);
}

// Taken from any state to any other, the card shows what a card made in
// the second state shows, part for part, with the same objects it had.
TEST(HelperCard, EveryChangeOfStateLooksAsACardMadeInTheNewOne) {
    const Reached states[] = {
        {"not registered", 0},
        {"waiting to be turned on", 1},
        {"ready", 2},
        {"ready, does not start", 2, true},
        {"not installed system-wide", 3},
        {"no helper in this build", 4},
    };
    for (const Reached& to : states) {
        Card made(0);
        reach(made, to);
        const std::string expected = shown(made);
        for (const Reached& from : states) {
            // A helper found not to start stays so until it is checked again.
            if (from.doesNotStart && to.row == 2 && !to.doesNotStart) continue;
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            Card changed(0);
            reach(changed, from);
            const test::PaneObjects objects(*changed.card);
            reach(changed, to);
            EXPECT_EQ(shown(changed), expected);
            EXPECT_TRUE(test::PaneObjects(*changed.card) == objects) << "a control was made again";
            EXPECT_EQ(changed.sentence(), changed.helper->explanation());
        }
    }
}

// Tab reaches Remove Helper under Set Up Again; checking again whether the
// helper starts leaves the focus there, on the same object for assistive
// technology, and the sentence follows the helper.
TEST(HelperCard, RemoveHelperKeepsTheFocusWhileTheStartIsCheckedAgain) {
    Card card(2);
    reach(card, {"ready, does not start", 2, true});
    shown(card);
    QApplication::setActiveWindow(card.card.get());
    auto* again = card.card->findChild<QAbstractButton*>("set up helper again");
    auto* remove = card.card->findChild<QAbstractButton*>("remove helper");
    again->setFocus(Qt::TabFocusReason);
    QTest::keyClick(again, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), remove);
    const QAccessible::Id spoken = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(remove));
    const test::PaneObjects objects(*card.card);

    QSignalSpy checking(card.helper.get(), &PrivilegedHelper::checkingChanged);
    card.helper->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.size() >= 2 && !card.helper->checking(); }, 10'000));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::focusWidget(), remove);
    EXPECT_TRUE(test::PaneObjects(*card.card) == objects);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(remove)), spoken);
    EXPECT_EQ(card.sentence(), card.helper->explanation());
    EXPECT_EQ(card.buttons(), (QStringList{"set up helper again", "remove helper"}));
}

}  // namespace helper_card_tests
}  // namespace varnel
