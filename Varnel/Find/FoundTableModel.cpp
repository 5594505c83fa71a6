/*
 * Turns one list of found items into table cells, in the order the user picked. The list itself
 * stays untouched: sorting permutes a vector of list positions, and a map from node id to row is
 * rebuilt along with it, so row lookups work both ways. A new list or a new sort runs through the
 * same rebuild inside a model reset, so views drop their old indexes before rows move. Cells are
 * put together on request from the row's record, and the choice of ranked or opened list made at
 * construction decides the columns, the first order and which date is shown.
 */
#include "Varnel/Find/FoundTableModel.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "VarnelCore/Outline/OutlineOrder.h"

namespace varnel {

FoundTableModel::FoundTableModel(bool ranked, bool opened, QObject* parent)
    : QAbstractTableModel(parent), ranked_(ranked), opened_(opened) {
    // The "#" column goes in first, so section numbers depend on the list: size is section 2 in a
    // ranked table and section 1 otherwise. Convert through `columns_` or `section`, not from the
    // enum's value.
    if (ranked_) columns_.push_back(Column::rank);
    for (Column column : {Column::name, Column::size, Column::kind, Column::location, Column::modified})
        columns_.push_back(column);
    // Ranked and unused-apps lists start in their own order, search results
    // largest first: the same rows, since results come largest first.
    sort_ = ranked_ || opened_ ? Sort{Column::rank, true} : Sort{Column::size, false};
}

QString FoundTableModel::identifier(Column column) {
    switch (column) {
    case Column::rank: return QStringLiteral("rank");
    case Column::name: return QStringLiteral("name");
    case Column::size: return QStringLiteral("size");
    case Column::kind: return QStringLiteral("kind");
    case Column::location: return QStringLiteral("location");
    case Column::modified: return QStringLiteral("modified");
    }
    return {};
}

QString FoundTableModel::title(Column column) const {
    switch (column) {
    case Column::rank: return QStringLiteral("#");
    case Column::name: return QStringLiteral("Name");
    case Column::size: return QStringLiteral("Size");
    case Column::kind: return QStringLiteral("Kind");
    case Column::location: return QStringLiteral("Location");
    case Column::modified: return opened_ ? QStringLiteral("Last opened") : QStringLiteral("Modified");
    }
    return {};
}

// These widths leave out the gap between cells. FoundTable adds its own 12, so the name column
// asks for 240 + 12 = 252.
int FoundTableModel::width(Column column) {
    switch (column) {
    case Column::rank: return 36;
    case Column::name: return 240;
    case Column::size: return 76;
    case Column::kind: return 100;
    case Column::location: return 220;
    case Column::modified: return 92;
    }
    return 50;
}

// A first click on size puts the largest on top and one on the modified date the newest. In an
// opened list the date starts ascending instead, which brings the apps never opened to the top.
bool FoundTableModel::firstAscending(Column column) const {
    switch (column) {
    case Column::size: return false;
    case Column::modified: return opened_;
    default: return true;
    }
}

// An unranked opened list starts sorted by rank yet has no rank column, so this gives nullopt
// there and the table's header is handed section -1.
std::optional<int> FoundTableModel::section(Column column) const {
    const auto at = std::find(columns_.begin(), columns_.end(), column);
    if (at == columns_.end()) return std::nullopt;
    return int(at - columns_.begin());
}

bool FoundTableModel::show(std::shared_ptr<const FoundList> list) {
    // A null list is refused, so once a list is shown the table keeps one. Only the id is
    // compared: a changed list published under the same id would not be taken.
    if (!list || (list_ && list_->id == list->id)) return false;
    beginResetModel();
    list_ = std::move(list);
    // The sort keys are stored by list position, so they must go before `resort` runs. It checks
    // only their number, and a new list of the same length would otherwise be sorted by the old
    // names.
    nameKeys_.clear();
    locationKeys_.clear();
    resort();
    endResetModel();
    return true;
}

void FoundTableModel::setSort(Sort sort) {
    // Setting the order already in force causes no reset, so views keep their indexes and
    // selection.
    if (sort == sort_) return;
    beginResetModel();
    sort_ = sort;
    resort();
    endResetModel();
}

// Rebuilds `order_` and `rowOf_` from `list_` and `sort_`. Both callers set those first and keep a
// model reset open around the call, since every row may move.
void FoundTableModel::resort() {
    comparisons_ = 0;
    const size_t count = list_ ? list_->rows.size() : 0;
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), 0u);
    // The list comes largest first: rank and size only keep or reverse it.
    const bool reversed = (sort_.key == Column::rank && !sort_.ascending) ||
                          (sort_.key == Column::size && sort_.ascending);
    // Three rows [0, 1, 2] become [2, 1, 0]. Rows of equal size swap places too, unlike in the
    // sorts below.
    if (reversed) std::reverse(order_.begin(), order_.end());
    if (sort_.key != Column::rank && sort_.key != Column::size && count > 0) {
        const std::vector<FoundRow>& rows = list_->rows;
        const auto keys = [&](std::vector<std::string>& made, std::string FoundRow::*field) -> const auto& {
            // Keys are made once per list and then reused when the direction flips. `count` is
            // above zero here, so an emptied vector never passes for a finished one.
            if (made.size() != count) {
                made.clear();
                made.reserve(count);
                for (const FoundRow& row : rows) made.push_back(OutlineOrder::nameKey(row.*field));
            }
            return made;
        };
        // a before b, ascending.
        std::function<bool(uint32_t, uint32_t)> less;
        switch (sort_.key) {
        case Column::name: {
            const auto& names = keys(nameKeys_, &FoundRow::name);
            less = [&names](uint32_t a, uint32_t b) { return OutlineOrder::naturalLess(names[a], names[b]); };
            break;
        }
        case Column::location: {
            const auto& places = keys(locationKeys_, &FoundRow::location);
            less = [&places](uint32_t a, uint32_t b) { return OutlineOrder::naturalLess(places[a], places[b]); };
            break;
        }
        case Column::kind:
            // Ranked by label: Apps, Developer, Documents, Media, Other, System.
            less = [&rows](uint32_t a, uint32_t b) {
                return OutlineOrder::kindRank(uint8_t(rows[a].kind)) < OutlineOrder::kindRank(uint8_t(rows[b].kind));
            };
            break;
        // Only the modified column gets here, as rank and size were ruled out above.
        default:
            if (opened_) {
                // An app never opened counts as opened in the distant past.
                less = [&rows](uint32_t a, uint32_t b) {
                    // Times are widened to 64 bits so that -1 can stand below every stored time, 0
                    // included.
                    const auto at = [&rows](uint32_t i) {
                        return rows[i].lastOpened ? int64_t(*rows[i].lastOpened) : int64_t(-1);
                    };
                    return at(a) < at(b);
                };
            } else {
                less = [&rows](uint32_t a, uint32_t b) { return rows[a].modified < rows[b].modified; };
            }
            break;
        }
        const bool ascending = sort_.ascending;
        int64_t& comparisons = comparisons_;
        // Descending swaps the arguments instead of reversing the result, so equal rows stay in
        // list order both ways. With kinds B, A, A at positions 0, 1, 2, ascending gives 1, 2, 0
        // and descending 0, 1, 2.
        std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            ++comparisons;
            return ascending ? less(a, b) : less(b, a);
        });
    }
    rowOf_.clear();
    rowOf_.reserve(count);
    // Should an id occur twice in the list, the lower of its rows is the one `rowOf` finds.
    for (size_t row = 0; row < count; ++row) rowOf_[list_->rows[order_[row]].id] = int(row);
}

