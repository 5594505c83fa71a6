// The map state against small real indexes and a live tree: lookups,
// selection, zoom and Escape as tables, the carry-over of the user's place
// across new content, and which signals and views each operation tells.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QSignalSpy>

#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Model/MapFixture.h"

namespace varnel {
namespace map_state_tests {

using test::homeNodes;
using Nodes = std::vector<uint32_t>;

// Counts every observed property's signal of one state.
class Signals {
public:
    // Counts start at the moment of construction, so a table case sets up its state first and
    // makes this last; the setup's own signals are then not counted. The two selection signals
    // come from the state's selection model, the other seven from the state itself.
    explicit Signals(MapState& state) {
        watch(state, "content", &MapState::contentChanged);
        watch(state, "path", &MapState::pathChanged);
        watch(state.selectionModel(), "selection", &MapSelection::selectionChanged);
        watch(state.selectionModel(), "selected", &MapSelection::selectedChanged);
        watch(state, "rootTitle", &MapState::rootTitleChanged);
        watch(state, "generation", &MapState::generationChanged);
        watch(state, "light", &MapState::lightChanged);
        watch(state, "lightCaption", &MapState::lightCaptionChanged);
        watch(state, "notice", &MapState::noticeChanged);
    }
    // Property → count, only those that fired.
    std::map<std::string, int> counts() const {
        // Signals that stayed silent are left out, so an empty map means nothing was announced,
        // and one comparison also catches a signal that was not expected.
        std::map<std::string, int> fired;
        for (const auto& [name, count] : counts_) {
            if (*count) fired[name] = *count;
        }
        return fired;
    }
    // Zeroes the counters in place. The connected lambdas hold these same integers, so counting
    // goes on; clearing the map instead would lose sight of them.
    void reset() {
        for (auto& [name, count] : counts_) *count = 0;
    }

private:
    template <class Sender, class Signal>
    void watch(Sender& sender, const std::string& name, Signal signal) {
        // The connection below has no receiver object, so it lasts as long as the sender, longer
        // than this object when a table loop makes one per case. The lambda therefore shares
        // ownership of its counter: signals of later cases still land in a live integer that no
        // longer matters to anybody.
        auto count = std::make_shared<int>(0);
        counts_[name] = count;
        QObject::connect(&sender, signal, [count] { ++*count; });
    }
    std::map<std::string, std::shared_ptr<int>> counts_;
};

// The log is declared before the two followers because they keep a reference to it. Each follower
// is the context of its own connections, so when a case ends and its Views goes, Qt drops them and
// the next case's log starts alone.
struct Views {
    std::vector<std::string> log;
    test::RecordingFollower canvas{"canvas", log};
    test::RecordingFollower outline{"outline", log};
    // Followers are told in the order they connected, as the window makes
    // them (the window's item actions follow last: ItemActionsFollow).
    explicit Views(MapState& state) {
        canvas.followAsCanvas(state);
        outline.followAsOutline(state);
    }
};

// The log of one change told once to both views, canvas first because it connects first.
const std::vector<std::string> toldAll{"canvas.stateChanged", "outline.stateChanged"};

// The maker owns the folder the index files are written to and is declared first, so it outlives
// the state that shows them. GoogleTest builds a new fixture for each test, so no content or
// selection passes from one test to another.
class MapStateTest : public testing::Test {
protected:
    test::IndexMaker maker;
    MapState state;

