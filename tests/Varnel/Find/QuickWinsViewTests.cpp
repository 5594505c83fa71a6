// The quick-wins page over the home with Linux places, its waits under the
// test's hand: the header and banner states, card positions and buttons,
// the primary-button rule, the reveal and the count-up step by step (and
// with reduced motion), the cards of a replaced index, and the system's
// packages, which only the helper deletes.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QPointer>
#include <QSignalSpy>
#include <QVariantAnimation>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Find/QuickWinsCards.h"
#include "Varnel/Find/QuickWinsMotion.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Find/QuickWinsView.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FindFixture.h"

namespace quick_wins_view_tests {

using namespace varnel;
using Names = std::vector<std::string>;

// Waits fire when the test moves the time on, in the order they fall due.
class HandMotionTimer final : public MotionTimer {
public:
    int64_t now = 0;  // ms
    struct Waiting {
        int64_t at;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::vector<Waiting> waiting;

    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) override {
        waiting.push_back({now + delay.count(), context, std::move(then)});
    }
    void advance(int64_t ms) {
        const int64_t until = now + ms;
        for (;;) {
            auto next = std::min_element(waiting.begin(), waiting.end(),
                                         [](const Waiting& a, const Waiting& b) { return a.at < b.at; });
            if (next == waiting.end() || next->at > until) break;
            Waiting due = std::move(*next);
            waiting.erase(next);
            now = due.at;
            if (due.context) due.then();
        }
        now = until;
    }
};

struct PageBench {
    bool reduce = false;
    HandMotionTimer timer;
    test::FindBench bench;
    std::unique_ptr<QuickWinsView> page;

    explicit PageBench(std::vector<test::SmallNode> nodes = test::placesHome(),
                       const std::function<void(FindModel::Services&)>& configure = {})
        : bench({}, configure) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (!nodes.empty()) bench.show(bench.maker.index(nodes));
    }
    QuickWinsView& open() {
        page = std::make_unique<QuickWinsView>(*bench.find, bench.map, timer, [this] { return reduce; });
        page->resize(900, 700);
        return *page;
    }
    std::vector<std::string> cardIds() const {
        std::vector<std::string> ids;
        for (QuickWinCard* card : page->cards()) ids.push_back(card->row().suggestion.id);
        return ids;
    }
    int shown() const {
        int count = 0;
        for (QuickWinCard* card : page->cards()) count += card->effect()->progress() > 0 || card->revealed();
        return count;
    }
    QuickWinCard* card(const std::string& id) const {
        for (QuickWinCard* card : page->cards())
            if (card->row().suggestion.id == id) return card;
        return nullptr;
    }
    static QStringList titles(const QuickWinCard& card) {
        QStringList out;
        for (StyledButton* button : card.buttons()) out << button->text();
        return out;
    }
};

TEST(QuickWinsTexts, WordsAndTheUnreadableRule) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QuickWinsTexts::headline(3'200'000'000, false),
              "About " + Formats::bytes(3'200'000'000) + " is safe to clear");
    EXPECT_EQ(QuickWinsTexts::headline(1000, true), Formats::bytes(1000) + " more is safe to clear");
    EXPECT_EQ(QuickWinsTexts::moved(5), "Moved " + Formats::bytes(5) + " to the Trash");
    EXPECT_EQ(QuickWinsTexts::freedDetail(QStringLiteral("Your caches")),
              "Your caches. The space comes back when you empty the Trash.");
    EXPECT_EQ(QuickWinsTexts::freedDetail(std::nullopt), "It. The space comes back when you empty the Trash.");

    const struct {
        bool granted, open;
        std::optional<int64_t> atScan;
        int64_t unaccounted, needing;
        std::optional<int64_t> shown;
    } cases[] = {
        {false, true, 100'000'000, 0, 0, std::nullopt},      // exactly 100 MB: no note
        {false, true, 100'000'001, 0, 0, 100'000'001},        // one byte more
        {true, true, 900'000'000, 0, 0, std::nullopt},       // access granted
        {false, false, 900'000'000, 0, 0, std::nullopt},     // nothing open
        {false, true, std::nullopt, 500'000'000, 2, 500'000'000},  // a saved scan that needed access
        {false, true, std::nullopt, 500'000'000, 0, std::nullopt},  // one that did not
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuickWinsScan::unreadableBytes(c.granted, c.open, c.atScan, c.unaccounted, c.needing), c.shown);
    // The catalogue's pictures are in the program; an unknown one is the burst.
    for (const char* name : {"hammer", "iphone", "shippingbox", "tray.full", "trash", "arrow.down.app",
                             "arrow.down.circle", "burst", "lock", "xmark", "checkmark.circle.fill", "lock.shield"})
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(name))) << name;
    EXPECT_EQ(Symbols::named(QStringLiteral("sparkles.rectangle")), "burst");
}