// Callers must expect nullopt: a node selected on the map need not be in this list.
std::optional<int> FoundTableModel::rowOf(uint32_t node) const {
    const auto found = rowOf_.find(node);
    if (found == rowOf_.end()) return std::nullopt;
    return found->second;
}

const FoundRow& FoundTableModel::rowAt(int row) const { return list_->rows[order_.at(size_t(row))]; }

// Results are cached by name for the model's life, the null icon of a failed lookup included, so
// neither repainting nor a new list looks a name up again.
QIcon FoundTableModel::appIcon(const std::string& name) const {
    const QString key = QString::fromStdString(name);
    auto found = icons_.find(key);
    if (found != icons_.end()) return found->second;
    // An absolute path is the image itself; anything else a name in the
    // icon theme.
    QIcon icon;
    if (key.startsWith(QLatin1Char('/'))) {
        if (QFileInfo(key).isFile()) icon = QIcon(key);
    } else {
        icon = QIcon::fromTheme(key);
    }
    // A file that is no image it can read is no icon.
    if (!icon.isNull() && icon.pixmap(16, 16).isNull()) icon = QIcon();
    icons_.emplace(key, icon);
    return icon;
}

// A row outside the table gives empty content instead of reaching `rowAt`, whose `at` would throw.
OutlineCellContent FoundTableModel::cell(int row, Column column) const {
    OutlineCellContent c;
    if (row < 0 || row >= rows()) return c;
    const FoundRow& found = rowAt(row);
    switch (column) {
    case Column::rank:
        // The number comes from the record, not from the row, so an item keeps its rank when the
        // table is sorted by name.
        c.text = QLocale().toString(qlonglong(found.rank));
        c.muted = true;
        c.font = &Font::varnelCallout;
        break;
    case Column::name:
        c.text = Formats::display(found.name);
        c.glyph = found.isFolder ? OutlineCellContent::Glyph::folder : OutlineCellContent::Glyph::file;
        c.iconColor = found.isFolder ? &Palette::kind(uint8_t(found.kind)) : &Palette::inkMuted;
        // An app shows its own icon where its desktop entry names one the
        // desktop has; else the symbol stands.
        if (opened_ && !found.icon.empty()) c.icon = appIcon(found.icon);
        break;
    case Column::size: c.text = Formats::bytes(found.bytes); break;
    case Column::kind:
        c.text = Formats::kindName(uint8_t(found.kind));
        c.dot = &Palette::kind(uint8_t(found.kind));
        break;
    case Column::location:
        c.text = Formats::display(found.location);
        c.muted = true;
        c.font = &Font::varnelPath;
        break;
    case Column::modified: {
        // An absent date and a stored 0 are shown alike: "Never" in an opened list, a dash in the
        // others.
        const uint32_t seconds = opened_ ? found.lastOpened.value_or(0) : found.modified;
        if (seconds == 0) {
            c.text = opened_ ? QStringLiteral("Never") : QStringLiteral("\u2014");
        } else {
            c.text = Formats::shortDate(seconds, QDateTime::currentDateTime());
        }
        c.muted = true;
        break;
    }
    }
    return c;
}

// Qt asks for the children of a cell through a valid parent. A flat table must answer 0 there.
int FoundTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows(); }

int FoundTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant FoundTableModel::data(const QModelIndex& index, int role) const {
    // Only the column is checked here, as it indexes `columns_`; `cell` checks the row itself.
    if (!index.isValid() || index.column() >= int(columns_.size())) return {};
    const Column column = columns_[size_t(index.column())];
    if (role == OutlineCellRole) return QVariant::fromValue(cell(index.row(), column));
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return cell(index.row(), column).text;
    return {};
}

QVariant FoundTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
    const Column column = columns_[size_t(section)];
    switch (role) {
    case Qt::DisplayRole: return title(column);
    case OutlineColumnRole: return identifier(column);
    case Qt::TextAlignmentRole:
        // Numbers are aligned right. Answering this role overrides the header's own default
        // alignment, so a change made only in the view would not show.
        return column == Column::rank || column == Column::size ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                                                 : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    default: return {};
    }
}

}  // namespace varnel
