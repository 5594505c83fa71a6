#include "Varnel/Design/AdaptiveGrid.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace varnel {

namespace {

int itemHeight(QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

AdaptiveGrid::AdaptiveGrid(double minimum, double spacing, QWidget* parent)
    : QLayout(parent), minimum_(minimum), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGrid::~AdaptiveGrid() {
    for (QLayoutItem* item : items_) delete item;
}

int AdaptiveGrid::columns(double width, double minimum, double spacing) {
    if (!std::isfinite(width) || !(minimum + spacing > 0)) return 1;
    const double count = std::trunc((width + spacing) / (minimum + spacing));
    // Bounded so that a huge width cannot overflow the conversion.
    return int(std::clamp(count, 1.0, 1e6));
}

double AdaptiveGrid::columnWidth(double width, double minimum, double spacing) {
    const int count = columns(width, minimum, spacing);
    return (width - spacing * (count - 1)) / count;
}

void AdaptiveGrid::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* AdaptiveGrid::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem* AdaptiveGrid::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

std::vector<QLayoutItem*> AdaptiveGrid::shown() const {
    std::vector<QLayoutItem*> items;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) items.push_back(item);
    return items;
}

std::vector<int> AdaptiveGrid::rowHeights(const std::vector<QLayoutItem*>& items, int width) const {
    std::vector<int> heights;
    const int perRow = columns(width, minimum_, spacing_);
    const int column = int(std::floor(columnWidth(width, minimum_, spacing_)));
    for (size_t i = 0; i < items.size(); ++i) {
        if (i % size_t(perRow) == 0) heights.push_back(0);
        heights.back() = std::max(heights.back(), itemHeight(items[i], column));
    }
    return heights;
}

int AdaptiveGrid::heightForWidth(int width) const {
    const std::vector<int> heights = rowHeights(shown(), width);
    if (heights.empty()) return 0;
    int height = 0;
    for (int row : heights) height += row;
    return height + int(std::ceil(spacing_ * double(heights.size() - 1)));
}

QSize AdaptiveGrid::sizeHint() const {
    // Without a proposed width the grid is one column of `minimum`.
    const int width = int(std::ceil(minimum_));
    return {width, heightForWidth(width)};
}

QSize AdaptiveGrid::minimumSize() const {
    // One column may be narrower than `minimum`; it never goes below what
    // its widest item can be squeezed to. The height is left to
    // `heightForWidth`: a minimum taken at the narrowest width would hold
    // a wide grid at the height of a single column.
    QSize least(0, 0);
    for (QLayoutItem* item : shown()) least = least.expandedTo(item->minimumSize());
    return least;
}

void AdaptiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> items = shown();
    if (items.empty()) return;
    const int perRow = columns(rect.width(), minimum_, spacing_);
    const double column = columnWidth(rect.width(), minimum_, spacing_);
    // Edges are rounded from exact positions, so columns stay aligned and
    // the last one ends on the bounds' trailing edge.
    auto edge = [&](int i, bool trailing) {
        return rect.left() + int(std::lround((column + spacing_) * i + (trailing ? column : 0)));
    };
    const std::vector<int> heights = rowHeights(items, rect.width());
    double y = rect.top();
    for (size_t row = 0; row < heights.size(); ++row) {
        for (int i = 0; i < perRow; ++i) {
            const size_t index = row * size_t(perRow) + size_t(i);
            if (index >= items.size()) break;
            // Each item is offered the column's width and the row's height
            // and sits at the top-leading corner of its cell at the size it
            // takes of that offer.
            const QSize most = items[index]->maximumSize();
            const int width = std::min(edge(i, true) - edge(i, false), most.width());
            const int height = std::min(heights[row], most.height());
            items[index]->setGeometry(QRect(edge(i, false), int(std::lround(y)), width, height));
        }
        y += heights[row] + spacing_;
    }
}

}  // namespace varnel
