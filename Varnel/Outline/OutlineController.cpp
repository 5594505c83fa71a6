/*
 * Serves the folder the map shows, and what lies below it, to a tree view as sorted rows.
 * stateChanged takes a finished index or a live tree from the map state, and rebuild resets the
 * rows when the shown folder or the generation changes. sortedChildren reads child lists on demand
 * and fills children_ and places_ together; index goes down through the first, parent goes up
 * through the second. Opening goes round by the table: expandRequested asks for it, didExpand
 * records it in expanded_. syncing_ marks the openings the controller asked for itself.
 */
#include "Varnel/Outline/OutlineController.h"

#include <algorithm>
#include <chrono>

#include <QMimeData>

#include "Varnel/Design/Formats.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Design/OutlineCell.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

namespace {

struct ColumnEntry {
    const char* identifier;
    const char* title;
    int width;
    // Absent for a column that cannot be sorted; sortClicked then leaves the order alone and
    // headerData gives no first order.
    std::optional<OutlineColumn> sortKey;
    Qt::SortOrder firstOrder;
    bool right;
};

// The columns in order: identifier, title, width, sort key and the order of
// a first click, right-aligned header.
const ColumnEntry outlineColumnEntries[OutlineController::columnTotal] = {
    {"name", "Name", 200, OutlineColumn::name, Qt::AscendingOrder, false},
    {"size", "Size", 76, OutlineColumn::size, Qt::DescendingOrder, true},
    {"share", "Share of parent", 112, std::nullopt, Qt::AscendingOrder, false},
    {"kind", "Kind", 96, OutlineColumn::kind, Qt::AscendingOrder, false},
    {"items", "Items", 60, OutlineColumn::items, Qt::DescendingOrder, true},
    {"modified", "Modified", 92, OutlineColumn::modified, Qt::AscendingOrder, false},
    {"status", "Status", 84, std::nullopt, Qt::AscendingOrder, false},
};

// The inverse of the sortKey entries. An absent key equals no column, so Share and Status are
// never returned, and a column without an entry falls back to Size.
int outlineSectionOf(OutlineColumn column) {
    for (int i = 0; i < OutlineController::columnTotal; ++i) {
        if (outlineColumnEntries[i].sortKey == column) return i;
    }
    return OutlineController::sizeColumn;
}

}  // namespace

// ownExecutor_ is set only on this path. With a caller's executor it stays null, so that executor
// is not deleted here.
OutlineController::OutlineController(MapState& state, QObject* parent)
    : OutlineController(state, *new PoolExecutor, parent) {
    // The delegating constructor took a fresh pool executor; own it.
    ownExecutor_.reset(&executor_);
}

OutlineController::OutlineController(MapState& state, Executor& executor, QObject* parent)
    : QAbstractItemModel(parent), state_(state), executor_(executor) {
    connect(&state_, &MapState::stateChanged, this, &OutlineController::stateChanged);
    connect(&state_, &MapState::aboutToShowIndex, this, &OutlineController::carryOver);
}

// Defaulted here rather than in the header, where Executor is only declared: deleting it through
// the unique_ptr needs the complete type.
OutlineController::~OutlineController() = default;

// The old hand-over is disconnected first, so its release can no longer drive this outline. A
// release runs stateChanged again, which does the rebuild that was put off while the hand-over
// held.
void OutlineController::setHandOver(MapHandOver* handOver) {
    if (handOver_) disconnect(handOver_, nullptr, this, nullptr);
    handOver_ = handOver;
    if (handOver_) connect(handOver_, &MapHandOver::released, this, &OutlineController::stateChanged);
}

// Seconds on the steady clock, so a change of the system time cannot distort a measured span. Only
// differences between two calls mean anything.
double OutlineController::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString OutlineController::columnIdentifier(int column) {
    if (column < 0 || column >= columnTotal) return {};
    return QString::fromLatin1(outlineColumnEntries[column].identifier);
}

int OutlineController::columnWidth(int column) {
    if (column < 0 || column >= columnTotal) return 0;
    return outlineColumnEntries[column].width;
}

