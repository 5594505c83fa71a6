// The find model's quick wins and unused apps over a small home with Linux
// places, their jobs run by hand: the suggestions with what each needs, the
// safe total, the page that opens once after a scan, ticks, the apps with
// fake dates and the span that filters them without reading them again,
// and the two faults: rows of a replaced index, and a place that is a
// symbolic link.

#include <gtest/gtest.h>

#include <atomic>

#include <QSignalSpy>

#include "Varnel/Model/FindModel.h"
#include "VarnelCore/Map/MapLight.h"
#include "tests/Varnel/Model/FindFixture.h"

namespace quick_wins_model_tests {

using namespace varnel;
using test::FindBench;
using test::SmallNode;
using Names = std::vector<std::string>;
using Action = CleanupSuggestion::Action;

std::vector<std::string> ids(const FindModel& find) {
    std::vector<std::string> out;
    if (find.cleanup())
        for (const CleanupRow& row : *find.cleanup()) out.push_back(row.suggestion.id);
    return out;
}

// Dates of the fixture's apps; counts every read.
class CountedDates final : public AppDates {
public:
    mutable std::atomic<int> reads{0};
    FakeAppDates fake;
    Dates read(const std::string& path) const override {
        ++reads;
        return fake.read(path);
    }
    std::optional<std::string> name(const InstalledApp& app) const override { return fake.name(app); }
};

TEST(QuickWinsModel, SuggestionsTheirTotalAndWhatEachNeeds) {
    for (uint32_t user : {0u, 1000u}) {
        SCOPED_TRACE(user);
        // The fixture's index holds every node as root's (uid 0).
        FindBench b({}, [user](FindModel::Services& services) { services.user = user; });
        QSignalSpy totals(b.find.get(), &FindModel::cleanupTotalChanged);
        b.show(b.maker.index(test::placesHome()));
        // Largest first: the components entry, the caches but pip, pip, the Trash, the old download.
        EXPECT_EQ(ids(*b.find), (Names{"android-system-images", "caches", "package-caches", "trash", "old-downloads"}));
        // Safe bytes: neither a review (the download) nor removed in a tool (the images).
        EXPECT_EQ(b.find->cleanupTotal(), 3000 + 2000 + 1000);
        EXPECT_EQ(totals.count(), 1);
        EXPECT_EQ(b.find->cleanupGeneration(), b.index->identity());
        for (const CleanupRow& row : *b.find->cleanup()) {
            SCOPED_TRACE(row.suggestion.id);
            // Only a delete can need the administrator, and only of another user's items.
            EXPECT_EQ(row.needsAdministrator, user != 0 && row.suggestion.action == Action::deleteItems);
        }
        // Another index with the same suggestions: the same total is not announced again.
        b.show(b.maker.index(test::placesHome()));
        EXPECT_EQ(totals.count(), 1);
    }
    // By default the real user id of this process decides.
    FindBench own;
    own.show(own.maker.index(test::placesHome()));
    ASSERT_TRUE(own.find->cleanup());
    EXPECT_EQ(own.find->cleanup()->at(1).needsAdministrator, ::getuid() != 0);
}

TEST(QuickWinsModel, TheFirstListAfterAScanOpensThePageOnceAndLightsIt) {
    FindBench b;
    b.find->opensOnQuickWins = true;
    b.show(b.maker.index(test::placesHome()), true);
    // A stale result leaves the request for the next one.
    b.show(b.maker.index(test::placesHome()), true);
    EXPECT_TRUE(b.find->opensOnQuickWins);
    b.runner.settle();
    EXPECT_FALSE(b.find->opensOnQuickWins);
    EXPECT_EQ(b.find->explore(), ExploreView::cleanup);
    ASSERT_TRUE(b.map.light());
    EXPECT_EQ(b.map.lightCaption(), FindModel::cleanupCaption().toStdString());
    // Every node of every suggestion is lit.
    EXPECT_EQ(b.map.light()->found(), (std::unordered_set<uint32_t>{21, 2, 4, 8, 18}));

    // Back on the map, a later list opens nothing.
    b.find->setExplore(ExploreView::mapAndOutline);
    EXPECT_FALSE(b.map.light()) << "handed back";
    b.show(b.maker.index(test::placesHome()));
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);

