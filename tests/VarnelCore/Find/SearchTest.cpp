/*
 * Tests the search by name and filters against results written by hand and against bruteForce, a
 * second search kept simple enough to serve as the reference. One fixture writes the indexes to a
 * temporary folder, from small nodes or from raw arrays where exact times and kinds matter. The
 * rules checked are how a query is read and folded, that a hit inside another hit or a removed
 * folder is dropped, and that sorting and adding up come before the cut to the limit. The byte
 * helpers that match names are tested on their own.
 */
#include "VarnelCore/Find/IndexFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "support/RawIndexWriter.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Platform/Text.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel {
namespace search_tests {

using test::RawIndexWriter;
using test::RawNode;
using test::SmallIndex;
using test::SmallNode;
using Clock = std::chrono::system_clock;

constexpr uint8_t file = NodeFlags::file;
constexpr uint8_t folder = NodeFlags::folder;

// Seconds since 2001-01-01 00:00 UTC as a point in time.
Clock::time_point indexDate(int64_t seconds) { return Clock::time_point(std::chrono::seconds(978307200 + seconds)); }

// Search the plain way: every node, its name folded whole, ancestors climbed
// one by one, everything sorted.
SearchResults bruteForce(const ScanIndex& index, std::string_view text, const SearchFilters& filters, int64_t limit) {
    // Blanks go first, so that a query with spaces before .mov is still seen to start with a dot.
    // Then a leading star is dropped, which makes *.mov and .mov the same query.
    std::string pattern = Text::trimmed(text);
    if (pattern.rfind("*.", 0) == 0) pattern.erase(0, 1);
    // A dot at the start and none after it means the name must end this way. A second dot, as in
    // .tar.gz, or a dot alone makes the query a plain substring.
    const bool suffix = pattern.size() > 1 && pattern[0] == '.' && pattern.find('.', 1) == std::string::npos;
    // The names are folded in the same way, so that capitals and accents do not matter and the
    // sharp s equals ss.
    const std::string query = Text::folded(pattern);
    // With a filter set, blank text matches every name and the filter alone decides.
    if (query.empty() && filters.isEmpty()) return {};
    int64_t cutoff = 0;
    // The index counts whole seconds from 2001 in 32 bits, and 978307200 is the start of 2001 in
    // Unix time. The cast drops fractions. The clamp turns earlier dates into 0, which no stored
    // time lies below, and very late ones into the largest value, where a plain cut to 32 bits
    // would wrap round.
    if (filters.modifiedBefore) {
        const int64_t seconds =
            std::chrono::duration_cast<std::chrono::seconds>(filters.modifiedBefore->time_since_epoch()).count() -
            978307200;
        cutoff = std::clamp<int64_t>(seconds, 0, 0xFFFFFFFF);
    }

    const auto nameMatches = [&](uint32_t i) {
        const std::string name = Text::folded(index.nameBytes(i));
        // The size is tested first, as the subtraction would wrap for a name shorter than the
        // query.
        if (suffix) return name.size() >= query.size() && name.compare(name.size() - query.size(), query.size(), query) == 0;
        return name.find(query) != std::string::npos;
    };
    const auto passes = [&](uint32_t i) {
        const uint8_t type = index.flags()[i] & NodeFlags::typeMask;
        if (filters.type == SearchFilters::ItemType::files && type != file) return false;
        if (filters.type == SearchFilters::ItemType::folders && type != folder) return false;
        if (filters.minimumSize && index.totalSize()[i] < *filters.minimumSize) return false;
        // A time of 0 fails this filter whatever the date is. The comparison is strict, so a node
        // changed in the very second of the cutoff fails too.
        if (filters.modifiedBefore && !(index.modified()[i] > 0 && index.modified()[i] < cutoff)) return false;
        if (filters.kind) {
            // A folder is judged by the dominant byte, anything else by its own category.
            const uint8_t kind = type == folder ? index.dominant()[i] : index.category()[i];
            if (kind != uint8_t(*filters.kind)) return false;
        }
        return true;
    };
    // All hits are gathered before any is dropped, since whether a hit is topmost depends on the
    // whole set. Removed nodes may be in it: what lies below them is dropped in any case.
    std::set<uint32_t> kept;
    for (uint32_t i = 1; i < index.count(); ++i)
        if ((query.empty() || nameMatches(i)) && passes(i)) kept.insert(i);
    std::vector<uint32_t> survivors;
    for (uint32_t i : kept) {
        bool ok = (index.flags()[i] & NodeFlags::removed) == 0;
        // Climbs up to and including the root. A hit falls away when an ancestor is removed or is
        // itself a hit. A folder that matches by name but fails a filter is not in kept, so it
        // does not hide its contents.
        for (uint32_t at = index.parent()[i]; ok && at != ScanIndex::none; at = index.parent()[at])
            ok = (index.flags()[at] & NodeFlags::removed) == 0 && kept.count(at) == 0;
        if (ok) survivors.push_back(i);
    }
    // The set hands out ids in ascending order and the sort is stable, so equal sizes stay in the
    // order of their ids.
    std::stable_sort(survivors.begin(), survivors.end(),
                     [&](uint32_t a, uint32_t b) { return index.totalSize()[a] > index.totalSize()[b]; });
    SearchResults results;
    // Added up before the cut, so the total does not depend on the limit. No size counts twice, as
    // no survivor lies inside another.
    for (uint32_t i : survivors) results.total += index.totalSize()[i];
    // Exactly as many hits as the limit are not truncated. The limit must be 0 or more, because
    // the cast below would make a negative one huge.
    results.truncated = int64_t(survivors.size()) > limit;
    if (results.truncated) survivors.resize(size_t(limit));
    results.nodes = survivors;
    return results;
}

class SearchTest : public ::testing::Test {
protected:
    std::shared_ptr<ScanIndex> make(const std::vector<SmallNode>& nodes) {
        return SmallIndex(nodes).write(folder_ / ("index" + std::to_string(files_++)), "/root");
    }
    // For tests that set arrays such as modified or dominant themselves. Both overloads draw on
    // one counter, and the prefixes differ, so no index file is written twice.
    std::shared_ptr<ScanIndex> make(const RawIndexWriter& writer) {
        const std::string path = folder_ / ("raw" + std::to_string(files_++));
        writer.write(path);
        return ScanIndex::open(path);
    }
    // A set forgets order and repeats, so this only answers which names were found; tests of the
    // order compare node ids.
    static std::set<std::string> names(const ScanIndex& index, const SearchResults& results) {
        std::set<std::string> found;
        for (uint32_t node : results.nodes) found.insert(std::string(index.nameBytes(node)));
        return found;
    }

private:
    test::TempFolder folder_;
    int files_ = 0;
};

TEST_F(SearchTest, BlankTextWithoutFiltersFindsNothingAtOnce) {
    const auto index = make({{ScanIndex::none, "", folder}, {0, "a b", file, 0, 10}, {0, " ", file, 0, 5}});
    // Elsewhere a cancelled search comes back marked as truncated. Here the result must equal an
    // empty one, which shows that blank text is turned away before the token matters. The last
    // text is a no-break space, which counts as blank too.
    SearchCancellation cancelled;
    cancelled.cancel();
    for (const char* text : {"", "   ", "\t \t", "\xC2\xA0"})
        EXPECT_EQ(IndexFinder(*index).search(text, {}, 100, &cancelled), SearchResults{}) << '"' << text << '"';
}

TEST_F(SearchTest, QueryModesAndFolding) {
    const std::vector<std::string> fileNames = {
        "clip.mov",       "CLIP.MOV",        "notes.mov.txt", "a.tar.gz", "a.tar.gz.partial", "R\xC3\xA9sum\xC3\xA9.pdf",
        "resume.txt",     "Stra\xC3\x9F" "e.txt", "STRASSE.md", "photo.jpeg", "x.",            ".hidden"};
    std::vector<SmallNode> nodes = {{ScanIndex::none, "", folder}, {0, "movies", folder}};
    for (size_t i = 0; i < fileNames.size(); ++i) nodes.push_back({0, fileNames[i], file, 0, int64_t(100 + i)});
    const auto index = make(nodes);

    using Names = std::set<std::string>;
    // The shape of the query picks the mode. .gz must end the name and finds a.tar.gz alone;
    // .tar.gz may stand anywhere and also finds a.tar.gz.partial. A lone dot finds all the files
    // but not the folder movies. An accent written as a separate combining mark folds like the
    // single accented letter.
    const std::vector<std::pair<std::string, Names>> cases = {
        {"*.MOV", {"clip.mov", "CLIP.MOV"}},
        {".mov", {"clip.mov", "CLIP.MOV"}},
        {"  .mov\t", {"clip.mov", "CLIP.MOV"}},
        {"mov", {"clip.mov", "CLIP.MOV", "notes.mov.txt", "movies"}},
        {".tar.gz", {"a.tar.gz", "a.tar.gz.partial"}},
        {"*.tar.gz", {"a.tar.gz", "a.tar.gz.partial"}},
        {".gz", {"a.tar.gz"}},
        {"r\xC3\xA9sum\xC3\xA9", {"R\xC3\xA9sum\xC3\xA9.pdf", "resume.txt"}},
        {"RESUME", {"R\xC3\xA9sum\xC3\xA9.pdf", "resume.txt"}},
        {"Re\xCC\x81sume\xCC\x81.PDF", {"R\xC3\xA9sum\xC3\xA9.pdf"}},
        {"strasse", {"Stra\xC3\x9F" "e.txt", "STRASSE.md"}},
        {"Stra\xC3\x9F" "e", {"Stra\xC3\x9F" "e.txt", "STRASSE.md"}},
        {".hidden", {".hidden"}},
        {".", {"clip.mov", "CLIP.MOV", "notes.mov.txt", "a.tar.gz", "a.tar.gz.partial", "R\xC3\xA9sum\xC3\xA9.pdf",
               "resume.txt", "Stra\xC3\x9F" "e.txt", "STRASSE.md", "photo.jpeg", "x.", ".hidden"}},
        {"*.", {"clip.mov", "CLIP.MOV", "notes.mov.txt", "a.tar.gz", "a.tar.gz.partial", "R\xC3\xA9sum\xC3\xA9.pdf",
                "resume.txt", "Stra\xC3\x9F" "e.txt", "STRASSE.md", "photo.jpeg", "x.", ".hidden"}},
        {"jpeg.", {}},
        {"e", {"movies", "R\xC3\xA9sum\xC3\xA9.pdf", "resume.txt", "Stra\xC3\x9F" "e.txt", "STRASSE.md",
               "notes.mov.txt", "photo.jpeg", ".hidden"}},
    };
    for (const auto& [text, expected] : cases) {
        const SearchResults results = IndexFinder(*index).search(text, {}, 100);
        EXPECT_EQ(names(*index, results), expected) << text;
    }
    // The lists above cover only the names. This pass also compares ids, order, total and the
    // truncated mark, and ties bruteForce to the same reading of each query.
    for (const auto& [text, expected] : cases) EXPECT_EQ(IndexFinder(*index).search(text, {}, 100), bruteForce(*index, text, {}, 100)) << text;
}

TEST_F(SearchTest, MatchesNeverRunAcrossTwoNames) {
    // Names lie next to each other in the blob: "…ab" then "cd…".
    const auto index = make({{ScanIndex::none, "rootname", folder},
                             {0, "xab", file, 0, 3},
                             {0, "cdx", file, 0, 2},
                             {0, "abcd", file, 0, 1}});
    // The bytes bc do occur where xab meets cdx, but only abcd has them within one name.
    const SearchResults results = IndexFinder(*index).search("bc", {}, 10);
    EXPECT_EQ(names(*index, results), std::set<std::string>{"abcd"});
    EXPECT_TRUE(IndexFinder(*index).search("namexab", {}, 10).nodes.empty()) << "the root's name and the first name";
    EXPECT_TRUE(IndexFinder(*index).search("xabcdx", {}, 10).nodes.empty());
    EXPECT_TRUE(IndexFinder(*index).search("rootname", {}, 10).nodes.empty()) << "the root is never a result";
}

TEST_F(SearchTest, OnlyTopmostHitsUnlessTheirFolderFailsAFilter) {
    const auto index = make({{ScanIndex::none, "", folder},
                             {0, "Photos", folder},
                             {1, "photo1.jpg", file, 2, 700},
                             {1, "other.jpg", file, 2, 300},
                             {0, "photo2.jpg", file, 2, 50}});
    // Photos totals 700 + 300 = 1000 and hides photo1.jpg, which matches as well; photo2.jpg adds
    // 50.
    const SearchResults all = IndexFinder(*index).search("photo", {}, 10);
    EXPECT_EQ(all.nodes, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(all.total, 1050) << "the folder's subtree counts once";

    SearchFilters files;
    files.type = SearchFilters::ItemType::files;
    // The folder now fails the type filter and no longer hides photo1.jpg, so the total is 700 +
    // 50. other.jpg does not match the text.
    const SearchResults onlyFiles = IndexFinder(*index).search("photo", files, 10);
    EXPECT_EQ(onlyFiles.nodes, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(onlyFiles.total, 750);

    SearchFilters large;
    large.minimumSize = 400;
    // Photos passes with 1000 and hides photo1.jpg, which would pass with 700.
    EXPECT_EQ(IndexFinder(*index).search("", large, 10).nodes, (std::vector<uint32_t>{1})) << "empty text with a size filter";
    large.minimumSize = 60;
    large.type = SearchFilters::ItemType::files;
    // With folders ruled out, both files in Photos show, at 700 and 300; photo2.jpg falls short
    // with 50.
    EXPECT_EQ(IndexFinder(*index).search("  ", large, 10).nodes, (std::vector<uint32_t>{2, 3}));
}

TEST_F(SearchTest, RemovedAndRenamedNodes) {
    const auto index = make({{ScanIndex::none, "", folder},
                             {0, "Old", folder},
                             {1, "report-a.txt", file, 0, 10},
                             {0, "report-b.txt", file, 0, 20},
                             {0, "draft.txt", file, 0, 30},
                             {0, "keep", folder},
                             {5, "report-c.txt", file, 0, 40}});
    index->remove(1);  // report-a.txt stays unflagged but lies under a removed folder
    index->remove(3);
    // One rename makes a node match the text report and the next makes a node stop matching it, so
    // both a missed new name and a leftover old one would show.
    index->rename(4, "report-d.txt");
    index->rename(6, "final.txt");
    EXPECT_EQ(names(*index, IndexFinder(*index).search("report", {}, 10)), std::set<std::string>{"report-d.txt"});
    EXPECT_TRUE(IndexFinder(*index).search("draft", {}, 10).nodes.empty()) << "old names are gone";
    EXPECT_TRUE(IndexFinder(*index).search("report-c", {}, 10).nodes.empty());
    EXPECT_EQ(names(*index, IndexFinder(*index).search("final", {}, 10)), std::set<std::string>{"final.txt"});
    // Both hits are renamed nodes, so a suffix query must read their new names. The two reports
    // removed above would match as well, and must not appear.
    EXPECT_EQ(names(*index, IndexFinder(*index).search(".txt", {}, 10)), (std::set<std::string>{"report-d.txt", "final.txt"}));
    SearchFilters any;
    // A minimum of 0 turns none of these nodes away, which leaves it to removal and nesting what a
    // blank query returns.
    any.minimumSize = 0;
    EXPECT_EQ(IndexFinder(*index).search("", any, 10), bruteForce(*index, "", any, 10));
}

TEST_F(SearchTest, LimitsTruncationAndEqualTotals) {
    std::vector<SmallNode> nodes = {{ScanIndex::none, "", folder}};
    const int64_t sizes[] = {5, 9, 5, 1, 9, 5};
    // The name is made before the node is added, so its number is the node's id: item1 to item6.
    for (int64_t size : sizes) nodes.push_back({0, "item" + std::to_string(nodes.size()), file, 0, size});
    const auto index = make(nodes);

    const SearchResults all = IndexFinder(*index).search("item", {}, 6);
    // First the two nodes of size 9, then the three of size 5, then the one of size 1. Six hits
    // fill a limit of six without being truncated.
    EXPECT_EQ(all.nodes, (std::vector<uint32_t>{2, 5, 1, 3, 6, 4})) << "equal totals by ascending node id";
    EXPECT_EQ(all.total, 34);
    EXPECT_FALSE(all.truncated);

    // A limit of 0 lists nothing, but still gives the full total and tells that hits were left
    // out.
    const SearchResults none = IndexFinder(*index).search("item", {}, 0);
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_EQ(none.total, 34);
    EXPECT_TRUE(none.truncated);
    // Without hits there is nothing to cut, even at a limit of 0.
    EXPECT_FALSE(IndexFinder(*index).search("nothing", {}, 0).truncated);

    // Runs past the six hits to see both sides of the boundary: 5 is truncated, 6 and 7 are not.
    for (int64_t limit = 0; limit <= 7; ++limit) {
        const SearchResults some = IndexFinder(*index).search("ITEM", {}, limit);
        EXPECT_EQ(some, bruteForce(*index, "item", {}, limit)) << limit;
        EXPECT_EQ(some.truncated, limit < 6);
        EXPECT_EQ(some.total, 34);
    }
}

// A cancelled search still returns what its other passes find. Each of the three names that match
// alpha is found in another way: node 1 as plain bytes in the blob, node 2 through its folded
// form, node 3 through its new name.
TEST_F(SearchTest, CancelledBeforeStart) {
    const auto index = make({{ScanIndex::none, "", folder},
                             {0, "alpha.log", file, 0, 10},
                             {0, "\xC3\x85lpha.log", file, 0, 20},  // Ålpha: found through its folded form
                             {0, "beta.log", file, 0, 30},
                             {0, "gamma.log", file, 0, 40}});
    index->rename(3, "alpha2.log");
    SearchCancellation cancellation;
    cancellation.cancel();
    EXPECT_TRUE(cancellation.isCancelled());

    // The blob scan stops at its first position; the folded and renamed passes still run.
    const SearchResults substring = IndexFinder(*index).search("alpha", {}, 10, &cancellation);
    // Node 1 is missing, as it is the one that depends on the blob scan.
    EXPECT_EQ(substring.nodes, (std::vector<uint32_t>{3, 2}));
    EXPECT_TRUE(substring.truncated);

    // The per-node scan of a suffix query is not interrupted.
    const SearchResults suffix = IndexFinder(*index).search(".log", {}, 10, &cancellation);
    EXPECT_EQ(suffix.nodes, (std::vector<uint32_t>{4, 3, 2, 1}));
    // All four hits are there, yet the mark is set: it follows the token and does not prove that
    // something is missing.
    EXPECT_TRUE(suffix.truncated);

    // A token that was not cancelled changes nothing, so node 1 is back and the mark is gone.
    SearchCancellation fresh;
    EXPECT_EQ(IndexFinder(*index).search("alpha", {}, 10, &fresh).nodes, (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_FALSE(IndexFinder(*index).search("alpha", {}, 10, &fresh).truncated);
}

TEST_F(SearchTest, ModifiedBeforeIsClampedToTheIndexRange) {
    RawIndexWriter writer = RawIndexWriter::tree({{0, "", 0, 0, folder},
                                                  {0, "never.txt", 1},
                                                  {0, "early.txt", 2},
                                                  {0, "late.txt", 3},
                                                  {0, "last.txt", 4}});
    // The times are 0, the first second, a value above 2^31 and the last but one of 32 bits. That
    // last one is still below the largest cutoff, so the strict comparison can find it.
    writer.modified = {0, 0, 1, 4000000000u, 0xFFFFFFFEu};
    const auto index = make(writer);
    const auto found = [&](std::optional<Clock::time_point> before) {
        SearchFilters filters;
        filters.modifiedBefore = before;
        return names(*index, IndexFinder(*index).search("txt", filters, 10));
    };
    using Names = std::set<std::string>;
    EXPECT_EQ(found(indexDate(-100)), Names{}) << "before the reference date";
    // The Unix epoch lies before 2001, so it is clamped to 0 as well.
    EXPECT_EQ(found(Clock::time_point(std::chrono::seconds(0))), Names{});
    // early.txt was changed in second 1, which is not before second 1; from a cutoff of 2 on it is
    // found.
    EXPECT_EQ(found(indexDate(1)), Names{});
    EXPECT_EQ(found(indexDate(2)), Names{"early.txt"});
    EXPECT_EQ(found(indexDate(2) - std::chrono::nanoseconds(1)), Names{}) << "fractions are cut off";
    // The fraction is dropped here too: the cutoff is 4000000000, the very second of late.txt,
    // which is therefore not before it.
    EXPECT_EQ(found(indexDate(4000000000) + std::chrono::milliseconds(999)), Names{"early.txt"});
    EXPECT_EQ(found(indexDate(4000000001)), (Names{"early.txt", "late.txt"}));
    // Past 2^32 seconds the cutoff is the last second the index can hold.
    EXPECT_EQ(found(indexDate(int64_t(1) << 32)), (Names{"early.txt", "late.txt", "last.txt"}));
    // Cut to 32 bits, 6 * 2^30 would become 2^31 and lose late.txt with its 4000000000. The line
    // above would become 0 and lose everything.
    EXPECT_EQ(found(indexDate(int64_t(6) << 30)), (Names{"early.txt", "late.txt", "last.txt"}));
    // At both ends of the clock's own range the conversion has to clamp as well.
    EXPECT_EQ(found(Clock::time_point::max()), (Names{"early.txt", "late.txt", "last.txt"}));
    EXPECT_EQ(found(Clock::time_point::min()), Names{});
    // Without a date the filter is off, and never.txt with its time of 0 appears for once.
    EXPECT_EQ(found(std::nullopt), (Names{"never.txt", "early.txt", "late.txt", "last.txt"}));
}

// The folded-name cache is built by whichever search comes first; searches
// running at once through one finder must all see it whole.
TEST_F(SearchTest, ConcurrentSearchesAgree) {
    std::vector<SmallNode> nodes = {{ScanIndex::none, "", folder}};
    // Every third name has accents and is matched through its folded form, the others are plain.
    // All 3000 match, so a thread that saw a half-built cache would come out short.
    for (int i = 0; i < 3000; ++i)
        nodes.push_back({0, (i % 3 == 0 ? "\xC3\x89t\xC3\xA9-" : "ete-") + std::to_string(i), file, 0, int64_t(i)});
    const auto index = make(nodes);
    // The expected result comes from a second index with the same nodes. Searching index itself
    // here could build its cache before the threads start, and the test would no longer see them
    // race for it.
    const auto fresh = make(nodes);
    const SearchResults expected = IndexFinder(*fresh).search("ete", {}, 5000);
    ASSERT_EQ(expected.nodes.size(), 3000u);
    const IndexFinder finder(*index);
    // Given its full size before the threads start, so that each writes to its own element and the
    // vector does not move meanwhile.
    std::vector<SearchResults> found(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&, t] { found[t] = finder.search("ETE", {}, 5000); });
    // The threads hold references to finder and found, so all must end before the results are read
    // and before either goes out of scope.
    for (auto& thread : threads) thread.join();
    for (const SearchResults& results : found) EXPECT_EQ(results, expected);
}

// contains() compares bytes and lowers only A to Z, and only in the name. The query must arrive
// lowered, which is why ABC does not match ABC. matches() folds the name as well.
TEST(SearchBytesTest, ByteMatching) {
    struct Case {
        std::string name, query;
        bool suffix, contains;
    };
    // An empty query matches any name in both modes, and a name shorter than the query matches in
    // neither.
    const std::vector<Case> cases = {
        {"Clip.MOV", ".mov", true, true},   {"Clip.MOV", ".mov", false, true}, {"a.mov.x", ".mov", true, false},
        {"a.mov.x", ".mov", false, true},   {"mov", ".mov", true, false},      {"", "", true, true},
        {"", "", false, true},              {"ab", "", true, true},            {"ab", "abc", false, false},
        {"ABC", "ABC", false, false},  // query bytes are compared as they are
        {"x\xC3\x89", "\xC3\xA9", false, false},  // only A-Z are lowered
        {"x\xC3\xA9", "\xC3\xA9", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexFinder::contains(c.name, c.query, c.suffix), c.contains) << c.name << " " << c.query << c.suffix;
    EXPECT_TRUE(IndexFinder::matches("R\xC3\x89SUM\xC3\x89.PDF", "resume.pdf", true));
    EXPECT_TRUE(IndexFinder::matches("R\xC3\x89SUM\xC3\x89.PDF", "sum", false));
    // The query is taken as already folded. An accented letter in it finds nothing, since folding
    // has turned those of the name into plain ones.
    EXPECT_FALSE(IndexFinder::matches("R\xC3\x89SUM\xC3\x89.PDF", "\xC3\xA9", false));

    std::string text(40, 'a');
    EXPECT_TRUE(IndexFinder::isASCII(""));
    EXPECT_TRUE(IndexFinder::isASCII(text));
    // Each of the 40 places is spoiled in turn, because a check that takes several bytes at once
    // could miss one at certain offsets or in a short tail.
    for (size_t at = 0; at < text.size(); ++at) {
        std::string spoiled = text;
        spoiled[at] = char(0x80);
        EXPECT_FALSE(IndexFinder::isASCII(spoiled)) << at;
        // Cutting at the spoiled byte varies both start and length: the rest begins with it, and
        // the part before it is plain, down to the empty text when at is 0.
        EXPECT_FALSE(IndexFinder::isASCII(std::string_view(spoiled).substr(at))) << at;
        EXPECT_TRUE(IndexFinder::isASCII(std::string_view(spoiled).substr(0, at))) << at;
    }
}

// Random trees against the brute-force search (the names blob scanned, and
// names looked at node by node for suffixes and renamed nodes), after
// removals and renames, over many queries and filters.
TEST_F(SearchTest, AgreesWithBruteForceOnRandomTrees) {
    // The pieces are chosen to meet in folding: a capital and a small sigma, the sharp s and ss,
    // an accent in one character or as a combining mark. \xFF is not valid UTF-8 and must be
    // handled too.
    const std::vector<std::string> pieces = {"a", "B", "ab", "Ab", ".", "-", "x", "tar", "GZ", "\xC3\xA9", "E",
                                             "\xC3\x9F", "ss", "\xCE\xA3", "\xCF\x83", "e\xCC\x81", "\xFF", " "};
    // Holds both modes, text that is blank after trimming, and queries such as b. and a.b that can
    // match only where pieces were joined.
    const std::vector<std::string> queries = {"a",    "ab",  ".gz", "*.gz", ".",   "e",  "\xC3\xA9", "ss",
                                              "\xC3\x9F", "\xCF\x83", "\xCE\xA3", "b.", "a.b", "x", "tar.gz",
                                              "",      " ",  "\xFF", "aaa", ".x", "-"};
    std::mt19937 random(2024);
    for (int round = 0; round < 24; ++round) {
        const size_t count = 2 + random() % 150;
        std::vector<RawNode> nodes = {{0, "root", 0, 0, folder}};
        std::vector<uint32_t> folders = {0};
        for (size_t i = 1; i < count; ++i) {
            std::string name;
            for (size_t k = 0, parts = 1 + random() % 4; k < parts; ++k) name += pieces[random() % pieces.size()];
            if (name == "." || name == "..") name += "x";  // not file names
            const bool isFolder = random() % 3 == 0;
            const uint8_t flags = isFolder ? folder : random() % 5 == 0 ? NodeFlags::symlink : file;
            // Only six sizes, 0 to 50, are used, so ties are common and the order by id is tested.
            // Kind bytes run up to 7, and 6 and 7 match no kind filter.
            nodes.push_back({folders[random() % folders.size()], name, int64_t(random() % 6) * 10,
                             uint8_t(random() % 8), flags});
            if (isFolder) folders.push_back(uint32_t(i));
        }
        RawIndexWriter writer = RawIndexWriter::tree(nodes);
        for (size_t i = 0; i < count; ++i) {
            // At least about a quarter of the nodes get the time 0, which fails the date filter
            // whatever its cutoff.
            writer.modified[i] = random() % 4 == 0 ? 0 : uint32_t(random() % 1000);
            writer.dominant[i] = uint8_t(random() % 8);
        }
        // Names stand in node order, as every writer lays them out and the
        // index's validation requires (a file with its names in another
        // order is damaged); renames below send some through the per-node
        // scan all the same.
        const auto index = make(writer);
        for (int edit = 0, edits = int(random() % 4); edit < edits; ++edit) {
            // The root, node 0, is neither removed nor renamed. A node may be drawn twice, so one
            // can be both.
            const uint32_t node = uint32_t(1 + random() % (count - 1));
            if (random() % 2 == 0) index->remove(node);
            else index->rename(node, pieces[random() % pieces.size()] + "ren" + pieces[random() % pieces.size()]);
        }

        for (const std::string& query : queries) {
            // The first set stays empty and leaves the name alone to decide. The third joins two
            // filters, folders of at least 20, so a folder can fail one and pass the other.
            std::vector<SearchFilters> filterSets(5);
            filterSets[1].type = SearchFilters::ItemType::files;
            filterSets[2].type = SearchFilters::ItemType::folders;
            filterSets[2].minimumSize = 20;
            filterSets[3].kind = Kind(random() % 6);
            filterSets[4].modifiedBefore = indexDate(int64_t(random() % 1000));
            for (const SearchFilters& filters : filterSets)
                for (int64_t limit : {int64_t(0), int64_t(3), int64_t(1000)}) {
                    // Nodes, total and truncated mark are compared together. A limit of 0 or 3
                    // cuts most answers, while 1000 is more than a tree of at most 151 nodes can
                    // fill.
                    EXPECT_EQ(IndexFinder(*index).search(query, filters, limit), bruteForce(*index, query, filters, limit))
                        << "round " << round << " query \"" << query << "\" limit " << limit;
                }
        }
    }
}

}  // namespace
}  // namespace varnel