TEST(QuickWinsView, TheHeadlineCountsUpAndRollsOnToLaterTotals) {
    PageBench b;
    QuickWinsView& page = b.open();
    const QString safe = Formats::bytes(6000);
    // The first count-up starts from zero and waits 0.15 s.
    EXPECT_EQ(page.heading(), "About " + Formats::bytes(0) + " is safe to clear");
    EXPECT_EQ(page.headingName(), "About " + safe + " is safe to clear") << "assistive technology reads the total";
    b.timer.advance(149);
    EXPECT_FALSE(page.motion().roll());
    b.timer.advance(1);
    QVariantAnimation* roll = page.motion().roll();
    ASSERT_TRUE(roll);
    EXPECT_EQ(roll->duration(), 1400);
    roll->setCurrentTime(700);
    // Easing out: past half way at half the time.
    EXPECT_GT(page.motion().shownTotal(), 3000);
    EXPECT_LT(page.motion().shownTotal(), 6000);
    roll->setCurrentTime(1400);
    EXPECT_EQ(page.heading(), "About " + safe + " is safe to clear");
    EXPECT_TRUE(page.motion().counted());

    // A later total rolls from the shown one in 0.7 s, without a wait.
    std::vector<test::SmallNode> nodes = test::placesHome();
    nodes[8].name = "Rubbish";  // no Trash any more
    b.bench.show(b.bench.maker.index(nodes));
    roll = page.motion().roll();
    ASSERT_TRUE(roll);
    EXPECT_EQ(roll->duration(), 700);
    EXPECT_EQ(roll->startValue().toDouble(), 6000);
    EXPECT_EQ(roll->endValue().toDouble(), 5000);
    roll->setCurrentTime(700);
    EXPECT_EQ(page.heading(), "About " + Formats::bytes(5000) + " is safe to clear");

    // No safe bytes: the plain title.
    std::vector<test::SmallNode> none = test::placesHome();
    for (uint32_t gone : {1u, 6u}) none[gone].name = "x";
    b.bench.show(b.bench.maker.index(none));
    EXPECT_EQ(page.heading(), "Quick wins");
}

TEST(QuickWinsView, ATotalThatChangesDuringTheFirstWaitEndsAtTheNewOne) {
    PageBench b;
    QuickWinsView& page = b.open();
    b.timer.advance(100);
    std::vector<test::SmallNode> nodes = test::placesHome();
    nodes[8].name = "Rubbish";
    b.bench.show(b.bench.maker.index(nodes));
    QVariantAnimation* roll = page.motion().roll();
    ASSERT_TRUE(roll);
    EXPECT_EQ(roll->endValue().toDouble(), 5000);
    EXPECT_EQ(roll->duration(), 700);
    b.timer.advance(1000);  // the cut-short wait never rolls again
    roll->setCurrentTime(700);
    EXPECT_EQ(page.motion().shownTotal(), 5000);
}

TEST(QuickWinsView, CardsAppearOneByOneInPageOrder) {
    PageBench b;
    QuickWinsView& page = b.open();
    // The safe cards in the list's order, then the one to review.
    EXPECT_EQ(b.cardIds(), (Names{"android-system-images", "caches", "package-caches", "trash", "old-downloads"}));
    EXPECT_TRUE(page.showsReviewHeader());
    for (size_t i = 0; i < page.cards().size(); ++i) EXPECT_EQ(page.cards()[i]->position(), int(i));
    EXPECT_EQ(b.shown(), 0);
    b.timer.advance(349);
    EXPECT_EQ(page.motion().revealed(), 0);
    b.timer.advance(1);
    EXPECT_EQ(page.motion().revealed(), 1);
    EXPECT_TRUE(page.cards()[0]->revealed());
    EXPECT_FALSE(page.cards()[1]->revealed());
    b.timer.advance(139);
    EXPECT_EQ(page.motion().revealed(), 1);
    b.timer.advance(1);
    EXPECT_EQ(page.motion().revealed(), 2);
    b.timer.advance(3 * 140);
    EXPECT_EQ(page.motion().revealed(), 5);
    EXPECT_TRUE(b.timer.waiting.empty());

    // A shorter list shows at once; its cards that were shown stay shown.
    std::vector<test::SmallNode> nodes = test::placesHome();
    nodes[8].name = "Rubbish";
    b.bench.show(b.bench.maker.index(nodes));
    EXPECT_EQ(page.motion().revealed(), 4);
    EXPECT_EQ(b.cardIds(), (Names{"android-system-images", "caches", "package-caches", "old-downloads"}));
    for (QuickWinCard* card : page.cards()) EXPECT_EQ(card->effect()->progress(), 1);
    // It grows again: the new card comes 0.35 s after the change.
    b.bench.show(b.bench.maker.index(test::placesHome()));
    EXPECT_EQ(page.motion().revealed(), 4);
    b.timer.advance(350);
    EXPECT_EQ(page.motion().revealed(), 5);
}

