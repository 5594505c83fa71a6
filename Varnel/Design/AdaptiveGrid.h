#pragma once
// A grid with as many columns of at least `minimum` as the width allows,
// `spacing` apart; items fill rows in order, each row as tall as its
// tallest item, which every item of the row is offered. Hidden widgets
// take no place. Its height follows
// its width. Main thread; the column arithmetic is pure.

#include <vector>

#include <QLayout>

namespace varnel {

class AdaptiveGrid : public QLayout {
    Q_OBJECT
public:
    AdaptiveGrid(double minimum, double spacing, QWidget* parent = nullptr);
    ~AdaptiveGrid() override;

    // (width + spacing) ÷ (minimum + spacing), truncated, at least 1. A
    // width that is not finite, or `minimum` + `spacing` not above 0, gives
    // one column.
    static int columns(double width, double minimum, double spacing);
    // (width − spacing × (columns − 1)) ÷ columns; one column is the whole
    // width even below `minimum`.
    static double columnWidth(double width, double minimum, double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The items of widgets that are not hidden, in order: the ones laid out.
    std::vector<QLayoutItem*> shown() const;
    // The height of each row when `items` are laid out `width` wide.
    std::vector<int> rowHeights(const std::vector<QLayoutItem*>& items, int width) const;

    double minimum_, spacing_;
    std::vector<QLayoutItem*> items_;
};

}  // namespace varnel
