// How a table's columns share its width: one rule for the outline and the
// found tables, as a table of widths.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Varnel/Design/ColumnFit.h"

namespace column_fit_tests {

using varnel::ColumnFit::Column;
using varnel::ColumnFit::widths;

// The outline's columns (name, size, share, kind, items, modified) and a
// found table's (rank, name, size, kind, location, modified), as the two
// tables hand them over.
const std::vector<Column> outline{{200, 200, 1}, {62, 88, 0}, {94, 124, 0}, {92, 108, 0}, {62, 72, 0}, {62, 104, 0}};
const std::vector<Column> found{{42, 48, 0}, {172, 252, 1}, {62, 88, 0}, {92, 112, 0}, {132, 232, 1}, {62, 104, 0}};

TEST(ColumnFit, TheWidthIsSharedByOneRule) {
    struct Case {
        const char* what;
        std::vector<Column> columns;
        int available;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        // Wide: the others keep their width, the name takes every spare pixel.
        {"the outline at 1600", outline, 1600, {1104, 88, 124, 108, 72, 104}},
        {"the outline just fits", outline, 696, {200, 88, 124, 108, 72, 104}},
        // Narrower than that: the name is at its least, so the others give,
        // each by what it has above its least (26, 30, 16, 10, 42: 124).
        {"the outline gives 62", outline, 634, {200, 75, 109, 100, 67, 83}},
        {"the outline at its least", outline, 572, {200, 62, 94, 92, 62, 62}},
        {"the outline scrolls", outline, 300, {200, 62, 94, 92, 62, 62}},
        // Two columns with a share split what is spare evenly.
        {"a found table at 1600", found, 1600, {48, 634, 88, 112, 614, 104}},
        {"a found table just fits", found, 836, {48, 252, 88, 112, 232, 104}},
        // The name and the location give first, by what each has above its
        // least (80 and 100), then the others (6, 26, 20, 42).
        {"a found table gives 90", found, 746, {48, 212, 88, 112, 182, 104}},
        {"a found table at its texts' least", found, 656, {48, 172, 88, 112, 132, 104}},
        {"a found table gives 40 more", found, 616, {46, 172, 77, 103, 132, 86}},
        {"a found table scrolls", found, 100, {42, 172, 62, 92, 132, 62}},
        // A preferred width below the least counts as the least.
        {"preferred below least", {{50, 10, 0}, {20, 30, 1}}, 70, {50, 20}},
        {"no column", {}, 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> got = widths(c.available, c.columns);
        EXPECT_EQ(got, c.expected);
        int least = 0;
        for (const Column& column : c.columns) least += column.least;
        // Every pixel is used while the least widths fit; none is lost.
        if (c.available >= least && !c.columns.empty()) {
            EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0), c.available);
        }
        for (size_t i = 0; i < got.size(); ++i) EXPECT_GE(got[i], c.columns[i].least) << "column " << i;
    }
}

}  // namespace column_fit_tests