TEST(QuickWinsView, ReducedMotionShowsEverythingAtOnce) {
    PageBench b;
    b.reduce = true;
    QuickWinsView& page = b.open();
    EXPECT_EQ(page.heading(), "About " + Formats::bytes(6000) + " is safe to clear");
    EXPECT_EQ(page.motion().revealed(), 5);
    for (QuickWinCard* card : page.cards()) EXPECT_EQ(card->effect()->progress(), 1);
    EXPECT_TRUE(b.timer.waiting.empty());
    EXPECT_FALSE(page.motion().roll());
    // Asked afresh: turned off, the next change moves; the count-up that
    // ended at once was no first one, so this one is.
    b.reduce = false;
    std::vector<test::SmallNode> nodes = test::placesHome();
    nodes[8].name = "Rubbish";
    b.bench.show(b.bench.maker.index(nodes));
    EXPECT_FALSE(b.timer.waiting.empty());
    b.timer.advance(150);
    EXPECT_TRUE(page.motion().roll());
}

TEST(QuickWinsView, EachCardsButtonsAndWhatTheyAsk) {
    PageBench b;
    QuickWinsView& page = b.open();
    QSignalSpy asked(&page, &QuickWinsView::deleteRequested);
    QSignalSpy emptied(&page, &QuickWinsView::emptyTrashRequested);
    QSignalSpy revealed(&page, &QuickWinsView::revealRequested);

    QuickWinCard* images = b.card("android-system-images");
    ASSERT_TRUE(images);
    // Removed in the tool: the card says how instead of deleting.
    EXPECT_EQ(PageBench::titles(*images), QStringList{"How to Remove"});
    ASSERT_TRUE(images->instruction());
    EXPECT_TRUE(images->instruction()->isHidden());
    images->buttons()[0]->click();
    EXPECT_FALSE(images->instruction()->isHidden());
    EXPECT_EQ(images->instruction()->text(), "Remove system images in Android Studio \u203A Tools \u203A SDK Manager");

    QuickWinCard* caches = b.card("caches");
    EXPECT_EQ(PageBench::titles(*caches), QStringList{"Move to Trash\u2026"});
    caches->buttons()[0]->click();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<DeleteAction>(), DeleteAction::moveToTrash);
    EXPECT_EQ(asked[0][1].value<std::vector<uint32_t>>(), std::vector<uint32_t>{2});
    EXPECT_EQ(asked[0][2].toString(), "Your caches");
    EXPECT_EQ(asked[0][3].value<std::optional<IndexIdentity>>(), b.bench.index->identity());

    EXPECT_EQ(PageBench::titles(*b.card("trash")), QStringList{"Empty Trash\u2026"});
    b.card("trash")->buttons()[0]->click();
    EXPECT_EQ(emptied.count(), 1);
    QuickWinCard* downloads = b.card("old-downloads");
    EXPECT_EQ(PageBench::titles(*downloads), (QStringList{"Show in File Manager", "Move to Trash\u2026"}));
    downloads->buttons()[0]->click();
    ASSERT_EQ(revealed.count(), 1);
    EXPECT_EQ(revealed[0][0].value<std::vector<uint32_t>>(), std::vector<uint32_t>{18});

    // No card is primary here: the first one is removed in a tool.
    for (QuickWinCard* card : page.cards())
        for (StyledButton* button : card->buttons()) EXPECT_EQ(button->style().role, VarnelButtonStyle::Role::plain);

    // A busy window: every button that deletes is off, the tool's stays.
    page.setScan({std::nullopt, std::nullopt, true, std::nullopt, {}});
    EXPECT_TRUE(images->buttons()[0]->isEnabled());
    for (const char* id : {"caches", "trash", "old-downloads"})
        for (StyledButton* button : b.card(id)->buttons()) EXPECT_FALSE(button->isEnabled()) << id;
}