int OutlineController::sortedSection() const { return outlineSectionOf(sort_.column); }

// ---- Reading.

const std::vector<uint32_t>& OutlineController::sortedChildren(uint32_t node) const {
    // The returned reference survives the reading of other folders, since unordered_map keeps its
    // elements in place. It ends when this folder's list is erased, by forgetBelow or a reset.
    if (auto found = children_.find(node); found != children_.end()) return found->second;
    // A live folder not read yet lists nothing, and is not cached as empty:
    // its rows are read once it can open.
    static const std::vector<uint32_t> none;
    if (live_ && !expandable(node)) return none;
    const double start = now();
    std::vector<uint32_t> list;
    if (index_) {
        // An id beyond the index, or one that is not a folder, falls through with an empty list,
        // and that empty list is cached.
        if (node < index_->count() && (index_->flags()[node] & NodeFlags::typeMask) == NodeFlags::folder) {
            list = OutlineOrder::children(*index_, node, sort_);
        }
    } else if (live_) {
        const std::vector<LiveRow> rows = live_->rows(node);
        // The rows are kept by node, because expandable and liveCell later look up a node's
        // status, name and bytes here instead of asking the tree again.
        for (const LiveRow& row : rows) liveRows_[row.node] = row;
        list = liveOrder(rows);
    }
    // If the table announces this folder's opening next, didExpand counts the time from this
    // start, so the reading just done is included.
    expandStarted_ = std::make_pair(node, start);
    storeChildren(node, std::move(list));
    reading_ += now() - start;
    return children_[node];
}

// Keeps the two maps in step: a node's place holds its position in the list, which index and
// parent both rely on for the row number. Storing a list under children_ without its places would
// leave its rows without a parent.
void OutlineController::storeChildren(uint32_t folder, std::vector<uint32_t> list) const {
    places_.reserve(places_.size() + list.size());
    for (size_t i = 0; i < list.size(); ++i) places_[list[i]] = Place{folder, int(i)};
    children_[folder] = std::move(list);
}

// Drops what was read below a folder, at all depths, while the folder keeps its own place, live
// row and open state. A folder whose list was never read ends the recursion.
void OutlineController::forgetBelow(uint32_t folder) {
    const auto found = children_.find(folder);
    if (found == children_.end()) return;
    // The list is moved out and its entry erased before the loop, because the recursive calls
    // erase from the same map.
    const std::vector<uint32_t> list = std::move(found->second);
    children_.erase(found);
    for (uint32_t child : list) {
        places_.erase(child);
        liveRows_.erase(child);
        expanded_.erase(child);
        forgetBelow(child);
    }
}

bool OutlineController::expandable(uint32_t node) const {
    if (live_) {
        // A waiting folder cannot open yet. sortedChildren asks here too, so the folder's list is
        // first read once its status has moved on.
        if (const auto row = liveRows_.find(node); row != liveRows_.end()) {
            return row->second.isFolder && row->second.status != LiveStatus::waiting;
        }
        // The root of the whole scan has no live row of its own, yet it must open. Any other node
        // without a row is unknown and stays closed.
        return shownRoot_ == node;
    }
    // A folder without a first child gets no expander, although sortedChildren would accept it and
    // return an empty list.
    if (index_) {
        return node < index_->count() && (index_->flags()[node] & NodeFlags::typeMask) == NodeFlags::folder &&
               index_->firstChild()[node] != ScanIndex::none;
    }
    return false;
}