    // A scan whose only suggestion is removed in a tool, or a user who is
    // searching, keeps the view.
    std::vector<SmallNode> imagesOnly = test::placesHome();
    imagesOnly.resize(23);
    for (uint32_t gone : {1u, 6u, 17u}) imagesOnly[gone].name = "x" + std::to_string(gone);
    b.find->opensOnQuickWins = true;
    b.show(b.maker.index(imagesOnly));
    EXPECT_EQ(ids(*b.find), Names{"android-system-images"});
    EXPECT_EQ(b.find->cleanupTotal(), 0);
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);
    EXPECT_FALSE(b.find->opensOnQuickWins);
    b.find->opensOnQuickWins = true;
    b.find->setText("t");
    b.show(b.maker.index(test::placesHome()));
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);
}

TEST(QuickWinsModel, TickedSuggestionsAreSelectedAndDroppedWhenGone) {
    FindBench b;
    b.show(b.maker.index(test::placesHome()));
    // Ticks select only while the page shows, never the components entry.
    b.find->setCleanupSelection({"trash", "android-system-images", "caches"});
    EXPECT_TRUE(b.map.selected().empty());
    b.find->setExplore(ExploreView::cleanup);
    EXPECT_EQ(b.map.selected(), (std::vector<uint32_t>{2, 8}));
    b.find->setCleanupSelection({});
    EXPECT_TRUE(b.map.selected().empty());

    // A rescan without a Trash: its tick goes.
    b.find->setCleanupSelection({"trash", "caches"});
    std::vector<SmallNode> noTrash = test::placesHome();
    noTrash[8].name = "Rubbish";
    b.show(b.maker.index(noTrash));
    EXPECT_EQ(b.find->cleanupSelection(), std::set<std::string>{"caches"});
    EXPECT_EQ(b.map.selected(), std::vector<uint32_t>{2});
}

