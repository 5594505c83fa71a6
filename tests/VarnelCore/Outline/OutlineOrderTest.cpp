/*
 * Checks how the outline orders a folder's children: which names parse as columns, how two names
 * compare, how kinds rank, and what the full sort returns for each column and direction. The pure
 * functions are tested first with tables of inputs; the fixture tests then describe a small tree
 * in an OutlineIndex, write it to a temporary folder and sort the index that comes back. Nodes are
 * numbered by their position in the list, so the root is 0, and parents, override maps and
 * expected orders all rely on that. Sizes matter in every tree, since they fix the stored order
 * that breaks ties.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "VarnelCore/Outline/OutlineOrder.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// Given as the parent of the first node in each tree, which makes it the root.
constexpr uint32_t none = ScanIndex::none;

// A SmallIndex whose modification times and dominant bytes the test sets.
class OutlineIndex : public SmallIndex {
public:
    // Both maps are keyed by node number, the position in the list counted from 0. A node left out
    // of them keeps its default, so a test names just the nodes it cares about.
    OutlineIndex(std::vector<SmallNode> nodes, std::map<uint32_t, uint32_t> modified = {},
                 std::map<uint32_t, uint8_t> dominant = {})
        : SmallIndex(std::move(nodes)), modified_(std::move(modified)), dominant_(std::move(dominant)) {}
    // A node without an entry reads as 0, the value the sort has to treat as no date.
    uint32_t modified(uint32_t n) const override {
        auto found = modified_.find(n);
        return found == modified_.end() ? 0 : found->second;
    }
    // Without an entry the base class decides. The override lets a test give a node a byte that
    // matches no Kind, such as 9.
    uint8_t dominant(uint32_t n) const override {
        auto found = dominant_.find(n);
        return found == dominant_.end() ? SmallIndex::dominant(n) : found->second;
    }

private:
    std::map<uint32_t, uint32_t> modified_;
    std::map<uint32_t, uint8_t> dominant_;
};

// Keeps the order of the nodes and reads each name from the index at the time of the call, so an
// earlier rename shows up.
std::vector<std::string> namesOf(const ScanIndex& index, const std::vector<uint32_t>& nodes) {
    std::vector<std::string> names;
    for (uint32_t node : nodes) names.push_back(index.name(node));
    return names;
}

// Sorts the children of node 0, so the trees put the items under test directly below the root.
std::vector<std::string> sortedNames(const ScanIndex& index, OutlineColumn column, bool ascending) {
    return namesOf(index, OutlineOrder::children(index, 0, OutlineSort{column, ascending}));
}

using Names = std::vector<std::string>;

TEST(OutlineColumn, RawValuesRoundTripAndAreExact) {
    // Must list the names in the order of allOutlineColumns, as the loop pairs the two by
    // position.
    const std::vector<std::string> raws{"name", "size", "kind", "items", "modified"};
    for (size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(outlineColumnRaw(allOutlineColumns[i]), raws[i]);
        EXPECT_EQ(outlineColumnFromRaw(raws[i]), allOutlineColumns[i]);
    }
    // Parsing is exact: a different case, an empty string or a trailing space gives no column.
    for (const char* other : {"Name", "SIZE", "Kind", "", "date", "modified "})
        EXPECT_EQ(outlineColumnFromRaw(other), std::nullopt) << other;
    EXPECT_EQ(OutlineSort::largestFirst(), (OutlineSort{OutlineColumn::size, false}));
}

TEST(OutlineOrder, NaturalComparison) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // -1: a first, 1: b first, 0: equivalent
    };
    const std::vector<Case> cases{
        {"a", "ab", -1},           {"x9", "x10", -1},        {"file2", "file10", -1},  {"x0", "x00", 0},
        {"x007", "x7", 0},         {"x007a", "x7b", -1},      {"", "", 0},              {"", "a", -1},
        {"a1b2", "a1b10", -1},     {"a01", "a1", 0},          {"10", "9a", 1},          {"0", "00", 0},
        {"a", "b", -1},            {"A", "a", -1},            {"1.10", "1.9", 1},       {"x", "x0", -1},
        {"\xC3\xA9", "z", 1},      {"9", "a", -1},            {"abc", "abc", 0},        {"100", "99", 1},
    };
    // Each pair is compared both ways round. For an equivalent pair such as "x007" and "x7", both
    // calls must return false, which a single call could not show.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(OutlineOrder::naturalLess(c.a, c.b), c.expected < 0);
        EXPECT_EQ(OutlineOrder::naturalLess(c.b, c.a), c.expected > 0);
    }
}

// Sorting needs a strict weak order: after a sort with naturalLess, no later
// key may be less than an earlier one, whatever the mix of digits and zeros.
TEST(OutlineOrder, NaturalComparisonIsAStrictWeakOrder) {
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Zero appears twice to make leading zeros more frequent, as in "007" against "07".
    const std::string alphabet = "0012349ab.";
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i) {
        std::string key;
        // Lengths run from 0 to 5, so empty keys can occur too.
        const int length = int(random() % 6);
        for (int k = 0; k < length; ++k) key += alphabet[random() % alphabet.size()];
        keys.push_back(key);
    }
    for (const auto& key : keys) EXPECT_FALSE(OutlineOrder::naturalLess(key, key)) << key;
    std::sort(keys.begin(), keys.end(), OutlineOrder::naturalLess);
    // Compares every pair and not just neighbours: an order that is not transitive can look right
    // between adjacent keys and still fail further apart.
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            ASSERT_FALSE(OutlineOrder::naturalLess(keys[j], keys[i])) << keys[j] << " before " << keys[i];
}

TEST(OutlineOrder, NameKeys) {
    struct Case {
        std::string name;
        std::string key;
    };
    // Keys drop case and accents but keep digits and punctuation, so both spellings of "émile"
    // share one key and tie in a sort by name.
    const std::vector<Case> cases{
        {"", ""},
        {"File1", "file1"},
        {"ABC-xyz_09[]@", "abc-xyz_09[]@"},
        {"\xC3\x89mile", "emile"},         // Émile
        {"\xC3\xA9mile", "emile"},         // émile
        {"R\xC3\xA9sum\xC3\xA9.PDF", "resume.pdf"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},      // ill-formed byte repaired to U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(OutlineOrder::nameKey(c.name), c.key) << c.name;
}

TEST(OutlineOrder, KindRanksFollowTheNames) {
    const auto& ranks = OutlineOrder::kindRank();
    EXPECT_EQ(ranks[size_t(Kind::apps)], 0);
    EXPECT_EQ(ranks[size_t(Kind::developer)], 1);
    EXPECT_EQ(ranks[size_t(Kind::documents)], 2);
    EXPECT_EQ(ranks[size_t(Kind::media)], 3);
    EXPECT_EQ(ranks[size_t(Kind::other)], 4);
    EXPECT_EQ(ranks[size_t(Kind::system)], 5);
    // Bytes that stand for no kind get the rank of other, 4, instead of reading past the table.
    EXPECT_EQ(OutlineOrder::kindRank(9), 4);
    EXPECT_EQ(OutlineOrder::kindRank(255), 4);
}

class OutlineChildren : public ::testing::Test {
protected:
    // The index passed in is usually a temporary, so the tests work on the returned one. The file
    // name is fixed, so a second call in one test would write to the same path.
    std::shared_ptr<ScanIndex> write(const OutlineIndex& index) { return index.write(folder / "scan.varnel", "/r"); }
    TempFolder folder;
};

TEST_F(OutlineChildren, SizeIsTheStoredOrderOrItsReverse) {
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder},
                                     {0, "b", NodeFlags::file, 0, 20},
                                     {0, "a", NodeFlags::file, 0, 30},
                                     {0, "c", NodeFlags::file, 0, 20},
                                     {0, "d", NodeFlags::file, 0, 5}}));
    // Largest first, with b before c at 20 bytes each because b has the lower number.
    const auto stored = index->children(0);
    ASSERT_EQ(namesOf(*index, stored), (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(OutlineOrder::children(*index, 0, OutlineSort::largestFirst()), stored);
    // Size ascending is the exact reverse, ties included: d, c, b, a. The other columns keep ties
    // in stored order whichever way they sort.
    auto reversed = stored;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(OutlineOrder::children(*index, 0, OutlineSort{OutlineColumn::size, true}), reversed);
}

TEST_F(OutlineChildren, NamesSortNaturallyAndTiesKeepTheStoredOrder) {
    // Sizes fall from 90 to 10 down the list, so the stored order is the order written here. Three
    // pairs have equal keys: x00 and x0, ab and Ab, and the two accented names.
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder},
                                     {0, "File1", NodeFlags::file, 0, 90},
                                     {0, "file10", NodeFlags::file, 0, 80},
                                     {0, "file2", NodeFlags::file, 0, 70},
                                     {0, "x00", NodeFlags::file, 0, 60},
                                     {0, "x0", NodeFlags::file, 0, 50},
                                     {0, "ab", NodeFlags::file, 0, 40},
                                     {0, "Ab", NodeFlags::file, 0, 30},
                                     {0, "\xC3\xA9mile", NodeFlags::file, 0, 20},
                                     {0, "\xC3\x89mile", NodeFlags::file, 0, 10}}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::name, true),
              (Names{"ab", "Ab", "\xC3\xA9mile", "\xC3\x89mile", "File1", "file2", "file10", "x00", "x0"}));
    // Not the reverse of the list above: the groups swap places, but x00 still comes before x0 and
    // ab before Ab.
    EXPECT_EQ(sortedNames(*index, OutlineColumn::name, false),
              (Names{"x00", "x0", "file10", "file2", "File1", "\xC3\xA9mile", "\xC3\x89mile", "ab", "Ab"}));
}

TEST_F(OutlineChildren, NamesFollowRenames) {
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder},
                                     {0, "a", NodeFlags::file, 0, 20},
                                     {0, "b", NodeFlags::file, 0, 10}}));
    // Node 1 was "a" when the index was written. Sorting by the old name would give c, b, so the
    // order shows that the current name is used.
    index->rename(1, "c");
    EXPECT_EQ(sortedNames(*index, OutlineColumn::name, true), (Names{"b", "c"}));
}

TEST_F(OutlineChildren, KindsByRankWithUnknownBytesAsOther) {
    // The last map sets node 3, "nine", to byte 9. It then ties with "other" at rank 4 and follows
    // it in both directions, having 75 bytes against 80.
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder},
                                     {0, "system", NodeFlags::file, uint8_t(Kind::system), 90},
                                     {0, "other", NodeFlags::file, uint8_t(Kind::other), 80},
                                     {0, "nine", NodeFlags::file, 0, 75},
                                     {0, "media", NodeFlags::file, uint8_t(Kind::media), 70},
                                     {0, "documents", NodeFlags::file, uint8_t(Kind::documents), 60},
                                     {0, "developer", NodeFlags::file, uint8_t(Kind::developer), 50},
                                     {0, "apps", NodeFlags::file, uint8_t(Kind::apps), 40}},
                                    {}, {{3, 9}}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::kind, true),
              (Names{"apps", "developer", "documents", "media", "other", "nine", "system"}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::kind, false),
              (Names{"system", "other", "nine", "media", "documents", "developer", "apps"}));
}

TEST_F(OutlineChildren, ItemCountsWithTiesInStoredOrder) {
    // The folder has no bytes of its own but totals 60 through "inside", which places it second in
    // the stored order, between 90 and 50. The three files tie on item count and keep their stored
    // order, while the folder counts more for what it holds.
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder},
                                     {0, "one", NodeFlags::file, 0, 90},
                                     {0, "folder", NodeFlags::folder, 0, 0},
                                     {0, "two", NodeFlags::file, 0, 50},
                                     {0, "three", NodeFlags::file, 0, 40},
                                     {2, "inside", NodeFlags::file, 0, 60},
                                     {2, "empty", NodeFlags::folder, 0, 0}}));
    ASSERT_EQ(namesOf(*index, index->children(0)), (Names{"one", "folder", "two", "three"}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::items, true), (Names{"one", "two", "three", "folder"}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::items, false), (Names{"folder", "one", "two", "three"}));
}

TEST_F(OutlineChildren, ModificationTimesWithNoDateOldest) {
    // Node 2 has no entry and so reads as 0, older than 100. Nodes 1 and 4 share 5000, and the
    // larger one, "late", stays first both ways.
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder},
                                     {0, "late", NodeFlags::file, 0, 90},
                                     {0, "undated", NodeFlags::file, 0, 80},
                                     {0, "early", NodeFlags::file, 0, 70},
                                     {0, "late too", NodeFlags::file, 0, 60}},
                                    {{1, 5000}, {3, 100}, {4, 5000}}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::modified, true), (Names{"undated", "early", "late", "late too"}));
    EXPECT_EQ(sortedNames(*index, OutlineColumn::modified, false), (Names{"late", "late too", "early", "undated"}));
}

TEST_F(OutlineChildren, NoChildrenGivesNothingForEveryColumn) {
    auto index = write(OutlineIndex({{none, "r", NodeFlags::folder}, {0, "empty", NodeFlags::folder}}));
    for (OutlineColumn column : allOutlineColumns)
        for (bool ascending : {true, false}) {
            // Node 1 is a folder with nothing in it.
            EXPECT_TRUE(OutlineOrder::children(*index, 1, OutlineSort{column, ascending}).empty());
            // Node 999 lies beyond the two nodes of this index and must also give an empty list,
            // whatever the column.
            EXPECT_TRUE(OutlineOrder::children(*index, 999, OutlineSort{column, ascending}).empty());
        }
}

}  // namespace
}  // namespace varnel::test
