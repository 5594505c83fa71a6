#pragma once
// The rows of one found table: a published FoundList (search results,
// largest files, unused apps) in the order the user chose, as cells the
// outline's painter draws (OutlineCellContent in OutlineCellRole, the
// column identifier in the header's OutlineColumnRole).
//
// The list is never changed: `show` takes a new list only when its id is
// new (the same list again costs one comparison), and sorting only reorders
// row positions. Rank and size orders keep or reverse the list's own order
// (largest first) without comparing anything; other keys sort a copy of the
// order with a stable sort (names and locations in natural order, kinds by
// their labels, dates; absent dates first), so ties keep the list's order
// in both directions.
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Model/FindModel.h"

namespace varnel {

class FoundTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Column : uint8_t { rank, name, size, kind, location, modified };
    struct Sort {
        Column key = Column::size;
        bool ascending = false;
        bool operator==(const Sort&) const = default;
    };

    // A ranked list (largest files) has the "#" column and starts in rank
    // order; an `opened` list (unused apps) shows when each app was last
    // opened instead of modified, and starts in its own order too.
    FoundTableModel(bool ranked, bool opened, QObject* parent = nullptr);

    bool ranked() const { return ranked_; }
    bool opened() const { return opened_; }
    const std::vector<Column>& columns() const { return columns_; }
    // The column's identifier for the cells ("rank", "name", ...), its
    // title, its width in logical pixels and the direction of a first
    // click on its header.
    static QString identifier(Column column);
    QString title(Column column) const;
    static int width(Column column);
    bool firstAscending(Column column) const;
    std::optional<int> section(Column column) const;

    // Takes `list` when it is another list than the one shown; whether it did.
    bool show(std::shared_ptr<const FoundList> list);
    const std::shared_ptr<const FoundList>& list() const { return list_; }

    const Sort& currentSort() const { return sort_; }
    void setSort(Sort sort);
    // How many comparisons the last sort made; 0 for the orders that only
    // keep or reverse the list.
    int64_t lastComparisons() const { return comparisons_; }

    // The row showing `node`, if any.
    std::optional<int> rowOf(uint32_t node) const;
    const FoundRow& rowAt(int row) const;
    uint32_t nodeAt(int row) const { return rowAt(row).id; }
    int rows() const { return int(order_.size()); }

    // The text of a cell, as drawn.
    OutlineCellContent cell(int row, Column column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void resort();
    // The icon an app's desktop entry names, resolved once per name; null
    // when the desktop has none by that name.
    QIcon appIcon(const std::string& name) const;

    bool ranked_;
    bool opened_;
    std::vector<Column> columns_;
    std::shared_ptr<const FoundList> list_;
    Sort sort_;
    // order_[row] is the position in the list of the row shown at `row`.
    std::vector<uint32_t> order_;
    std::unordered_map<uint32_t, int> rowOf_;
    // Natural-order keys of names and locations, made on the first sort by them.
    std::vector<std::string> nameKeys_, locationKeys_;
    int64_t comparisons_ = 0;
    mutable std::unordered_map<QString, QIcon> icons_;
};

}  // namespace varnel
