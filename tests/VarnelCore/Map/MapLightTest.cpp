#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Map/MapLayout.h"
#include "VarnelCore/Map/MapLight.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// root
// ├ A (frame): a1 (5000, documents), a2 (1), a3 (1): a2 and a3 are A's small items
// ├ B (frame): b1 (3000, media), b2 (1000, developer), D (tile, 30): d1 (30, apps)
// ├ C (100, media)
// and the macOS extra of 2000 bytes.
enum : uint32_t { root, A, B, C, a1, a2, a3, b1, b2, D, d1, count };
const char* const names[] = {"root", "A", "B", "C", "a1", "a2", "a3", "b1", "b2", "D", "d1"};

struct Scene {
    TempFolder temp;
    std::shared_ptr<ScanIndex> index;
    std::unique_ptr<IndexMapTree> tree;
    MapLayout layout;

    Scene() {
        const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
        SmallIndex nodes({{ScanIndex::none, "root", folder},
                          {root, "A", folder},
                          {root, "B", folder},
                          {root, "C", file, 2, 100},
                          {A, "a1", file, 3, 5000},
                          {A, "a2", file, 0, 1},
                          {A, "a3", file, 0, 1},
                          {B, "b1", file, 2, 3000},
                          {B, "b2", file, 4, 1000},
                          {B, "D", folder},
                          {D, "d1", file, 1, 30}});
        index = nodes.write(temp / "scene.varnel", "/scene");
        tree = std::make_unique<IndexMapTree>(index, std::vector<MapExtra>{{MapNode::macOS, 2000, MapSlot::system}});
        layout = MapLayout::make(*tree, root, 400, 400, 5, 40);
    }

    // "name" for a node tile, "name*" for a small-items tile, "macOS" for the extra.
    std::string tileName(size_t i) const {
        const uint32_t n = layout.tileNodes[i];
        if (n == MapNode::macOS) return "macOS";
        return std::string(names[n]) + (layout.tileSlots[i] == uint8_t(MapSlot::smallItems) ? "*" : "");
    }
    std::set<std::string> allTiles() const {
        std::set<std::string> out;
        for (size_t i = 0; i < layout.tileNodes.size(); ++i) out.insert(tileName(i));
        return out;
    }
    std::set<std::string> litTiles(const MapLight& light, const MapLayout& on) const {
        const auto flags = light.flags(on);
        EXPECT_EQ(flags.size(), on.tileNodes.size());
        std::set<std::string> out;
        for (size_t i = 0; i < flags.size(); ++i) {
            EXPECT_LE(flags[i], 1);
            if (flags[i]) {
                const uint32_t n = on.tileNodes[i];
                out.insert(n == MapNode::macOS ? std::string("macOS")
                                               : std::string(names[n]) +
                                                     (on.tileSlots[i] == uint8_t(MapSlot::smallItems) ? "*" : ""));
            }
        }
        return out;
    }
};

using Names = std::set<std::string>;

TEST(MapLight, TheSceneIsLaidOutAsTheCasesAssume) {
    Scene s;
    EXPECT_EQ(s.layout.folderNodes, (std::vector<uint32_t>{A, B}));
    EXPECT_EQ(s.allTiles(), (Names{"macOS", "C", "a1", "A*", "b1", "b2", "D"}));
}

TEST(MapLight, ASlotLightsItsTilesOnly) {
    Scene s;
    EXPECT_EQ(s.litTiles(MapLight(MapSlot::system), s.layout), Names{"macOS"});
    EXPECT_EQ(s.litTiles(MapLight(MapSlot::media), s.layout), (Names{"C", "b1"}));
    EXPECT_EQ(s.litTiles(MapLight(MapSlot::smallItems), s.layout), Names{"A*"});
    EXPECT_EQ(s.litTiles(MapLight(MapSlot::notScannedYet), s.layout), Names{});
    const MapLight light(MapSlot::apps);
    EXPECT_EQ(light.slot(), MapSlot::apps);
    EXPECT_TRUE(light.found().empty() && light.lit().empty() && light.litChildren().empty());
    EXPECT_FALSE(light.hasParents());
}

