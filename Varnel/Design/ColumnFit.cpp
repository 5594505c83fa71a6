/*
 * Computes column widths in one pass over the columns, then either hands out spare width or takes
 * the shortfall back. Both directions round running totals instead of single shares, so no pixel
 * is lost or invented. The sums are 64-bit, which keeps the products from overflowing `int`.
 */
#include "Varnel/Design/ColumnFit.h"

#include <algorithm>
#include <cstdint>

namespace varnel::ColumnFit {

namespace {

// Takes `amount` (at most the sum of `room`) from `widths` in proportion to
// `room`, in whole pixels that add up to `amount` exactly.
void take(std::vector<int>& widths, const std::vector<int>& room, int64_t amount) {
    int64_t total = 0;
    for (int r : room) total += r;
    if (total <= 0 || amount <= 0) return;
    int64_t before = 0, taken = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (room[i] <= 0) continue;
        before += room[i];
        // Cumulative rounding: the shares add up to `amount` to the pixel.
        const int64_t upTo = amount * before / total;
        // Taking 10 from rooms 3, 3 and 3 makes `upTo` 3, 6 and 10, so the columns lose 3, 3 and
        // 4.
        widths[i] -= int(upTo - taken);
        taken = upTo;
    }
}

}  // namespace

std::vector<int> widths(int available, const std::vector<Column>& columns) {
    std::vector<int> result;
    int64_t preferred = 0, least = 0, shares = 0;
    for (const Column& column : columns) {
        const int lowest = std::max(0, column.least);
        result.push_back(std::max(lowest, column.preferred));
        preferred += result.back();
        least += lowest;
        shares += std::max(0, column.share);
    }
    if (available >= preferred) {
        const int64_t spare = available - preferred;
        int64_t given = 0, before = 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].share <= 0) continue;
            before += columns[i].share;
            const int64_t upTo = spare * before / shares;
            result[i] += int(upTo - given);
            given = upTo;
        }
        return result;
    }
    // Raising `available` to the sum of the leasts keeps the shortfall within the room there is,
    // so no column drops below its least.
    int64_t shortfall = preferred - std::max<int64_t>(available, least);
    // With (least, preferred, share) of (40, 80, 1) and (50, 60, 0) and 95 available, the
    // shortfall is 45: the first pass takes 40, the second 5, giving 40 and 55.
    for (const bool sharing : {true, false}) {
        std::vector<int> room(columns.size(), 0);
        int64_t total = 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            if ((columns[i].share > 0) != sharing) continue;
            room[i] = result[i] - std::max(0, columns[i].least);
            total += room[i];
        }
        const int64_t amount = std::min(shortfall, total);
        take(result, room, amount);
        shortfall -= amount;
    }
    return result;
}

}  // namespace varnel::ColumnFit
