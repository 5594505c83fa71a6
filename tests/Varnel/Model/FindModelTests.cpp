// The find model over a small real index, its jobs run by hand: searches
// that are superseded, the light it owns and hands back, Escape, showing a
// node in the outline, the largest files, the report of a search's speed,
// and the three faults: a view chosen during a search, a deferred light
// that arrives late, and lists of an index that was replaced.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include <QSignalSpy>
#include <QTest>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MainThreadProbe.h"
#include "Varnel/Platform/Executor.h"
#include "VarnelCore/Map/MapLight.h"
#include "VarnelCore/Platform/Text.h"
#include "tests/Varnel/Model/FindFixture.h"

namespace find_model_tests {

using namespace varnel;
using test::FindBench;
using Names = std::vector<std::string>;

TEST(FindModel, OnlyTheLastOfQuickEditsPublishesAndIsAnnounced) {
    FindBench b;
    b.show();
    QSignalSpy published(b.find.get(), &FindModel::resultsChanged);
    b.find->setText("c");
    b.find->setText("ca");
    b.find->setText("cac");
    ASSERT_EQ(b.runner.waiting.size(), 3u);
    // The newest finishes first; the two it superseded come back after it.
    b.runner.compute(2);
    b.runner.deliver();
    b.runner.compute(0);
    b.runner.compute(0);
    b.runner.deliver();
    b.runner.deliver();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(FindBench::names(b.find->results()), (Names{"cache", "Caches"}));
    EXPECT_EQ(b.announcer.said, QStringList{"2 results"});
    // Topmost only, and the total counts every hit's subtree once.
    EXPECT_EQ(b.find->results()->total, 5100 + 3000);
    EXPECT_FALSE(b.find->results()->truncated);
}

// The real pool, counting the work it was given and the results that came
// back and ran on this thread.
class CountingExecutor final : public Executor {
public:
    void start(Work work) override {
        ++started;
        pool_.start([this, work = std::move(work)] {
            Continuation then = work();
            return Continuation([this, then = std::move(then)] {
                if (then) then();
                ++ended;
            });
        });
    }
    bool takeArrived(std::chrono::milliseconds wait) override { return pool_.takeArrived(wait); }

    int started = 0;  // both on this thread
    int ended = 0;

private:
    PoolExecutor pool_;
};

// On the real pool: searches run on other threads, are cancelled there by
// newer ones, and only the last one's list and light arrive.
TEST(FindModel, SearchesOnThePoolPublishOnlyTheLast) {
    test::IndexMaker maker;
    MapState map;
    test::RecordingAnnouncer announcer;
    CountingExecutor executor;
    FindModel::Services services;
    services.announcer = &announcer;
    services.executor = &executor;
    FindModel find(map, std::move(services));
    const auto index = maker.index(test::findHomeNodes(test::findLately));
    map.show(std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{}), "home");
    find.indexChanged(index);
    for (const char* text : {"c", "ca", "cac", "cach", "cache", "cache."}) find.setText(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find.results() != nullptr; }, 5000));
    // Every search has come back, the superseded ones too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return executor.ended == executor.started; }, 5000));
    EXPECT_EQ(FindBench::names(find.results()), Names{"cache.db"});
    EXPECT_EQ(announcer.said, QStringList{"1 result"});
    ASSERT_TRUE(map.light());
    EXPECT_EQ(map.light()->found(), std::unordered_set<uint32_t>{2});
}

TEST(FindModel, TheCountIsAnnouncedInWords) {
    const struct {
        int64_t rows;
        bool truncated;
        const char* said;
    } cases[] = {{0, false, "No results"}, {1, false, "1 result"}, {2, false, "2 results"},
                 {5000, true, "5,000 or more results"}};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& c : cases) EXPECT_EQ(FindModel::announcement(c.rows, c.truncated), c.said);
    EXPECT_EQ(FindModel::reportLine(std::chrono::microseconds(12'900), std::chrono::microseconds(3'999)),
              "shown 12 ms after the last change \u00B7 main thread waited at most 3 ms");
}

