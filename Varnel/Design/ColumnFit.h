#pragma once
// How a table's columns share the width it has: one rule for the outline
// and the found tables. Each column has a preferred width, the least it can
// be read at, and a share of any spare width (0: none).
//
// - Room for every preferred width: each column has it, and the spare goes
//   to the columns with a share, in proportion to their shares (what
//   rounding leaves, to the last of them).
// - Less: the columns with a share give up width first, each in proportion
//   to what it has above its least; once they are at their least, the
//   others do, the same way.
// - Less than every column's least: each column has its least, and the
//   table scrolls sideways.
//
// Widths are whole logical pixels and include the gap a column keeps to
// its neighbours, so that a column at its least still reads apart from
// them. Pure; any thread.

#include <vector>

namespace varnel::ColumnFit {

struct Column {
    int least = 0;
    int preferred = 0;  // taken as `least` when it is below it
    int share = 0;
};

std::vector<int> widths(int available, const std::vector<Column>& columns);

}  // namespace varnel::ColumnFit