// What a screen reader hears for each card's buttons, from the accessibility
// interface of the real buttons: each names its card, so that a list of the
// page's buttons tells one card's "Move to Trash…" from another's.
TEST(QuickWinsView, EachButtonIsNamedWithItsCard) {
    PageBench b;
    b.open();
    const struct {
        const char* card;
        QStringList names;
    } cases[] = {
        {"caches", {"Move Your caches to the Trash\u2026"}},
        {"old-downloads", {"Show Old downloads in File Manager", "Move Old downloads to the Trash\u2026"}},
        {"trash", {"Empty Trash\u2026"}},
        {"android-system-images", {"How to Remove Android system images"}},
    };
    for (const auto& c : cases) {
        QuickWinCard* card = b.card(c.card);
        ASSERT_TRUE(card) << c.card;
        QStringList names;
        for (StyledButton* button : card->buttons()) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->role(), QAccessible::Button) << c.card;
            names << element->text(QAccessible::Name);
        }
        EXPECT_EQ(names, c.names) << c.card;
    }
    // The system's packages go through the helper: deleted at once.
    EXPECT_EQ(QuickWinsTexts::buttonName(QuickWinsTexts::deleteImmediately, QStringLiteral("Downloaded system packages")),
              "Delete Downloaded system packages Immediately\u2026");
}

TEST(QuickWinsView, OnlyTheFirstCardClearingSafeItemsIsPrimary) {
    const struct {
        std::vector<uint32_t> renamed;  // places taken away
        const char* first;
        bool primary;
    } cases[] = {
        {{19}, "caches", true},                // a safe delete first
        {{19, 1, 6}, "old-downloads", false},  // only a review card: first, yet plain
        {{19, 1}, "trash", false},             // the Trash first: emptied, not deleted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<test::SmallNode> nodes = test::placesHome();
        for (uint32_t gone : c.renamed) nodes[gone].name = "gone" + std::to_string(gone);
        PageBench b(nodes);
        QuickWinsView& page = b.open();
        ASSERT_FALSE(page.cards().empty());
        EXPECT_EQ(page.cards()[0]->row().suggestion.id, c.first);
        EXPECT_EQ(page.cards()[0]->position(), 0);
        for (QuickWinCard* card : page.cards())
            for (StyledButton* button : card->buttons())
                EXPECT_EQ(button->style().role == VarnelButtonStyle::Role::primary, c.primary && card->position() == 0);
        EXPECT_EQ(page.showsReviewHeader(), true);
    }
}