TEST(FindModel, SpacesAloneAreNoSearchAndAFilterAloneIs) {
    FindBench b;
    b.show();
    b.find->setText("  \t ");
    EXPECT_FALSE(b.find->isSearching());
    EXPECT_TRUE(b.runner.waiting.empty());
    b.find->setText(QString());
    b.find->setSizeFilter(3000);
    ASSERT_TRUE(b.find->isSearching());
    b.runner.settle();
    // The outermost items of at least that size: the root is never one.
    EXPECT_EQ(FindBench::names(b.find->results()), (Names{"photos", "cache", "Library"}));
}

TEST(FindModel, TheAgeFilterCountsBackFromNow) {
    FindBench b;
    b.show();
    b.find->setAgeFilter(AgeFilter::month);
    ASSERT_TRUE(b.find->filters().modifiedBefore);
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200 + test::findNowSeconds));
    EXPECT_EQ(*b.find->filters().modifiedBefore, now - std::chrono::seconds(2'592'000));
    b.find->setTypeFilter(SearchFilters::ItemType::files);
    b.runner.settle();
    // Only beach.jpg is older than a month; notes.txt has no date.
    EXPECT_EQ(FindBench::names(b.find->results()), Names{"beach.jpg"});
}

TEST(FindModel, RowsCarryTheirLocationWithTheHomeFolderAsTilde) {
    test::IndexMaker maker;
    const auto index = maker.index(test::findHomeNodes(test::findLately));
    const std::vector<FoundRow> rows = FindModel::rows(*index, {6, 1, 0, 12, 7}, "/data/home");
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        const char* name;
        const char* location;
        int64_t rank;
        bool folder;
        Kind kind;
    } expected[] = {{"Caches", "~/Library", 1, true, Kind::apps},
                    {"cache", "~", 2, true, Kind::developer},
                    {"home", "", 3, true, Kind::media},
                    {"R\xC3\xA9sum\xC3\xA9.pdf", "~", 4, false, Kind::documents},
                    {"app.cache", "~/Library/Caches", 5, false, Kind::apps}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].location, expected[i].location);
        EXPECT_EQ(rows[i].rank, expected[i].rank);
        EXPECT_EQ(rows[i].isFolder, expected[i].folder);
        EXPECT_EQ(rows[i].kind, expected[i].kind);
    }
    EXPECT_EQ(rows[3].modified, test::findLately);
    // Every node's location is its parent's display path, as the index builds it.
    std::vector<uint32_t> all;
    for (uint32_t node = 0; node < index->count(); ++node) all.push_back(node);
    const std::vector<FoundRow> every = FindModel::rows(*index, all, "/elsewhere");
    for (const FoundRow& row : every) {
        const uint32_t up = index->parent()[row.id];
        EXPECT_EQ(row.location, up == ScanIndex::none ? "" : index->displayPath(up)) << row.name;
    }
    // Elsewhere the path stays as it is; a folder that only starts like home is not home.
    EXPECT_EQ(FindModel::homeRelative("/data/homework", "/data/home"), "/data/homework");
    EXPECT_EQ(FindModel::homeRelative("/data/home/x/y", "/data/home"), "~/x/y");
    EXPECT_EQ(FindModel::homeRelative("/data/home", ""), "/data/home");
}

TEST(FindModel, TheSearchLightIsOwnedAndHandedBackUnlessSomeoneElseLitSince) {
    FindBench b;
    b.show();
    b.find->setText("jpg");
    b.runner.settle();
    ASSERT_TRUE(b.map.light());
    EXPECT_FALSE(b.map.light()->slot());
    EXPECT_EQ(b.map.lightCaption(), FindModel::searchCaption().toStdString());
    EXPECT_EQ(b.map.light()->found(), (std::unordered_set<uint32_t>{9, 10}));
    // Cleared by the user: the model hands its light back.
    b.find->clearSearch();
    EXPECT_FALSE(b.map.light());
    EXPECT_FALSE(b.find->results());

    // A kind lit from the sidebar after the search's light is not the model's to clear.
    b.find->setText("jpg");
    b.runner.settle();
    b.map.toggleLight(MapSlot::media, "Media");
    b.find->clearSearch();
    ASSERT_TRUE(b.map.light());
    EXPECT_EQ(b.map.light()->slot(), MapSlot::media);
}