TEST(MapLight, FoundItemsLightWhatShowsContainsOrHoldsThem) {
    Scene s;
    const Names all = s.allTiles();
    struct Case {
        std::vector<uint32_t> items;
        Names want;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{count, 99999, ScanIndex::none, MapNode::macOS}, {}},  // unknown ids are dropped
        {{A}, {"a1", "A*"}},                                      // a found frame lights everything inside it
        {{B}, {"b1", "b2", "D"}},
        {{d1}, {"D"}},             // a found file inside a folder drawn as one tile
        {{D, D, d1}, {"D"}},
        {{a1}, {"a1"}},            // the one lit child of A is drawn on its own
        {{a1, a2}, {"a1", "A*"}},  // one of A's two lit children is a small item
        {{a2}, {"A*"}},
        {{a2, a3}, {"A*"}},
        {{C, b2}, {"C", "b2"}},
        {{root}, all},  // the laid-out folder is found: everything, extras included
        {{root, a1}, all},
    };
    for (const auto& c : cases) {
        const MapLight light(c.items, s.index);
        std::string label;
        for (uint32_t n : c.items) label += std::to_string(n) + " ";
        EXPECT_EQ(s.litTiles(light, s.layout), c.want) << "items " << label;
        EXPECT_FALSE(light.slot().has_value());
    }
}

TEST(MapLight, LightOfItemsKeepsTheirAncestorsAndCounts) {
    Scene s;
    const MapLight light(std::vector<uint32_t>{a1, a2, d1, a1, 77}, s.index);
    EXPECT_EQ(light.found(), (std::unordered_set<uint32_t>{a1, a2, d1}));
    EXPECT_EQ(light.lit(), (std::unordered_set<uint32_t>{a1, a2, d1, A, D, B, root}));
    EXPECT_EQ(light.litChildren(), (std::unordered_map<uint32_t, int64_t>{{root, 2}, {A, 2}, {B, 1}, {D, 1}}));
    EXPECT_EQ(light.parent(d1), D);
    EXPECT_EQ(light.parent(root), std::nullopt);
    EXPECT_EQ(light.parent(MapNode::macOS), std::nullopt);
    EXPECT_TRUE(light.hasParents());
}

TEST(MapLight, ZoomedLayoutsUseTheFoldersAboveThem) {
    Scene s;
    const auto zoomedB = MapLayout::make(*s.tree, B, 200, 200, 5, 40);
    ASSERT_FALSE(zoomedB.tileNodes.empty());
    Names allOfB;
    for (uint32_t n : zoomedB.tileNodes) allOfB.insert(names[n]);
    // Below a found folder, everything is lit; a found sibling lights nothing here.
    EXPECT_EQ(s.litTiles(MapLight({root}, s.index), zoomedB), allOfB);
    EXPECT_EQ(s.litTiles(MapLight({B}, s.index), zoomedB), allOfB);
    EXPECT_EQ(s.litTiles(MapLight({A}, s.index), zoomedB), Names{});
    EXPECT_EQ(s.litTiles(MapLight({b2}, s.index), zoomedB), Names{"b2"});
    // A layout with no tiles gives no flags.
    EXPECT_TRUE(MapLight({root}, s.index).flags(MapLayout()).empty());
    EXPECT_TRUE(MapLight(MapSlot::other).flags(MapLayout::make(*s.tree, root, 0, 10, 1)).empty());
}

// The level that holds every found item: the nearest folder above them all,
// the folder of a lone file or of a found folder that holds the rest, the
// root at most; none for a slot or no items.
TEST(MapLight, TheLevelThatHoldsTheFoundItems) {
    Scene s;
    const struct {
        std::vector<uint32_t> items;
        std::optional<uint32_t> holder;
    } cases[] = {
        {{a1, a2}, A},           // two files of one folder
        {{a1}, A},               // a lone file: its folder
        {{d1, b1}, B},           // deeper and shallower below one folder
        {{d1}, D},
        {{D}, B},                // a found folder is shown by the one holding it
        {{B, d1}, root},         // ... also when it holds the rest
        {{a1, d1}, root},        // in two subtrees
        {{C, a3, b2}, root},
        {{root}, root},          // the root at most
        {{a1, 77}, A},           // ids not in the index are dropped
        {{77}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string items;
        for (uint32_t item : c.items) items += (item < count ? names[item] : "?") + std::string(" ");
        SCOPED_TRACE(items);
        EXPECT_EQ(MapLight(c.items, s.index).holder(), c.holder);
    }
    EXPECT_EQ(MapLight(MapSlot::media).holder(), std::nullopt);
}

// The index stays alive through the light.
TEST(MapLight, OutlivesTheCallersIndex) {
    std::unique_ptr<MapLight> light;
    MapLayout layout;
    {
        Scene s;
        light = std::make_unique<MapLight>(std::vector<uint32_t>{d1}, s.index);
        layout = s.layout;
    }
    const auto flags = light->flags(layout);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1);
}

}  // namespace
}  // namespace varnel::test