TEST(QuickWinsView, TheBannersFollowTheScan) {
    PageBench b;
    b.reduce = true;
    QuickWinsView& page = b.open();
    EXPECT_EQ(page.banner(), QuickWinsView::Banner::none);
    QuickWinsScan scan;
    scan.working = QStringLiteral("Moving 1 item to the Trash");
    scan.busy = true;
    page.setScan(scan);
    ASSERT_EQ(page.banner(), QuickWinsView::Banner::working);
    EXPECT_EQ(page.workingBanner()->text(), "Moving 1 item to the Trash\u2026");

    // Moved from a card: its title begins the second line; the headline counts what is left.
    scan = {};
    scan.trashed = QuickWinsScan::Freed{3000, QStringLiteral("Your caches"), true};
    page.setScan(scan);
    ASSERT_EQ(page.banner(), QuickWinsView::Banner::freed);
    FreedBanner* freed = page.freedBanner();
    EXPECT_EQ(freed->title(), "Moved " + Formats::bytes(3000) + " to the Trash");
    EXPECT_EQ(freed->detail(), "Your caches. The space comes back when you empty the Trash.");
    EXPECT_EQ(page.heading(), Formats::bytes(6000) + " more is safe to clear");
    QSignalSpy undone(&page, &QuickWinsView::undoRequested);
    QSignalSpy emptied(&page, &QuickWinsView::emptyTrashRequested);
    QSignalSpy dismissed(&page, &QuickWinsView::dismissRequested);
    ASSERT_TRUE(freed->undoButton());
    freed->undoButton()->click();
    freed->emptyTrashButton()->click();
    freed->dismissButton()->click();
    EXPECT_EQ(undone.count(), 1);
    EXPECT_EQ(emptied.count(), 1);
    EXPECT_EQ(dismissed.count(), 1);
    // Busy (the disk away): Empty Trash is off, Undo and Dismiss stay.
    scan.busy = true;
    page.setScan(scan);
    EXPECT_FALSE(page.freedBanner()->emptyTrashButton()->isEnabled());
    EXPECT_TRUE(page.freedBanner()->undoButton()->isEnabled());
    EXPECT_TRUE(page.freedBanner()->dismissButton()->isEnabled());

    // From the map, nothing left to put back: "It", and no Undo.
    scan = {};
    scan.trashed = QuickWinsScan::Freed{10, std::nullopt, false};
    page.setScan(scan);
    ASSERT_EQ(page.banner(), QuickWinsView::Banner::freed);
    EXPECT_EQ(page.freedBanner()->detail(), "It. The space comes back when you empty the Trash.");
    EXPECT_FALSE(page.freedBanner()->undoButton());
    page.setScan({});
    EXPECT_EQ(page.banner(), QuickWinsView::Banner::none);
    EXPECT_EQ(page.heading(), "About " + Formats::bytes(6000) + " is safe to clear");

    // The note on unreadable folders.
    EXPECT_FALSE(page.accessNote());
    scan = {};
    scan.unreadable = 200'000'000;
    page.setScan(scan);
    ASSERT_TRUE(page.accessNote());
    // No button that could not act: there is no access to turn on here.
    EXPECT_TRUE(page.accessNote()->findChildren<QAbstractButton*>().isEmpty());
}

// The note on unreadable folders is one widget that follows the bytes in
// place, and goes from the page while there are none.
TEST(QuickWinsView, TheAccessNoteFollowsTheUnreadableBytesInPlace) {
    PageBench b;
    b.reduce = true;
    QuickWinsView& page = b.open();
    QuickWinsScan scan;
    scan.unreadable = 200'000'000;
    page.setScan(scan);
    const QPointer<AccessNote> note = page.accessNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QuickWinsTexts::unreadable(200'000'000));
    const struct {
        std::optional<int64_t> unreadable;
    } steps[] = {{300'000'000}, {std::nullopt}, {5'000}};
    for (const auto& step : steps) {
        scan.unreadable = step.unreadable;
        page.setScan(scan);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(note) << "kept";
        EXPECT_EQ(page.accessNote(), step.unreadable ? note.data() : nullptr);
        EXPECT_EQ(note->isVisibleTo(&page), step.unreadable.has_value());
        if (step.unreadable) {
            EXPECT_EQ(note->text(), QuickWinsTexts::unreadable(*step.unreadable));
        }
    }
}

TEST(QuickWinsView, TheListsStatesAndTheCardsOfAReplacedIndex) {
    PageBench b;
    b.reduce = true;
    // Before the first list: looking.
    b.bench.show(b.bench.maker.index(test::placesHome()), true);
    QuickWinsView& page = b.open();
    EXPECT_EQ(page.section(), QuickWinsView::Section::looking);
    EXPECT_EQ(page.heading(), "About " + Formats::bytes(6000) + " is safe to clear") << "the total stayed";
    b.bench.runner.settle();
    ASSERT_EQ(page.section(), QuickWinsView::Section::cards);

    // The index is replaced: the cards stay, every button that deletes off,
    // until the new list.
    b.bench.show(b.bench.maker.index(test::placesHome()), true);
    EXPECT_FALSE(b.bench.find->cleanup());
    ASSERT_EQ(page.cards().size(), 5u);
    for (QuickWinCard* card : page.cards())
        for (StyledButton* button : card->buttons())
            EXPECT_EQ(button->isEnabled(), card->row().suggestion.action == CleanupSuggestion::Action::xcodeComponents);
    b.bench.runner.settle();
    ASSERT_EQ(page.cards().size(), 5u);
    EXPECT_TRUE(b.card("caches")->buttons()[0]->isEnabled());
    EXPECT_EQ(page.motion().revealed(), 5);

    // Nothing on the list: the empty card, whose button shows the largest files.
    std::vector<test::SmallNode> none = test::placesHome();
    for (uint32_t gone : {1u, 6u, 17u, 19u}) none[gone].name = "gone" + std::to_string(gone);
    b.bench.show(b.bench.maker.index(none));
    EXPECT_EQ(page.section(), QuickWinsView::Section::empty);
    EXPECT_FALSE(page.showsReviewHeader());
    auto* largest = page.findChild<QAbstractButton*>(QStringLiteral("quick wins show largest"));
    ASSERT_TRUE(largest);
    largest->click();
    EXPECT_EQ(b.bench.find->explore(), ExploreView::largestFiles);
    b.bench.find->setExplore(ExploreView::cleanup);
    auto* map = page.findChild<QAbstractButton*>(QStringLiteral("quick wins show map"));
    ASSERT_TRUE(map);
    map->click();
    EXPECT_EQ(b.bench.find->explore(), ExploreView::mapAndOutline);
}

// apt's downloads belong to the system: the card deletes them through the
// helper (the Trash cannot take them) and carries the lock.
TEST(QuickWinsView, TheSystemsPackagesAreDeletedThroughTheHelper) {
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    const std::vector<test::SmallNode> root{
        {ScanIndex::none, "/", folder}, {0, "var", folder},          {1, "cache", folder},
        {2, "apt", folder},             {3, "archives", folder},     {4, "libc6.deb", file, 3, 9000},
        {4, "vim.deb", file, 3, 4000},  {4, "lock", file, 0, 0},
    };
    test::TempFolder folder_;
    PageBench b({}, [](FindModel::Services& services) { services.user = 1000; });
    b.bench.show(test::SmallIndex(root).write(folder_ / "root.varnel", "/"));
    QuickWinsView& page = b.open();
    QuickWinCard* packages = b.card("system-packages");
    ASSERT_TRUE(packages);
    EXPECT_EQ(PageBench::titles(*packages), QStringList{"Delete Immediately\u2026"});
    EXPECT_TRUE(packages->findChild<QWidget*>(QStringLiteral("needs administrator")));
    QSignalSpy asked(&page, &QuickWinsView::deleteRequested);
    packages->buttons()[0]->click();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<DeleteAction>(), DeleteAction::deleteImmediately);
    EXPECT_EQ(asked[0][1].value<std::vector<uint32_t>>(), (std::vector<uint32_t>{5, 6}));
}