TEST(QuickWinsModel, UnusedAppsFollowTheSpanWithoutReadingDatesAgain) {
    auto dates = std::make_shared<CountedDates>();
    test::placesHomeDates(dates->fake);
    FindBench b({}, [dates](FindModel::Services& services) { services.appDates = dates; });
    b.show(b.maker.index(test::placesHome()));
    ASSERT_TRUE(b.find->appUses());
    EXPECT_EQ(b.find->appUses()->size(), 3u);
    const int read = dates->reads.load();
    EXPECT_GE(read, 3);

    // Six months: Blender only; its location is below the home.
    ASSERT_TRUE(b.find->unusedApps());
    EXPECT_EQ(FindBench::names(b.find->unusedApps()), Names{"Blender"});
    const FoundRow& blender = b.find->unusedApps()->rows[0];
    EXPECT_EQ(blender.location, "~/Applications/Tools");
    EXPECT_EQ(blender.kind, Kind::apps);
    EXPECT_EQ(blender.bytes, 7000);
    EXPECT_EQ(blender.lastOpened, uint32_t(test::findNowSeconds - 200 * 86'400));
    EXPECT_EQ(b.find->unusedTotal(), 7000);

    // Three months: both AppImages, the one unused longest first; lit while shown.
    b.find->setExplore(ExploreView::unusedApps);
    QSignalSpy totals(b.find.get(), &FindModel::unusedTotalChanged);
    b.find->setUnusedSpan(UnusedSpan::threeMonths);
    EXPECT_EQ(FindBench::names(b.find->unusedApps()), (Names{"Blender", "Krita"}));
    EXPECT_EQ(b.find->unusedTotal(), 13000);
    EXPECT_EQ(totals.count(), 1);
    b.runner.settle();
    EXPECT_EQ(b.map.lightCaption(), FindModel::unusedCaption().toStdString());
    EXPECT_EQ(b.map.light()->found(), (std::unordered_set<uint32_t>{26, 24}));
    // A year: none, and still nothing read again.
    b.find->setUnusedSpan(UnusedSpan::year);
    ASSERT_TRUE(b.find->unusedApps());
    EXPECT_TRUE(b.find->unusedApps()->rows.empty());
    EXPECT_EQ(b.find->unusedTotal(), 0);
    EXPECT_EQ(dates->reads.load(), read);

    // The Flatpak app is removed with the software manager; the others may go to the Trash.
    EXPECT_EQ(b.find->appDeleteRefusal(14).toStdString(), flatpakDeleteReason);
    EXPECT_TRUE(b.find->appDeleteRefusal(24).isEmpty());
    EXPECT_TRUE(b.find->appDeleteRefusal(3).isEmpty());
}

// A rescan renumbers nodes: the quick wins and the apps of the old index go
// at once, and no job started on it may publish.
TEST(QuickWinsModel, ListsOfAReplacedIndexGoAtOnce) {
    FindBench b;
    b.show(b.maker.index(test::placesHome()));
    ASSERT_TRUE(b.find->cleanup());
    ASSERT_TRUE(b.find->unusedApps());
    const auto before = b.find->cleanupGeneration();
    std::vector<SmallNode> moved = test::placesHome();
    std::swap(moved[2].name, moved[4].name);  // thumbnails and pip swap ids
    std::swap(moved[3].category, moved[5].category);
    std::swap(moved[3].size, moved[5].size);
    b.show(b.maker.index(moved), true);
    EXPECT_FALSE(b.find->cleanup());
    EXPECT_FALSE(b.find->cleanupGeneration());
    EXPECT_EQ(b.find->cleanupTotal(), 6000) << "a total names no node: it stays until the new one";
    EXPECT_FALSE(b.find->unusedApps());
    EXPECT_FALSE(b.find->appUses());
    // One job of each kind runs for the new index: a late answer for the old one is dropped.
    b.runner.settle();
    ASSERT_TRUE(b.find->cleanup());
    EXPECT_NE(b.find->cleanupGeneration(), before);
    const CleanupRow& caches = b.find->cleanup()->at(1);
    EXPECT_EQ(caches.suggestion.id, "caches");
    EXPECT_EQ(caches.suggestion.nodes, std::vector<uint32_t>{4}) << "the new index's thumbnails";
}

// A cache home that is a symbolic link leads nowhere: no suggestion names a
// node reached through it, however much lies where it points.
TEST(QuickWinsModel, APlaceThatIsASymbolicLinkIsNoPlace) {
    std::vector<SmallNode> nodes = test::placesHome();
    nodes[1].flags = NodeFlags::symlink;  // .cache
    for (uint32_t child : {2u, 4u}) nodes[child].parent = 27;
    nodes.push_back({0, "elsewhere", NodeFlags::folder});
    FindBench b;
    b.show(b.maker.index(nodes));
    EXPECT_EQ(ids(*b.find), (Names{"android-system-images", "trash", "old-downloads"}));
    for (const CleanupRow& row : *b.find->cleanup())
        for (uint32_t node : row.suggestion.nodes)
            for (uint32_t up = node; up != ScanIndex::none; up = b.index->parent()[up]) EXPECT_NE(up, 27u);
}

// The safe total after a move to the Trash leaves out the moved items the
// Trash's suggestion now holds, each once; items elsewhere, removed or not of
// this index change nothing. In placesHome the Trash holds files/old.jpg (10)
// and the suggestion is safe, 1000 of the 6000 safe bytes.
TEST(QuickWinsModel, TheSafeTotalBeyondWhatAMoveJustPutInTheTrash) {
    FindBench b;
    b.show(b.maker.index(test::placesHome()));
    ASSERT_EQ(b.find->cleanupTotal(), 6000);
    const int64_t old = b.index->totalSize()[10];
    const int64_t files = b.index->totalSize()[9];
    const struct {
        const char* what;
        std::vector<uint32_t> moved;
        int64_t beyond;
    } cases[] = {
        {"nothing moved", {}, 6000},
        {"an item in the Trash", {10}, 6000 - old},
        {"the same item twice", {10, 10}, 6000 - old},
        {"an item and the folder holding it", {10, 9}, 6000 - files},
        {"an item outside the Trash", {16}, 6000},
        {"an id beyond the index", {900}, 6000},
    };
    for (const auto& c : cases) EXPECT_EQ(b.find->cleanupTotalBeyond(c.moved), c.beyond) << c.what;
    b.index->remove(10);
    EXPECT_EQ(b.find->cleanupTotalBeyond({10}), 6000) << "a removed item";
    FindBench none;
    EXPECT_FALSE(none.find->cleanupTotalBeyond({10})) << "no list, no total";
}

}  // namespace quick_wins_model_tests