TEST(FindModel, EscapeOnTheMapEndsTheSearch) {
    FindBench b;
    b.show();
    b.find->setText("cache");
    b.find->setKindFilter(Kind::apps);
    b.runner.settle();
    ASSERT_TRUE(b.map.light());
    b.map.escape();
    EXPECT_FALSE(b.map.light());
    EXPECT_FALSE(b.find->isSearching());
    EXPECT_TRUE(b.find->text().isEmpty());
    EXPECT_FALSE(b.find->kindFilter());
    EXPECT_FALSE(b.find->results());
    // Nothing lit any more: the next Escape goes up a level as usual.
    b.map.zoom(8);
    b.map.escape();
    EXPECT_EQ(b.map.path(), std::vector<uint32_t>{0});
}

TEST(FindModel, ShowInOutlineKeepsAZoomThatHoldsTheNodeAndLeavesOneThatDoesNot) {
    FindBench b;
    b.show();
    b.map.zoom(5);  // Library
    b.find->setText("cache");
    b.runner.settle();
    // The matches' light took the map to the level that holds them all.
    EXPECT_EQ(b.map.path(), std::vector<uint32_t>{0});
    b.map.zoom(5);
    b.find->showInOutline(7);  // Library/Caches/app.cache
    EXPECT_EQ(b.map.path(), (std::vector<uint32_t>{0, 5}));
    EXPECT_EQ(b.map.selected(), std::vector<uint32_t>{7});
    EXPECT_FALSE(b.find->isSearching());
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);
    b.find->showInOutline(5);  // the zoomed folder itself
    EXPECT_EQ(b.map.path(), (std::vector<uint32_t>{0, 5}));
    b.find->showInOutline(9);  // photos/beach.jpg: elsewhere
    EXPECT_EQ(b.map.path(), std::vector<uint32_t>{0});
    EXPECT_EQ(b.map.selected(), std::vector<uint32_t>{9});
    // Map-only tiles are compared only as themselves.
    b.map.zoom(8);
    b.find->showInOutline(MapNode::unaccounted);
    EXPECT_EQ(b.map.path(), std::vector<uint32_t>{0});
}

TEST(FindModel, ShowInOutlineWalksALiveMapThroughItsSnapshot) {
    test::LiveHome live;
    FindBench b;
    b.map.showLive(live.tree);
    b.map.setSnapshot(live.snapshot());
    b.map.zoom(live.docs);
    b.find->showInOutline(live.photos);
    EXPECT_EQ(b.map.path(), (std::vector<uint32_t>{0, live.docs}));
    b.find->showInOutline(live.src);
    EXPECT_EQ(b.map.path(), std::vector<uint32_t>{0});
    EXPECT_EQ(b.map.selected(), std::vector<uint32_t>{live.src});
}

TEST(FindModel, LargestFilesAreListedOnceAndLitAgainWithoutANewQuery) {
    FindBench b;
    b.show();
    // An input of the job runs it at once; its light shows only in its view.
    b.find->setLargestKind(Kind::media);
    b.runner.settle();
    ASSERT_TRUE(b.find->largest());
    EXPECT_EQ(FindBench::names(b.find->largest()), (Names{"beach.jpg", "cat.jpg"}));
    EXPECT_EQ(b.find->largest()->total, 6000);
    EXPECT_FALSE(b.map.light());

    const QUuid first = b.find->largest()->id;
    b.find->setExplore(ExploreView::largestFiles);
    b.runner.settle();
    EXPECT_EQ(b.find->largest()->id, first) << "no new query";
    // Two lit; the caption names ten whatever the number.
    ASSERT_TRUE(b.map.light());
    EXPECT_EQ(b.map.light()->found(), (std::unordered_set<uint32_t>{9, 10}));
    EXPECT_EQ(b.map.lightCaption(), "The 10 largest are lit");
    b.find->setExplore(ExploreView::mapAndOutline);
    EXPECT_FALSE(b.map.light()) << "handed back";

    // A new limit while the old list is built: only the newer list arrives.
    b.find->setLargestLimit(500);
    b.find->setLargestKind(std::nullopt);
    b.find->setLargestLimit(1);
    ASSERT_EQ(b.runner.waiting.size(), 3u);
    b.runner.compute(2);
    b.runner.compute(0);
    b.runner.deliver(0);
    b.runner.deliver(0);
    EXPECT_EQ(FindBench::names(b.find->largest()), Names{"cache.db"});
}