// Without the helper nobody here can delete apt's downloads: the headline
// counts only what this user can clear, and the card tells the command that
// clears them, with a button that copies it, in place of a delete that
// could only fail. With the helper ready again, the card deletes as before.
TEST(QuickWinsView, PackagesOutOfReachTellTheCommandThatClearsThem) {
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    const std::vector<test::SmallNode> root{
        {ScanIndex::none, "/", folder}, {0, "var", folder},         {1, "cache", folder},
        {2, "apt", folder},             {3, "archives", folder},    {4, "libc6.deb", file, 3, 9000},
        {4, "vim.deb", file, 3, 4000},  {0, "home", folder},        {7, "me", folder},
        {8, ".cache", folder},          {9, "thumbnails", folder},  {10, "t.png", file, 2, 700},
    };
    // The home and all in it are the user's; the rest is root's.
    struct Owned final : test::SmallIndex {
        using SmallIndex::SmallIndex;
        uint32_t owner(uint32_t node) const override { return node >= 7 ? 1000 : 0; }
    };
    test::TempFolder folder_;
    PageBench b({}, [](FindModel::Services& services) {
        services.user = 1000;
        services.home = [] { return std::string("/home/me"); };
    });
    b.bench.find->setAdministratorReady(false);
    b.bench.show(Owned(root).write(folder_ / "root.varnel", "/"));
    b.reduce = true;
    QuickWinsView& page = b.open();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Only the user's own caches are safe to clear here.
    EXPECT_EQ(b.bench.find->cleanupTotal(), std::optional<int64_t>(700));
    EXPECT_EQ(page.heading(), "About " + Formats::bytes(700) + " is safe to clear");
    QuickWinCard* packages = b.card("system-packages");
    ASSERT_TRUE(packages);
    EXPECT_EQ(PageBench::titles(*packages), QStringList{"Copy Command"});
    ASSERT_TRUE(packages->instruction());
    EXPECT_TRUE(packages->instruction()->isVisible());
    EXPECT_TRUE(packages->instruction()->text().contains("sudo apt clean"));
    QSignalSpy asked(&page, &QuickWinsView::deleteRequested);
    QGuiApplication::clipboard()->clear();
    StyledButton* copy = packages->buttons()[0];
    const QString name = copy->accessibleName();
    const int width = copy->width();
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo apt clean");
    EXPECT_EQ(asked.count(), 0);
    // The button says it copied, where it stands and at its width, and a
    // screen reader hears it with the button.
    EXPECT_EQ(copy->text(), "Copied");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(copy);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text(QAccessible::Name), name) << "still the button that copies";
    EXPECT_EQ(element->text(QAccessible::Description), "Copied");
    EXPECT_GE(copy->minimumWidth(), width) << "nothing beside it moves";
    // Then it reads as before.
    QTRY_VERIFY_WITH_TIMEOUT(copy->text() == "Copy Command", 10'000);
    EXPECT_TRUE(element->text(QAccessible::Description).isEmpty());

    b.bench.find->setAdministratorReady(true);
    EXPECT_EQ(b.bench.find->cleanupTotal(), std::optional<int64_t>(700 + 13000));
    packages = b.card("system-packages");
    ASSERT_TRUE(packages);
    EXPECT_EQ(PageBench::titles(*packages), QStringList{"Delete Immediately\u2026"});
}