// Sorts positions rather than rows, so that the name keys stay matched to their rows. Rows are
// taken to arrive largest first: descending size returns them untouched and ascending size only
// reverses them.
std::vector<uint32_t> OutlineController::liveOrder(const std::vector<LiveRow>& rows) const {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (sort_.column == OutlineColumn::name) {
        // The names as people compare them: digits by value, case folded.
        std::vector<std::string> keys;
        keys.reserve(rows.size());
        for (const LiveRow& row : rows) keys.push_back(OutlineOrder::nameKey(row.name));
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return OutlineOrder::naturalLess(keys[a], keys[b]); });
        // Reversing the sorted result also reverses names that compare equal, so descending is the
        // exact mirror of ascending.
        if (!sort_.ascending) std::reverse(order.begin(), order.end());
    } else if (sort_.column == OutlineColumn::size && sort_.ascending) {
        // A live tree knows no kinds, counts or dates: those keep its order.
        std::reverse(order.begin(), order.end());
    }
    std::vector<uint32_t> nodes;
    nodes.reserve(rows.size());
    for (size_t i : order) nodes.push_back(rows[i].node);
    return nodes;
}

// ---- Model.

QModelIndex OutlineController::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnTotal) return {};
    if (!parent.isValid()) {
        // The shown folder is the single top-level row, and it carries its node id like the rows
        // below it.
        if (row == 0 && shownRoot_) return createIndex(0, column, quintptr(*shownRoot_));
        return {};
    }
    // Only cells of the first column have children, as Qt's tree views expect; rowCount and
    // hasChildren keep to the same rule.
    if (parent.column() != 0) return {};
    const std::vector<uint32_t>& list = sortedChildren(nodeOf(parent));
    if (size_t(row) >= list.size()) return {};
    return createIndex(row, column, quintptr(list[size_t(row)]));
}

// Answers from places_ alone and reads nothing, so a node must have been listed before its parent
// can be found. The result is in column 0, matching the rule in index.
QModelIndex OutlineController::parent(const QModelIndex& child) const {
    if (!child.isValid() || !shownRoot_) return {};
    const uint32_t node = nodeOf(child);
    if (node == *shownRoot_) return {};
    const auto place = places_.find(node);
    if (place == places_.end()) return {};
    const uint32_t folder = place->second.parent;
    // The shown folder has no entry in places_, so its row 0 is given directly.
    if (folder == *shownRoot_) return createIndex(0, 0, quintptr(folder));
    const auto up = places_.find(folder);
    if (up == places_.end()) return {};
    return createIndex(up->second.row, 0, quintptr(folder));
}

QModelIndex OutlineController::indexOf(uint32_t node, int column) const {
    if (!shownRoot_) return {};
    if (node == *shownRoot_) return createIndex(0, column, quintptr(node));
    auto place = places_.find(node);
    if (place == places_.end()) {
        // Not listed yet: read the lists down to it.
        const auto above = chain(node);
        if (!above) return {};
        // The chain starts at the shown folder, and each list read places the next folder. For a
        // chain of root, A, B, reading root places A, reading A places B, and reading B places the
        // node.
        for (uint32_t folder : *above) sortedChildren(folder);
        place = places_.find(node);
        if (place == places_.end()) return {};
    }
    return createIndex(place->second.row, column, quintptr(node));
}

// Asking for the count is what reads a folder's list for the first time; later calls use the
// cached one.
int OutlineController::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return shownRoot_ ? 1 : 0;
    if (parent.column() != 0) return 0;
    return int(sortedChildren(nodeOf(parent)).size());
}

int OutlineController::columnCount(const QModelIndex&) const { return columnTotal; }

// Decided from flags or status without reading the child list, so a view can draw the expander of
// a folder nobody has opened.
bool OutlineController::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return shownRoot_.has_value();
    if (parent.column() != 0) return false;
    return expandable(nodeOf(parent));
}

QVariant OutlineController::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case OutlineCellRole: return QVariant::fromValue(cell(nodeOf(index), index.column()));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return cell(nodeOf(index), index.column()).text;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Why a folder was not read, on every cell of its row.
        if (const auto code = index_ ? notRead(nodeOf(index)) : std::nullopt) {
            // The reason is worded for the user's own folder only when a user was set and the
            // index names that user as owner. Without a user it counts as someone else's.
            return QStringLiteral("Not read: ") +
                   Formats::notReadReason(*code, user_ && index_->owner()[nodeOf(index)] == *user_);
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (index.column() == sizeColumn || index.column() == itemsColumn || index.column() == shareColumn
                 ? Qt::AlignRight
                 : Qt::AlignLeft) |
            Qt::AlignVCenter));
    default: return {};
    }
}