TEST(FindModel, AFilterChangedInAnotherViewBringsTheSearchBack) {
    FindBench b;
    b.show();
    b.find->setExplore(ExploreView::largestFiles);
    b.runner.settle();
    b.find->setTypeFilter(SearchFilters::ItemType::folders);
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);
    b.runner.settle();
    EXPECT_EQ(FindBench::names(b.find->results()), (Names{"photos", "cache", "Library"}));
    EXPECT_EQ(b.map.lightCaption(), FindModel::searchCaption().toStdString());
}

// A view chosen while the search has text and a filter stays chosen: the
// search is cleared as a whole, never a field at a time.
TEST(FindModel, AViewChosenDuringASearchWithFiltersStays) {
    FindBench b;
    b.show();
    b.find->setText("cache");
    b.find->setSizeFilter(1000);
    b.runner.settle();
    b.find->setExplore(ExploreView::largestFiles);
    EXPECT_EQ(b.find->explore(), ExploreView::largestFiles);
    EXPECT_FALSE(b.find->isSearching());
    EXPECT_FALSE(b.find->results());
    b.runner.settle();
    ASSERT_TRUE(b.find->largest());
    EXPECT_EQ(b.map.lightCaption(), "The 10 largest are lit");
    // Clearing alone restarts once and never changes the view.
    b.find->setKindFilter(Kind::media);  // a user's edit: back to the search
    b.runner.settle();
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);
    QSignalSpy views(b.find.get(), &FindModel::exploreChanged);
    b.find->clearSearch();
    EXPECT_EQ(views.count(), 0);
}

// A light built for a list that exists already is dropped when anything
// lit the map after it was asked for, also another of these lights.
TEST(FindModel, ALateDeferredLightNeverOverridesANewerOne) {
    FindBench b;
    b.show();
    b.find->setExplore(ExploreView::largestFiles);
    b.runner.settle();
    b.find->setExplore(ExploreView::mapAndOutline);
    b.find->setExplore(ExploreView::largestFiles);  // the light of the list is built again
    ASSERT_EQ(b.runner.waiting.size(), 1u);
    b.map.toggleLight(MapSlot::media, "Media");  // the user lights a kind meanwhile
    b.runner.settle();
    ASSERT_TRUE(b.map.light());
    EXPECT_EQ(b.map.light()->slot(), MapSlot::media) << "the kind stays lit";

    // Two lights asked for in turn, the older arriving last.
    b.map.show(nullptr, std::nullopt);
    b.find->setExplore(ExploreView::mapAndOutline);
    b.find->setExplore(ExploreView::largestFiles);
    b.find->setExplore(ExploreView::mapAndOutline);
    b.find->setExplore(ExploreView::largestFiles);
    ASSERT_EQ(b.runner.waiting.size(), 2u);
    b.runner.compute(1);
    b.runner.deliver();
    const int64_t shown = b.map.lightSerial();
    ASSERT_TRUE(b.map.light());
    const MapLight* newer = b.map.light().get();
    b.runner.settle();
    EXPECT_EQ(b.map.lightSerial(), shown);
    EXPECT_EQ(b.map.light().get(), newer);
}