// Banner, cards, note and link are made at different times, the link first:
// Tab still goes down the page as it reads, the way back to the map last.
// In a window under 800 px, as tiling window managers make them, the page is
// about 516 wide: a card's buttons go under its texts, which keep room for
// words on a line; where the page is wide they stand beside them.
TEST(QuickWinsView, InANarrowWindowTheButtonsGoUnderTheTexts) {
    PageBench b;
    b.reduce = true;
    QuickWinsView& page = b.open();
    page.show();
    for (const int width : {516, 900}) {
        SCOPED_TRACE(width);
        page.resize(width, 1400);
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        for (QuickWinCard* card : page.cards()) {
            SCOPED_TRACE(card->row().suggestion.id);
            int textsBottom = 0, widest = 0;
            for (KitText* text : card->findChildren<KitText*>(Qt::FindDirectChildrenOnly)) {
                if (text->isHidden() || text->objectName() == "suggestion bytes") continue;
                textsBottom = std::max(textsBottom, text->geometry().bottom());
                widest = std::max(widest, text->width());
            }
            EXPECT_GE(widest, 180) << "the texts are squeezed";
            EXPECT_EQ(card->buttonsUnder(), width < 900);
            for (StyledButton* button : card->buttons()) {
                EXPECT_TRUE(card->rect().contains(button->geometry())) << button->text().toStdString();
                if (width < 900) {
                    EXPECT_GT(button->geometry().top(), textsBottom) << button->text().toStdString();
                } else {
                    EXPECT_LT(button->geometry().top(), textsBottom) << button->text().toStdString();
                }
            }
        }
    }
}

TEST(QuickWinsView, TabGoesDownThePageAsItReads) {
    PageBench b;
    b.reduce = true;
    QuickWinsView& page = b.open();
    QuickWinsScan scan;
    scan.trashed = QuickWinsScan::Freed{3000, QStringLiteral("Your caches"), true};
    scan.unreadable = 200'000'000;
    page.setScan(scan);
    page.show();
    QApplication::processEvents();

    QWidget* first = page.findChild<QWidget*>(QStringLiteral("quick wins scroll"));
    ASSERT_TRUE(first);
    std::vector<QWidget*> stops;
    for (QWidget* at = first->nextInFocusChain(); at != first; at = at->nextInFocusChain())
        if (page.isAncestorOf(at) && at->isVisibleTo(&page) && (at->focusPolicy() & Qt::TabFocus)) stops.push_back(at);
    ASSERT_GE(stops.size(), 8u);  // the banner's three, a button a card, the note's, the link
    EXPECT_EQ(stops.back()->objectName(), QStringLiteral("quick wins show map"));
    for (size_t i = 1; i < stops.size(); ++i) {
        const QPoint before = stops[i - 1]->mapTo(&page, QPoint(0, 0));
        const QPoint after = stops[i]->mapTo(&page, QPoint(0, 0));
        // Down the page; side by side on one line, left to right.
        EXPECT_TRUE(after.y() > before.y() || (after.y() > before.y() - 12 && after.x() > before.x()))
            << i << ": " << stops[i - 1]->accessibleName().toStdString() << " at " << before.y() << " then "
            << stops[i]->accessibleName().toStdString() << " at " << after.y();
    }
}

}  // namespace quick_wins_view_tests