QVariant OutlineController::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTotal) return {};
    const ColumnEntry& entry = outlineColumnEntries[section];
    switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(entry.title);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment((entry.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    // The header asks for this on the first click on a column: Size and Items start with the
    // largest, the other sortable columns ascending.
    case Qt::InitialSortOrderRole:
        if (!entry.sortKey) return {};
        return int(entry.firstOrder);
    case OutlineColumnRole: return QString::fromLatin1(entry.identifier);
    default: return {};
    }
}

Qt::ItemFlags OutlineController::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList OutlineController::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* OutlineController::mimeData(const QModelIndexList& indexes) const {
    std::vector<uint32_t> nodes;
    for (const QModelIndex& index : indexes) {
        const uint32_t node = nodeOf(index);
        // A selected row arrives as one index per column, so a row selected across all seven gives
        // seven indexes and one node. The order of first appearance is kept.
        if (index.isValid() && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    }
    const QList<QUrl> urls = state_.fileUrls(nodes);
    // With null data the view starts no drag. Otherwise the caller takes ownership of the object.
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions OutlineController::supportedDragActions() const { return Qt::CopyAction; }

// ---- Cells.

QString OutlineController::count(int64_t n, const QLocale& locale) { return Formats::count(n, locale); }

// Both the decimal mark and the percent sign come from the locale. In English 0.1234 gives
// "12.3%".
QString OutlineController::share(double fraction, const QLocale& locale) {
    return locale.toString(fraction * 100, 'f', 1) + locale.percent();
}

// A folder's byte of 203 gives 1015, below 1020, and reads "Mixed"; 204 gives 1020 and shows the
// kind. For a file the byte is ignored.
QString OutlineController::kindText(uint8_t kind, uint8_t shareByte, bool folder) {
    // Below 0.8 of 255, compared on the stored byte so 204 (exactly 0.8) is
    // not mixed whatever the rounding of a division.
    if (folder && int(shareByte) * 5 < 4 * 255) return QStringLiteral("Mixed");
    return Formats::kindName(kind);
}

QString OutlineController::date(uint32_t seconds) { return date(seconds, QDateTime::currentDateTime()); }

QString OutlineController::date(uint32_t seconds, const QDateTime& now, const QLocale& locale) {
    return Formats::shortDate(seconds, now, locale);
}

// stateChanged sets at most one of the two sources; with neither, the cell is empty.
OutlineCellContent OutlineController::cell(uint32_t node, int column) const {
    if (live_) return liveCell(node, column);
    if (index_) return indexCell(node, column);
    return {};
}

OutlineCellContent OutlineController::indexCell(uint32_t node, int column) const {
    OutlineCellContent c;
    const ScanIndex& index = *index_;
    if (node >= index.count()) return c;
    const int64_t total = index.totalSize()[node];
    const bool folder = (index.flags()[node] & NodeFlags::typeMask) == NodeFlags::folder;
    const uint8_t kind = uint8_t(index.dominantKind(node));
    switch (column) {
    case nameColumn:
        c.text = Formats::display(state_.name(node));
        c.glyph = folder ? OutlineCellContent::Glyph::folder : OutlineCellContent::Glyph::file;
        // A palette function is stored, not a colour value. Only folders take the colour of their
        // dominant kind; file icons are muted.
        c.iconColor = folder ? &Palette::kind(kind) : &Palette::inkMuted;
        break;
    case sizeColumn: c.text = Formats::bytes(total); break;
    case kindColumn:
        // A folder the scan could not list has no kind of its own to show:
        // it says so, where an empty folder would read "Other".
        if (notRead(node)) {
            c.text = QStringLiteral("Not read");
            break;
        }
        c.text = kindText(kind, index.dominantShare()[node], folder);
        c.dot = &Palette::kind(kind);
        break;
    case itemsColumn:
        // One is taken off for the folder itself: a total count of 1 shows 0 items. Files leave
        // the cell blank.
        if (folder) c.text = count(int64_t(index.totalCount()[node]) - 1);
        break;
    case modifiedColumn:
        c.text = date(index.modified()[node]);
        c.muted = true;
        break;
    case shareColumn: {
        const uint32_t up = index.parent()[node];
        // The top of the index has no parent and is measured against itself, which gives 100%.
        // Elsewhere 25 bytes in a parent of 200 give 0.125, shown as 12.5%. A parent of 0 bytes
        // gives a full share and avoids the division.
        const int64_t parentTotal = up == ScanIndex::none ? total : index.totalSize()[up];
        c.fraction = parentTotal < 1 ? 1.0 : double(total) / double(parentTotal);
        c.color = &Palette::kind(kind);
        c.text = share(c.fraction);
        c.muted = true;
        break;
    }
    default: break;
    }
    return c;
}

std::optional<int32_t> OutlineController::notRead(uint32_t node) const {
    if (!index_ || node >= index_->count() || !(index_->flags()[node] & NodeFlags::unreadable)) return std::nullopt;
    // notReadOf_ shares ownership of the index the codes were built from. Its address therefore
    // cannot be reused by a newer index while it is compared here, and a different pointer does
    // mean a different index.
    if (notReadOf_ != index_) {
        notRead_.emplace(*index_);
        notReadOf_ = index_;
    }
    return notRead_->of(node);
}

OutlineCellContent OutlineController::liveCell(uint32_t node, int column) const {
    OutlineCellContent c;
    const auto found = liveRows_.find(node);
    // The row is null for the root of the whole scan, and for a node that has not been listed. The
    // cases below must cope with both.
    const LiveRow* row = found == liveRows_.end() ? nullptr : &found->second;
    std::optional<int64_t> bytes;
    if (row) {
        bytes = row->bytes;
    } else if (shownRoot_ == node) {
        // Without a row, the shown folder takes the byte total of the scan, and any other node has
        // no size and shows a dash.
        bytes = liveRootBytes_;
    }
    const uint8_t slot = row ? uint8_t(row->slot) : 0;
    const uint8_t kind = slot < 6 ? slot : 0;  // unaccounted, pending and small items: other
    const bool waiting = row && row->status == LiveStatus::waiting;
    c.muted = waiting;
    switch (column) {
    case nameColumn: {
        const bool folder = shownRoot_ == node || (row && row->isFolder);
        // The shown folder's name comes from the map state, since it may have no live row to take
        // it from.
        c.text = shownRoot_ == node ? Formats::display(state_.name(node))
                                    : (row ? Formats::display(row->name) : QString());
        c.glyph = folder ? OutlineCellContent::Glyph::folder : OutlineCellContent::Glyph::file;
        c.iconColor = !folder ? &Palette::inkMuted : waiting ? &Palette::kindOther : &Palette::kind(kind);
        break;
    }
    case sizeColumn: c.text = bytes ? Formats::bytes(*bytes) : QStringLiteral("—"); break;
    case kindColumn:
        if (!waiting) {
            c.text = Formats::kindName(kind);
            c.dot = &Palette::kind(kind);
        }
        break;
    case statusColumn:
        // No row means the root of the scan, which counts as scanning for as long as the live tree
        // is shown.
        if (!row || row->status == LiveStatus::scanning) {
            c.text = QStringLiteral("Scanning…");
            c.muted = false;
        } else {
            c.text = row->status == LiveStatus::waiting ? QStringLiteral("Waiting") : QStringLiteral("Done");
            c.muted = true;
        }
        break;
    case shareColumn: {
        // The total of the scan stands in when the parent has no row or no byte count yet. This is
        // also the right base for children of the scan's root, which has no row.
        int64_t parentBytes = liveRootBytes_;
        if (const auto place = places_.find(node); place != places_.end()) {
            const auto up = liveRows_.find(place->second.parent);
            if (up != liveRows_.end() && up->second.bytes) parentBytes = *up->second.bytes;
        }
        // A size that is unknown, or a parent of 0 bytes, gives an empty bar here, where an
        // indexed cell gives a full one.
        c.fraction = parentBytes < 1 || !bytes ? 0.0 : double(*bytes) / double(parentBytes);
        c.color = &Palette::kind(kind);
        if (bytes) c.text = share(c.fraction);
        c.muted = true;
        break;
    }
    // Items and Modified end up here, as a live row offers neither.
    default:
        c.text = QStringLiteral("—");
        c.muted = true;
        break;
    }
    return c;
}

// ---- Following the map state.

void OutlineController::stateChanged() {
    // Both sources are cleared before one is taken, because other methods tell a live scan from a
    // finished one by which pointer is set.
    index_.reset();
    live_.reset();
    if (const auto& content = state_.content()) {
        if (content->isIndex()) {
            index_ = content->indexTree()->index();
        } else {
            live_ = content->liveTree();
        }
    }
    updateLiveTimer();
    Q_EMIT contentChanged();
    // While the hand-over holds, the old rows stay, and the release calls this method again. A new
    // generation does not wait: the node ids of the old rows no longer belong to the content.
    if (handOver_ && handOver_->held() && shownRoot_ && state_.generation() == shownGeneration_) return;
    std::optional<uint32_t> root;
    if (state_.content() && !state_.path().empty()) root = state_.path().back();
    // A state change that keeps both folder and generation, such as a new selection, leaves the
    // rows as they are and only has the table follow.
    if (root != shownRoot_ || state_.generation() != shownGeneration_) rebuild(root);
    Q_EMIT rowsReady();
}

void OutlineController::rebuild(std::optional<uint32_t> root) {
    // Zooming within a running scan: the new root keeps its own row.
    std::optional<LiveRow> rootRow;
    std::optional<uint32_t> holder;
    // This has to run before the maps are cleared below, since the row and its holder are looked
    // up in them. Within one generation the node ids still mean the same nodes; after a change of
    // generation nothing is carried. Root 0 gets neither row nor holder.
    if (live_ && root && *root != 0 && state_.generation() == shownGeneration_) {
        if (const auto place = places_.find(*root); place != places_.end()) {
            holder = place->second.parent;
        } else if (state_.snapshot()) {
            holder = state_.snapshot()->parent(*root);
        }
        if (const auto row = liveRows_.find(*root); row != liveRows_.end()) {
            rootRow = row->second;
        } else if (holder) {
            // Reached when the new root was never listed, for instance after zooming out: the rows
            // of its parent folder are read to find its own.
            for (const LiveRow& row : live_->rows(*holder)) {
                if (row.node == *root) rootRow = row;
            }
        }
    }
    syncing_ = true;
    // The maps may change only between begin and end of the reset, when views hold no indexes into
    // them. The requests to open rows come after the end, because they need valid indexes.
    beginResetModel();
    children_.clear();
    places_.clear();
    liveRows_.clear();
    expanded_.clear();
    expandStarted_.reset();
    shownRoot_ = root;
    shownGeneration_ = state_.generation();
    liveRootBytes_ = live_ ? live_->rootBytes() : 0;
    if (rootRow) liveRows_[*root] = *rootRow;
    // Without a row for the root there is nothing to keep current, so the holder is dropped as
    // well.
    liveHolder_ = rootRow ? holder : std::nullopt;
    endResetModel();
    Q_EMIT rebuilt();
    if (root) Q_EMIT expandRequested(indexOf(*root));
    // The shown folder is opened first, so the folders reopened below it have an open parent.
    reopenCarried();
    syncing_ = false;
}

// ---- Sorting.

void OutlineController::sortClicked(int section, Qt::SortOrder order) {
    if (section >= 0 && section < columnTotal && outlineColumnEntries[section].sortKey) {
        applySort({*outlineColumnEntries[section].sortKey, order == Qt::AscendingOrder});
    }
    // Emitted for a refused column too, so that the header goes back to the order actually in use.
    Q_EMIT sorted();
}

void OutlineController::sort(int column, Qt::SortOrder order) { sortClicked(column, order); }

void OutlineController::applySort(OutlineSort sort) {
    const double start = now();
    reading_ = 0;
    sort_ = sort;
    // What was open, with its depth below the shown folder and the folder
    // it is listed in: parents open again before their children.
    struct Open {
        uint32_t node;
        uint32_t folder;
        int depth;
    };
    // The open folders are copied out because the reset empties expanded_. Node ids do not depend
    // on the order, so they still name the same folders afterwards.
    std::vector<Open> open;
    for (uint32_t node : expanded_) {
        if (shownRoot_ == node || !isExpanded(node)) continue;
        const auto place = places_.find(node);
        if (place == places_.end()) continue;
        int depth = 0;
        // Counts the steps up to the shown folder, which has no place itself: a direct child gets
        // depth 1, a folder inside that child depth 2.
        for (auto up = place; up != places_.end(); up = places_.find(up->second.parent)) ++depth;
        open.push_back({node, place->second.parent, depth});
    }
    std::stable_sort(open.begin(), open.end(), [](const Open& a, const Open& b) { return a.depth < b.depth; });

    syncing_ = true;
    beginResetModel();
    // liveRows_ is left filled: the content is the same, and expandable needs the rows to let the
    // folders open again.
    children_.clear();
    places_.clear();
    expanded_.clear();
    endResetModel();
    const double reloaded = now();
    if (shownRoot_) Q_EMIT expandRequested(indexOf(*shownRoot_));
    for (const Open& item : open) {
        // The folder it is listed in is open already (parents first), so
        // reading its list places the node.
        if (!places_.count(item.folder) && shownRoot_ != item.folder) continue;
        // Needed before indexOf can answer from places_, which the reset has emptied.
        sortedChildren(item.folder);
        Q_EMIT expandRequested(indexOf(item.node));
    }
    syncing_ = false;
    const double expandedAt = now();
    Q_EMIT rowsReady();
    const double selectedAt = now();
    // A start left over from the reads above would otherwise be charged to a later opening of that
    // folder.
    expandStarted_.reset();
    int64_t rows = 0;
    if (shownRoot_) {
        // Counts only rows that stand open, as a cached list may belong to a closed folder. A
        // shown folder with 10 children, one of them open with 5, gives 1 + 10 + 5 = 16.
        rows = 1;
        for (const auto& [folder, list] : children_) {
            if (shownRoot_ == folder || isExpanded(folder)) rows += int64_t(list.size());
        }
    }
    report(QStringLiteral("sorted by ") + QString::fromLatin1(outlineColumnRaw(sort.column).data()), rows, start,
           {{QStringLiteral("reload"), reloaded - start},
            {QStringLiteral("expand"), expandedAt - reloaded},
            {QStringLiteral("select"), selectedAt - expandedAt}});
}

// ---- Table events.

void OutlineController::didExpand(const QModelIndex& index) {
    const uint32_t node = nodeOf(index);
    expanded_.insert(node);
    // The table may announce the expansion before it lays the rows out:
    // the list is read here then, and the time counts from now.
    // While the controller itself opens rows (a rebuild, a sort, a reveal)
    // the operation reports for itself.
    double start = now();
    // The start is used only if the last list read was this folder's and is still cached, meaning
    // the view asked for the rows before it announced the opening.
    if (expandStarted_ && expandStarted_->first == node && children_.count(node)) {
        start = expandStarted_->second;
    } else if (!syncing_) {
        reading_ = 0;
    }
    expandStarted_.reset();
    // This reads the list if the view has not done so yet, and it happens during a sort or rebuild
    // as well; only the timing line is skipped then.
    const int64_t rows = int64_t(sortedChildren(node).size());
    if (syncing_) return;
    report(QStringLiteral("opened"), rows, start, {});
    reading_ = 0;
}

// The child list stays cached, so opening the folder again reads nothing. Open folders below it
// keep their entries in expanded_.
void OutlineController::didCollapse(const QModelIndex& index) { expanded_.erase(nodeOf(index)); }

}  // namespace varnel