// An index that a rescan replaced: node ids changed meaning, so the lists go
// at once, and no job started on the old index may publish.
TEST(FindModel, ListsOfAReplacedIndexGoAtOnce) {
    FindBench b;
    b.show();
    b.find->setExplore(ExploreView::largestFiles);
    b.find->setExplore(ExploreView::mapAndOutline);  // its job still runs
    b.find->setText("jpg");
    ASSERT_EQ(b.runner.waiting.size(), 2u);
    b.runner.compute(1);
    b.runner.deliver();
    ASSERT_EQ(FindBench::names(b.find->results()), (Names{"beach.jpg", "cat.jpg"}));
    EXPECT_EQ(b.find->results()->rows[0].id, 9u);

    // The rescan: the same tree, two ids the other way round.
    std::vector<test::SmallNode> nodes = test::findHomeNodes(test::findLately);
    std::swap(nodes[9], nodes[10]);
    const int64_t before = b.map.generation();
    b.show(b.maker.index(nodes), true);
    ASSERT_NE(b.map.generation(), before);
    EXPECT_FALSE(b.find->results()) << "no row may name a node of the old index";
    b.runner.settle();
    // The search ran again on the new index; the job started on the old one published nothing.
    ASSERT_EQ(FindBench::names(b.find->results()), (Names{"beach.jpg", "cat.jpg"}));
    EXPECT_EQ(b.find->results()->rows[0].id, 10u);
    EXPECT_FALSE(b.find->largest());
}

TEST(FindModel, ResetDropsEverythingAndJobsInFlightNeverArrive) {
    FindBench b;
    b.show();
    b.find->setExplore(ExploreView::largestFiles);
    b.runner.settle();
    b.find->setText("cache");
    b.find->reset();
    b.runner.settle();
    EXPECT_FALSE(b.find->results());
    EXPECT_FALSE(b.find->largest());
    EXPECT_FALSE(b.find->index());
    EXPECT_EQ(b.find->explore(), ExploreView::mapAndOutline);
    EXPECT_TRUE(b.announcer.said.isEmpty());
    // Without an index the jobs do nothing.
    b.find->setText("jpg");
    EXPECT_TRUE(b.runner.waiting.empty());
    EXPECT_FALSE(b.find->results());
    // The index arrives: the search that waited for it runs.
    b.show();
    b.runner.settle();
    EXPECT_EQ(FindBench::names(b.find->results()), (Names{"beach.jpg", "cat.jpg"}));
}

TEST(FindModel, TheReportFollowsThePublicationAndOnlyForTheLastSearch) {
    // The report is due a second after the publication: by then the test
    // has moved the clock, however busy the machine.
    FindBench b(std::chrono::milliseconds(1000));
    b.show();
    b.find->setText("jpg");
    b.clock.now += 0.0075;  // the search takes 7.5 ms
    b.runner.settle();
    ASSERT_TRUE(b.find->results());
    EXPECT_FALSE(b.find->searchReport());
    // The probe ticks on the new time, as its timer does; then the GUI
    // thread is held 25 ms once while it runs.
    auto* probe = b.find->findChild<MainThreadProbe*>();
    ASSERT_TRUE(probe);
    probe->tickNow();
    b.clock.now += 0.0255;
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.find->searchReport().has_value(); }, 10000));
    EXPECT_EQ(*b.find->searchReport(),
              FindModel::reportLine(std::chrono::milliseconds(7), std::chrono::milliseconds(24)));

    // A search superseded after it was shown never reports.
    b.find->setText("cat");
    b.runner.settle();
    b.find->setText("cats");
    EXPECT_FALSE(b.find->searchReport());
    // The last search's report is due after the superseded one's would have
    // been: once it is in, it is the only one there was.
    std::vector<QString> reports;
    QObject::connect(b.find.get(), &FindModel::searchReportChanged, [&] {
        if (b.find->searchReport()) reports.push_back(*b.find->searchReport());
    });
    b.runner.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.find->searchReport().has_value(); }, 10000));
    EXPECT_EQ(reports.size(), 1u);
}