    // Each call writes a new index, so showing home a second time is new content with the same
    // names and ids, not the same tree object again.
    void showHome() { state.show(maker.tree(homeNodes()), "home"); }
};

TEST_F(MapStateTest, LookupsOfIndexLiveAndNoContent) {
    // Before any content the lookups answer with empty values instead of failing. The list of
    // names still has one entry for an ordinary node, an empty string.
    EXPECT_EQ(state.name(0), "");
    EXPECT_EQ(state.name(3), "");
    EXPECT_FALSE(state.isFolder(1));
    EXPECT_EQ(state.displayPath(1), "");
    EXPECT_EQ(state.names(2), std::vector<std::string>{""});

    showHome();
    // The expected names run from below the root down to the node itself, so the root's own list
    // is empty and a.jpg gives docs, photos, a.jpg.
    struct Case {
        uint32_t node;
        std::string name, path;
        bool folder;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {0, "home", "/data/home", true, {}},
        {1, "docs", "/data/home/docs", true, {"docs"}},
        {3, "a.jpg", "/data/home/docs/photos/a.jpg", false, {"docs", "photos", "a.jpg"}},
        {MapNode::notScannedYet, "Not scanned yet", "", false, {"Not scanned yet"}},
        {MapNode::unaccounted, "Unaccounted", "", false, {"Unaccounted"}},
        {MapNode::macOS, "System and other volumes", "", false, {"System and other volumes"}},
        {40, "", "", false, {""}},             // past the index: empty, never read
        {ScanIndex::none, "", "", false, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(state.name(c.node), c.name);
        EXPECT_EQ(state.displayPath(c.node), c.path);
        EXPECT_EQ(state.isFolder(c.node), c.folder);
        EXPECT_EQ(state.names(c.node), c.names);
    }

    // Live: names and paths wait for the first snapshot; folders are told by the id.
    test::LiveHome live;
    // The root can be named at once, while ids below it answer with empty text until setSnapshot
    // supplies the names. The same lookups are repeated after it.
    state.showLive(live.tree);
    EXPECT_EQ(state.name(0), "home");
    EXPECT_EQ(state.name(live.docs), "");
    EXPECT_EQ(state.displayPath(live.docs), "");
    EXPECT_TRUE(state.isFolder(live.docs));
    EXPECT_TRUE(state.isFolder(0x00123456));  // not consulted against any snapshot
    EXPECT_FALSE(state.isFolder(live.aMov));
    EXPECT_EQ(state.names(live.photos), std::vector<std::string>{""});
    state.setSnapshot(live.snapshot());
    EXPECT_EQ(state.name(live.photos), "photos");
    EXPECT_EQ(state.displayPath(live.aMov), "/data/home/docs/photos/a.mov");
    EXPECT_EQ(state.names(live.aMov), (std::vector<std::string>{"docs", "photos", "a.mov"}));
    // The id that isFolder accepted above is not in the snapshot, so it has no path: being told a
    // folder does not mean that the node exists.
    EXPECT_EQ(state.displayPath(0x00123456), "");

    // node(following:) answers only for index content and a full match.
    EXPECT_EQ(state.node({"docs"}), std::nullopt);
    showHome();
    // An empty list of names does not stand for the root; it finds nothing.
    EXPECT_EQ(state.node({}), std::nullopt);
    EXPECT_EQ(state.node({"docs", "photos"}), 2u);
    EXPECT_EQ(state.node({"docs", "nope"}), std::nullopt);
    EXPECT_EQ(state.node({"Caf\xC3\xA9", "menu.pdf"}), 9u);  // precomposed finds decomposed
}

TEST_F(MapStateTest, SelectionTable) {
    showHome();
    struct Case {
        // In the lists of nodes the last one is the primary, the one selection() returns. Where a
        // row gives a list for `all`, its `one` is not used.
        const char* what;
        Nodes before;
        std::optional<uint32_t> one;  // select(_:) when `all` is absent
        std::optional<Nodes> all;     // select(all:)
        Nodes after;
        std::map<std::string, int> fired;
    };
    // Two signals are told apart here: "selection" fires when the primary changes, "selected" when
    // the list does. From {4, 3} to {3} the primary stays 3, so only the list is announced; from
    // {4, 3} to {3, 4} the members are the same but the primary goes from 3 to 4, so both are.
    const std::vector<Case> cases{
        {"select one", {}, 3, {}, {3}, {{"selection", 1}, {"selected", 1}}},
        {"the same alone again", {3}, 3, {}, {3}, {}},
        {"nothing over nothing", {}, std::nullopt, {}, {}, {}},
        {"nothing clears", {3}, std::nullopt, {}, {}, {{"selection", 1}, {"selected", 1}}},
        {"the primary of several reduces", {4, 3}, 3, {}, {3}, {{"selected", 1}}},
        {"another of several", {4, 3}, 4, {}, {4}, {{"selection", 1}, {"selected", 1}}},
        {"all, same list", {4, 3}, {}, Nodes{4, 3}, {4, 3}, {}},
        {"all, other order", {4, 3}, {}, Nodes{3, 4}, {3, 4}, {{"selection", 1}, {"selected", 1}}},
        {"all, empty", {4, 3}, {}, Nodes{}, {}, {{"selection", 1}, {"selected", 1}}},
        {"all, one more", {3}, {}, Nodes{4, 3}, {4, 3}, {{"selected", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting selection is made before the views and counters connect, so only the
        // operation under test shows up in them.
        state.selectAll(c.before);
        Views views(state);
        Signals fired(state);
        if (c.all) state.selectAll(*c.all);
        else state.select(c.one);
        EXPECT_EQ(state.selected(), c.after);
        // The primary is checked against the end of the expected list, which is empty exactly when
        // nothing is selected.
        EXPECT_EQ(state.selection(), c.after.empty() ? std::nullopt : std::optional<uint32_t>(c.after.back()));
        EXPECT_EQ(fired.counts(), c.fired);
        // Something changed exactly when the views were told, once each, in order.
        EXPECT_EQ(views.log, c.fired.empty() ? std::vector<std::string>{} : toldAll);
    }
}

TEST_F(MapStateTest, ZoomTable) {
    showHome();
    // A row whose `after` equals its `from` is a zoom that must be refused without a signal and
    // without telling the views.
    struct Case {
        const char* what;
        Nodes from;
        uint32_t into;
        Nodes after;
    };
    // A zoom is taken only into a folder below the last one in the path, and the folders between
    // are filled in. From {0} into photos (2) the parent docs (1) is added, giving {0, 1, 2}; src
    // (6) from {0, 1} is not below docs, so the path stays.
    const std::vector<Case> cases{
        {"a child folder", {0}, 1, {0, 1}},
        {"a grandchild takes the folders between", {0}, 2, {0, 1, 2}},
        {"below the folder shown", {0, 1}, 2, {0, 1, 2}},
        {"the folder shown", {0, 1}, 1, {0, 1}},
        {"a file", {0}, 3, {0}},
        {"a special tile", {0}, MapNode::unaccounted, {0}},
        {"an ancestor", {0, 1, 2}, 1, {0, 1, 2}},
        {"the root from below", {0, 1}, 0, {0, 1}},
        {"another branch", {0, 1}, 6, {0, 1}},
        {"an id past the index", {0}, 4000, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's zoom; the steps below then build `from` one folder at a time.
        // They start at position 1 because the root is already in the path.
        state.zoomOut(0);
        for (size_t i = 1; i < c.from.size(); ++i) state.zoom(c.from[i]);
        ASSERT_EQ(state.path(), c.from);
        // Node 7 is main.c in src, outside the docs branch the cases zoom into, so this also shows
        // that a selection may lie outside the folder shown.
        state.select(7);
        Views views(state);
        Signals fired(state);
        state.zoom(c.into);
        EXPECT_EQ(state.path(), c.after);
        EXPECT_EQ(state.selection(), 7u);  // zooming never selects
        // A zoom across two levels is still one change: "path" fires once and each view is told
        // once.
        const bool moved = c.after != c.from;
        EXPECT_EQ(fired.counts(), (moved ? std::map<std::string, int>{{"path", 1}} : std::map<std::string, int>{}));
        EXPECT_EQ(views.log, moved ? toldAll : std::vector<std::string>{});
    }
}

TEST_F(MapStateTest, ZoomOutAndEscapeTable) {
    showHome();
    struct Case {
        const char* what;
        bool lit;
        // A position in the path, not a node id. The two look alike here because each case starts
        // from {0, 1, 2}, where positions and ids are the same numbers.
        std::optional<int64_t> to;  // zoomOut(to:), else escape()
        Nodes after;
        bool lightAfter;
    };
    const std::vector<Case> cases{
        {"to the root", false, 0, {0}, false},
        {"up one", false, 1, {0, 1}, false},
        {"the last index", false, 2, {0, 1, 2}, false},
        {"negative", false, -1, {0, 1, 2}, false},
        {"beyond", false, 7, {0, 1, 2}, false},
        {"escape goes up one", false, std::nullopt, {0, 1}, false},
        {"escape with a highlight only drops it", true, std::nullopt, {0, 1, 2}, false},
        {"zooming out keeps the highlight", true, 0, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The typed null pointer picks the show() that takes a light. The case has to start dark,
        // because toggling the slot that is already lit would turn it off instead of on.
        state.show(std::shared_ptr<const MapLight>(), std::nullopt);
        // From the root this one call gives {0, 1, 2}, as the folder between is added.
        state.zoom(2);
        if (c.lit) state.toggleLight(MapSlot::media, "Media");
        int escaped = 0;
        const QMetaObject::Connection counting = QObject::connect(&state, &MapState::lightEscaped, [&] { ++escaped; });
        if (c.to) state.zoomOut(*c.to);
        else state.escape();
        // The lambda holds a reference to this case's `escaped`, so it must be disconnected before
        // that variable goes; otherwise an escape in a later case would write to a dead local.
        QObject::disconnect(counting);
        EXPECT_EQ(state.path(), c.after);
        EXPECT_EQ(bool(state.light()), c.lightAfter);
        // The signal belongs to an escape that drops a highlight; neither an escape that goes up a
        // folder nor a zoom out sends it.
        EXPECT_EQ(escaped, c.lit && !c.to ? 1 : 0);
        // The check after the loop relies on this too: it needs a state already at the root.
        state.zoomOut(0);
    }
    // At the root without a highlight Escape does nothing at all.
    state.show(std::shared_ptr<const MapLight>(), std::nullopt);
    Views views(state);
    Signals fired(state);
    state.escape();
    EXPECT_EQ(state.path(), Nodes{0});
    EXPECT_TRUE(fired.counts().empty());
    EXPECT_TRUE(views.log.empty());
}

TEST_F(MapStateTest, CarryOverByNamesTable) {
    // Each case shows the home tree, zooms and selects, then shows `next`.
    struct Case {
        const char* what;
        // A function and not a ready tree, because each case builds its next content with its own
        // maker.
        std::function<std::shared_ptr<const IndexMapTree>(test::IndexMaker&)> next;
        Nodes zoomTo;
        Nodes select;
        Nodes pathAfter;
        std::optional<uint32_t> selectionAfter;
    };
    // The index is written with the old name and then renamed through its own edit, so the new
    // name comes from the edit and not from the nodes that were written.
    auto renamed = [](uint32_t node, std::string name) {
        return [node, name](test::IndexMaker& maker) {
            auto index = maker.index(homeNodes());
            index->rename(node, name);
            return test::IndexMaker::tree(index);
        };
    };
    // The node is not taken out but given a name that no longer matches. Parents are given as
    // positions in the list, so removing an entry would shift the ids after it and break the
    // parents of later nodes.
    auto without = [](std::string name) {
        return [name](test::IndexMaker& maker) {
            auto nodes = homeNodes();
            for (auto& node : nodes) {
                if (node.name == name) node.name += "-gone";
            }
            return maker.tree(nodes);
        };
    };
    auto same = [](test::IndexMaker& maker) { return maker.tree(homeNodes()); };
    // The path and the selection are carried over by different rules. The path is cut to its
    // deepest folder still found: with photos gone, {0, 1, 2} becomes {0, 1}. The selection must
    // match down to its last name: with b.jpg gone it is dropped, though docs and photos are still
    // there, and no parent is selected in its place.
    const std::vector<Case> cases{
        {"the same tree keeps all", same, {2}, {4}, {0, 1, 2}, 4},
        {"the folder shown removed: its parent", without("photos"), {2}, {5}, {0, 1}, 5},
        {"the first folder removed: the root", without("docs"), {2}, {}, {0}, std::nullopt},
        {"a selection whose prefix still matches is dropped", without("b.jpg"), {1}, {4}, {0, 1}, std::nullopt},
        {"a renamed folder shown: its parent", renamed(2, "pictures"), {2}, {}, {0, 1}, std::nullopt},
        {"a renamed file selected: dropped", renamed(3, "c.jpg"), {}, {3}, {0}, std::nullopt},
        {"the root selected is dropped", same, {1}, {0}, {0, 1}, std::nullopt},
        {"a special tile selected is dropped", same, {}, {MapNode::unaccounted}, {0}, std::nullopt},
        {"several selected: the primary only", same, {}, {7, 3}, {0}, 3},
        {"precomposed and decomposed names match", same, {8}, {9}, {0, 8}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These hide the fixture's members on purpose of the table: each case starts with a state
        // that has shown nothing, so there is no place from an earlier case to carry over.
        MapState state;
        test::IndexMaker maker;
        state.show(maker.tree(homeNodes()), "home");
        for (uint32_t folder : c.zoomTo) state.zoom(folder);
        state.selectAll(c.select);
        Views views(state);
        // Read after the first show, so the step of one checked below belongs to the second show
        // alone.
        const int64_t generation = state.generation();
        state.show(c.next(maker), "home again");
        EXPECT_EQ(state.path(), c.pathAfter);
        EXPECT_EQ(state.selection(), c.selectionAfter);
        EXPECT_EQ(state.selected(), c.selectionAfter ? Nodes{*c.selectionAfter} : Nodes{});
        EXPECT_EQ(state.rootTitle(), "home again");
        EXPECT_EQ(state.generation(), generation + 1);
        // The outline records its place first; then everyone catches up once.
        std::vector<std::string> told{"outline.carryOver"};
        told.insert(told.end(), toldAll.begin(), toldAll.end());
        EXPECT_EQ(views.log, told);
    }
}

// The place is found again by names: by their bytes first, then by
// canonical equivalence, which only names of valid UTF-8 have. Read as text
// two different bad bytes are both U+FFFD, and must not match each other.
TEST_F(MapStateTest, NamesMatchByBytesAndOnlyValidTextByEquivalence) {
    struct Case {
        const char* what;
        std::string wanted;
        std::vector<std::string> siblings;  // folders below the root, in order
        std::optional<uint32_t> found;      // their node (1 is the first)
    };
    // The bytes FF and FE never occur in valid UTF-8. The third name is the valid encoding of
    // U+FFFD, the character both of them would turn into if read as text.
    const std::string bad = "bad\xFF", otherBad = "bad\xFE", replaced = "bad\xEF\xBF\xBD";
    // The same visible name in two spellings: é as the single character U+00E9, and as e followed
    // by the combining accent U+0301.
    const std::string composed = "Caf\xC3\xA9", decomposed = "Cafe\xCC\x81";
    // The last row fixes the order of the search: the equivalent spelling is the first sibling,
    // yet node 2 must be found, so the bytes of all siblings have to be compared before
    // equivalence is tried on one of them.
    const std::vector<Case> cases{
        {"an invalid name finds its own bytes, not the sibling before it", bad, {otherBad, bad}, 2},
        {"nor another invalid name alone", bad, {otherBad}, std::nullopt},
        {"nor the replacement character spelled out", bad, {replaced}, std::nullopt},
        {"invalid names are never equivalent", "e\xCC\x81\xFF", {"\xC3\xA9\xFF"}, std::nullopt},
        {"valid names match canonically", composed, {decomposed}, 1},
        {"the exact spelling wins over an equivalent one", composed, {decomposed, composed}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The root takes position 0, so the first sibling becomes node 1 and the second node 2,
        // the numbers used in `found`.
        std::vector<test::SmallNode> nodes{{ScanIndex::none, "home", NodeFlags::folder, 0, 0}};
        for (const std::string& name : c.siblings) nodes.push_back({0, name, NodeFlags::folder, 0, 0});
        MapState shown;
        shown.show(maker.tree(nodes), "home");
        EXPECT_EQ(shown.node({c.wanted}), c.found);
    }
}

TEST_F(MapStateTest, AnEarlierRenameCarriesOverToTheRewrittenIndex) {
    // A folder renamed by an edit of the shown index is found under its new
    // name in the next index, which stores that name.
    auto index = maker.index(homeNodes());
    index->rename(2, "pictures");
    state.show(test::IndexMaker::tree(index), "home");
    state.zoom(2);
    state.select(3);
    // This index is written with the new name from the start and has no edit of its own, unlike
    // the one shown before it.
    auto nodes = homeNodes();
    nodes[2].name = "pictures";
    state.show(maker.tree(nodes), "home");
    EXPECT_EQ(state.path(), (Nodes{0, 1, 2}));
    EXPECT_EQ(state.selection(), 3u);
}

TEST_F(MapStateTest, CarryOverFromLiveNames) {
    test::LiveHome live;
    Views views(state);
    state.showLive(live.tree);
    EXPECT_EQ(views.log, toldAll);  // none or index to live: nothing carried, outline not asked
    // The canvas stores the snapshot of its live layout; the user zooms and selects by it.
    state.setSnapshot(live.snapshot());
    state.zoom(live.photos);
    ASSERT_EQ(state.path(), (Nodes{0, live.docs, live.photos}));
    state.select(live.aMov);

    // The finished index holds the same names (and more).
    auto nodes = homeNodes();
    // Live ids and index ids have nothing in common: a.mov is a file id with the file bit set in
    // the live tree and node 3 here. Only the names docs, photos, a.mov link the two, so the node
    // must be renamed for the selection to be found.
    nodes[3].name = "a.mov";
    state.show(maker.tree(nodes), "home");
    EXPECT_EQ(state.path(), (Nodes{0, 1, 2}));
    EXPECT_EQ(state.selection(), 3u);
    // The live snapshot goes with the live content, which is also why the zoom at the end of this
    // test finds no parents.
    EXPECT_FALSE(state.snapshot());

    // Live again starts at the root with nothing selected.
    state.showLive(live.tree);
    EXPECT_EQ(state.path(), Nodes{0});
    EXPECT_FALSE(state.selection());
    // Zooming in live content needs the snapshot for the parents.
    state.zoom(live.photos);
    EXPECT_EQ(state.path(), Nodes{0});
}

TEST_F(MapStateTest, ContentOperationsAndTheirNotifications) {
    Views views(state);
    Signals fired(state);
    auto tree = maker.tree(homeNodes());
    state.show(tree, "home");
    // No selection signal is expected, since nothing was selected before and nothing is after.
    EXPECT_EQ(fired.counts(), (std::map<std::string, int>{
                                  {"content", 1}, {"path", 1}, {"rootTitle", 1}, {"generation", 1}}));
    EXPECT_EQ(views.log, toldAll);  // no content before: the outline is not asked to carry over

    // The same tree again: content announces every write, the rest only changes.
    fired.reset();
    state.show(tree, "home");
    // The path is {0} and the title "home" both times, so these stay silent, while content and
    // generation are announced on each show.
    EXPECT_EQ(fired.counts(), (std::map<std::string, int>{{"content", 1}, {"generation", 1}}));

    // Clearing keeps the root title; live and clear drop a highlight.
    state.zoom(1);
    state.toggleLight(MapSlot::media, "Media");
    state.setNotice("Gone.");
    // Read while the highlight is on, so the single step expected below is the one made by
    // dropping it.
    const int64_t serial = state.lightSerial();
    fired.reset();
    state.clear();
    EXPECT_FALSE(state.content());
    EXPECT_TRUE(state.path().empty());
    EXPECT_EQ(state.rootTitle(), "home");
    EXPECT_EQ(state.name(0), "home");
    EXPECT_FALSE(state.light());
    EXPECT_FALSE(state.lightCaption());
    EXPECT_EQ(state.lightSerial(), serial + 1);
    EXPECT_FALSE(state.notice());
    // The root title is missing here because it is kept, and the selection because none was made.
    EXPECT_EQ(fired.counts(), (std::map<std::string, int>{{"content", 1},
                                                          {"path", 1},
                                                          {"generation", 1},
                                                          {"light", 1},
                                                          {"lightCaption", 1},
                                                          {"notice", 1}}));
    // Without content nothing zooms.
    state.zoom(1);
    state.zoomOut(0);
    EXPECT_TRUE(state.path().empty());
}

TEST_F(MapStateTest, HighlightTable) {
    showHome();
    // A highlight of found items, given by node ids and the index they belong to. It has no slot,
    // so toggling a slot replaces it and never counts as switching the same one off.
    auto found = std::make_shared<const MapLight>(std::vector<uint32_t>{3}, maker.index(homeNodes()));
    struct Case {
        const char* what;
        std::shared_ptr<const MapLight> before;
        std::function<void(MapState&)> act;
        std::optional<MapSlot> slotAfter;
        bool litAfter;
        std::optional<std::string> captionAfter;
        // How far the light's serial moves: 1 when a light is set, replaced or dropped, 0 when
        // there was none and none comes.
        int serialStep;
        std::map<std::string, int> fired;
    };
    const std::string media = "Kind lit: Media \u00B7 Esc stops";
    const std::string apps = "Kind lit: Apps \u00B7 Esc stops";
    // Shared by the rows so that the last one can show the very same object again.
    auto mediaLight = std::make_shared<const MapLight>(MapSlot::media);
    // A caption lives only with a light, so one passed along with none is ignored. Showing the
    // same light again moves the serial and announces the light, but the caption has not changed
    // and stays silent.
    const std::vector<Case> cases{
        {"toggle on", nullptr, [](MapState& s) { s.toggleLight(MapSlot::media, "Media"); }, MapSlot::media, true, media,
         1, {{"light", 1}, {"lightCaption", 1}}},
        {"toggle the same off", mediaLight, [](MapState& s) { s.toggleLight(MapSlot::media, "Media"); },
         std::nullopt, false, std::nullopt, 1, {{"light", 1}, {"lightCaption", 1}}},
        {"another slot replaces", mediaLight, [](MapState& s) { s.toggleLight(MapSlot::apps, "Apps"); },
         MapSlot::apps, true, apps, 1, {{"light", 1}, {"lightCaption", 1}}},
        {"a slot replaces found items", found, [](MapState& s) { s.toggleLight(MapSlot::apps, "Apps"); },
         MapSlot::apps, true, apps, 1, {{"light", 1}, {"lightCaption", 1}}},
        {"none with a caption over a light", mediaLight,
         [](MapState& s) { s.show(std::shared_ptr<const MapLight>(), std::string("ignored")); }, std::nullopt, false,
         std::nullopt, 1, {{"light", 1}, {"lightCaption", 1}}},
        {"none over none changes nothing", nullptr,
         [](MapState& s) { s.show(std::shared_ptr<const MapLight>(), std::string("ignored")); }, std::nullopt, false,
         std::nullopt, 0, {}},
        {"the same light again still announces", mediaLight,
         [&](MapState& s) { s.show(mediaLight, media); }, MapSlot::media, true, media, 1, {{"light", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces whatever the previous case left lit. It comes before the views, the counters
        // and the serial are taken, so it does not count towards the results.
        state.show(c.before, c.before ? std::optional<std::string>(c.before == found ? "Found" : media)
                                      : std::nullopt);
        // A selection or a zoom would clear this notice; it is set here to show that a change of
        // highlight does not.
        state.setNotice("Still here.");
        Views views(state);
        Signals fired(state);
        const int64_t serial = state.lightSerial();
        c.act(state);
        EXPECT_EQ(bool(state.light()), c.litAfter);
        EXPECT_EQ(state.light() ? state.light()->slot() : std::nullopt, c.slotAfter);
        EXPECT_EQ(state.lightCaption(), c.captionAfter);
        EXPECT_EQ(state.lightSerial(), serial + c.serialStep);
        EXPECT_EQ(fired.counts(), c.fired);
        // Only the canvas hears of it; the notice and the selection stay.
        EXPECT_EQ(views.log, c.serialStep ? std::vector<std::string>{"canvas.lightChanged"}
                                          : std::vector<std::string>{});
        EXPECT_EQ(state.notice(), "Still here.");
    }
}

TEST_F(MapStateTest, TheNoticeGoesWithTheNextChange) {
    showHome();
    // The order matters: zoomOut(0) has a folder to leave only because zoom(1) ran just before it.
    for (auto act : std::vector<std::function<void()>>{[&] { state.select(3); }, [&] { state.zoom(1); },
                                                       [&] { state.zoomOut(0); }, [&] { showHome(); }}) {
        state.setNotice("The file is no longer there.");
        // Made after the notice is set, so the one signal counted is the one that clears it.
        QSignalSpy spy(&state, &MapState::noticeChanged);
        act();
        EXPECT_FALSE(state.notice());
        EXPECT_EQ(spy.count(), 1);
    }
    // A change that clears nothing does not announce the notice.
    QSignalSpy spy(&state, &MapState::noticeChanged);
    // This is a real change, since node 3 was still selected after being carried over by the last
    // show, but there is no notice left to clear.
    state.select(4);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(MapStateTest, ViewsThatWentAreNoLongerTold) {
    showHome();
    std::vector<std::string> log;
    {
        // The log is declared outside this block and so outlives the follower that writes to it.
        // The follower is the context object of its connections, and Qt removes them when it is
        // destroyed, so the second select adds no line.
        test::RecordingFollower canvas("canvas", log);
        canvas.followAsCanvas(state);
        state.select(3);
    }
    state.select(4);  // the canvas is gone: nothing dangles
    EXPECT_EQ(log, std::vector<std::string>{"canvas.stateChanged"});
}

TEST_F(MapStateTest, FileUrlsFromRawBytes) {
    auto nodes = homeNodes();
    // Node 10 is the readme directly below the root. The lone byte E9 followed by a space cannot
    // be decoded as UTF-8, so a path that passed through text on its way to the URL would lose it.
    nodes[10].name = "caf\xE9 50%";  // Latin-1 bytes: no valid UTF-8
    state.show(maker.tree(nodes), "home");
    // Three ids give two URLs: the special tile has no path and is left out, and the others keep
    // the order asked for.
    const QList<QUrl> urls = state.fileUrls({10, MapNode::macOS, 1});
    ASSERT_EQ(urls.size(), 2);
    // The raw byte becomes %E9, the space %20 and the percent sign of the name itself %25.
    EXPECT_EQ(urls[0].toEncoded(), QByteArray("file:///data/home/caf%E9%2050%25"));
    // The way back goes through the fully encoded path and undoes the escapes as bytes, because
    // decoded text could not hold the lone E9.
    EXPECT_EQ(QByteArray::fromPercentEncoding(urls[0].path(QUrl::FullyEncoded).toUtf8()),
              QByteArray("/data/home/caf\xE9 50%"));
    EXPECT_EQ(urls[1].toLocalFile(), QString("/data/home/docs"));
}

}  // namespace map_state_tests
}  // namespace varnel