// What the search lists, in every type mode: the outermost matches. A node
// is listed when its name and every filter match and no folder above it
// matches; a listed folder stands for the matches inside it. The oracle
// walks every node of the index and climbs its ancestors one by one.
TEST(FindModel, EveryTypeModeListsTheOutermostMatchesOfTheIndex) {
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    const uint8_t media = uint8_t(Kind::media), documents = uint8_t(Kind::documents);
    FindBench b;
    b.show(b.maker.index({
        {ScanIndex::none, "home", folder},
        {0, "Pictures", folder},                 // media, matches "e"
        {1, "beach.jpg", file, media, 4000},
        {1, "tree.png", file, media, 3000},
        {1, "cat.jpg", file, media, 2000},
        {1, "letter.pdf", file, documents, 500},
        {1, "Holiday", folder},                  // media, no "e"
        {6, "sea.mov", file, media, 1500},
        {0, "Videos", folder},                   // media, matches "e"
        {8, "ride.mp4", file, media, 6000},
        {0, "Desk", folder},                     // documents, matches "e"
        {10, "selfie.jpg", file, media, 300},
        {10, "report.pdf", file, documents, 5000},
        {0, "theme.mp3", file, media, 800},
        {0, "Music", folder},                    // media, no "e"
        {14, "Tune.flac", file, media, 900},
    }));
    const ScanIndex& index = *b.index;
    const auto matches = [&](uint32_t node, const std::string& text, std::optional<Kind> kind,
                             SearchFilters::ItemType type) {
        const bool isFolder = (index.flags()[node] & NodeFlags::typeMask) == folder;
        if (type == SearchFilters::ItemType::files && isFolder) return false;
        if (type == SearchFilters::ItemType::folders && !isFolder) return false;
        if (kind && (isFolder ? index.dominant()[node] : index.category()[node]) != uint8_t(*kind)) return false;
        return text.empty() || Text::folded(index.nameBytes(node)).find(text) != std::string::npos;
    };
    const struct {
        const char* text;
        std::optional<Kind> kind;
        SearchFilters::ItemType type;
        Names listed;  // largest first
    } cases[] = {
        {"e", Kind::media, SearchFilters::ItemType::any, {"Pictures", "Videos", "Tune.flac", "theme.mp3", "selfie.jpg"}},
        {"e", Kind::media, SearchFilters::ItemType::files,
         {"ride.mp4", "beach.jpg", "tree.png", "sea.mov", "Tune.flac", "theme.mp3", "selfie.jpg"}},
        {"e", Kind::media, SearchFilters::ItemType::folders, {"Pictures", "Videos"}},
        {"e", std::nullopt, SearchFilters::ItemType::any, {"Pictures", "Videos", "Desk", "Tune.flac", "theme.mp3"}},
        {"e", std::nullopt, SearchFilters::ItemType::files,
         {"ride.mp4", "report.pdf", "beach.jpg", "tree.png", "sea.mov", "Tune.flac", "theme.mp3", "letter.pdf",
          "selfie.jpg"}},
        {"", Kind::media, SearchFilters::ItemType::any, {"Pictures", "Videos", "Music", "theme.mp3", "selfie.jpg"}},
        {"", Kind::media, SearchFilters::ItemType::folders, {"Pictures", "Videos", "Music"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind ? int(*c.kind) : -1) + " type " +
                     std::to_string(int(c.type)));
        b.find->clearSearch();
        b.find->setText(QString::fromUtf8(c.text));
        b.find->setKindFilter(c.kind);
        b.find->setTypeFilter(c.type);
        b.runner.settle();
        ASSERT_TRUE(b.find->results());
        std::set<uint32_t> expected;
        int64_t total = 0;
        for (uint32_t node = 1; node < index.count(); ++node) {
            if (!matches(node, c.text, c.kind, c.type)) continue;
            bool outermost = true;
            for (uint32_t up = index.parent()[node]; up != 0 && up != ScanIndex::none; up = index.parent()[up])
                outermost = outermost && !matches(up, c.text, c.kind, c.type);
            if (!outermost) continue;
            expected.insert(node);
            total += index.totalSize()[node];
        }
        std::set<uint32_t> listed;
        for (const FoundRow& row : b.find->results()->rows) listed.insert(row.id);
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(b.find->results()->total, total);
        EXPECT_EQ(FindBench::names(b.find->results()), c.listed);
        // Every match is listed or lies inside a listed folder, and lights.
        ASSERT_TRUE(b.map.light());
        for (uint32_t node = 1; node < index.count(); ++node) {
            if (!matches(node, c.text, c.kind, c.type)) continue;
            bool covered = false;
            for (uint32_t at = node; at != 0 && at != ScanIndex::none && !covered; at = index.parent()[at])
                covered = listed.count(at) > 0;
            EXPECT_TRUE(covered) << index.nameBytes(node);
        }
    }
}

}  // namespace find_model_tests
