// The outline's running-scan half (the one-second refresh of live rows and
// how a result is applied) and its place keeping: carrying expanded folders
// over a content replacement, placing a selected node's row and the timing
// lines.

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <QPointer>
#include <QTimer>

#include "Varnel/Platform/Executor.h"
#include "Varnel/Outline/OutlineController.h"
#include "VarnelCore/Map/MapTree.h"

namespace varnel {

namespace {

bool isMapOnlyRow(uint32_t node) { return uint32_t(node + 4) < 3; }

}  // namespace

// ---- Live refresh.

bool OutlineController::liveTimerActive() const { return liveTimer_ && liveTimer_->isActive(); }

void OutlineController::updateLiveTimer() {
    const bool wanted = live_ && liveEnded_.lock() != live_;
    if (!wanted) {
        if (liveTimer_) liveTimer_->stop();
        return;
    }
    if (!liveTimer_) {
        liveTimer_ = new QTimer(this);
        liveTimer_->setInterval(1000);
        connect(liveTimer_, &QTimer::timeout, this, &OutlineController::refreshLive);
    }
    if (!liveTimer_->isActive()) liveTimer_->start();
}

void OutlineController::refreshLive() {
    if (!live_ || !shownRoot_ || refreshing_) return;
    std::vector<uint32_t> folders{*shownRoot_};
    for (uint32_t node : expanded_) {
        if (node != *shownRoot_ && isExpanded(node)) folders.push_back(node);
    }
    refreshing_ = true;
    const int64_t generation = shownGeneration_;
    QPointer<OutlineController> self(this);
    executor_.start([tree = live_, folders = std::move(folders), holder = liveHolder_, generation,
                     self = std::move(self)]() mutable -> Executor::Continuation {
        auto read = std::make_shared<LiveRead>();
        read->folders.reserve(folders.size());
        for (uint32_t folder : folders) read->folders.emplace_back(folder, tree->rows(folder));
        if (holder) read->holder = tree->rows(*holder);
        read->rootBytes = tree->rootBytes();
        // Read last: a tree frozen before any of the reads above reports
        // finished here too.
        read->finished = tree->isFinished();
        return [tree = std::move(tree), read = std::move(read), generation, self = std::move(self)] {
            if (self) self->apply(*read, tree, generation);
        };
    });
}

void OutlineController::apply(const LiveRead& read, const std::shared_ptr<LiveTree>& tree, int64_t generation) {
    refreshing_ = false;
    if (tree != live_ || generation != shownGeneration_) return;
    if (read.finished) {
        // The walk has ended: nothing will change any more.
        liveEnded_ = tree;
        updateLiveTimer();
        // A frozen tree lists no rows and 0 bytes; applying that would empty
        // the open folders just before the finished index arrives and spoil
        // the carry-over of what was open. Finished rows with bytes were
        // read before the freeze and are the last word.
        if (read.rootBytes == 0) return;
    }
    // The shares below a shown root without a row of its own are of the
    // scan's bytes.
    const bool rootMoved = read.rootBytes != liveRootBytes_ && shownRoot_ && !liveRows_.count(*shownRoot_);
    liveRootBytes_ = read.rootBytes;
    syncing_ = true;
    std::vector<uint32_t> rowsChanged;
    if (read.holder && shownRoot_) {
        for (const LiveRow& row : *read.holder) {
            if (row.node != *shownRoot_) continue;
            if (const auto known = liveRows_.find(row.node); known == liveRows_.end() || !(known->second == row)) {
                liveRows_[row.node] = row;
                rowsChanged.push_back(row.node);
                Q_EMIT dataChanged(indexOf(row.node, 0), indexOf(row.node, columnTotal - 1));
            }
        }
    }
    for (const auto& [folder, rows] : read.folders) applyFolder(folder, rows, rootMoved, rowsChanged);
    if (rootMoved && shownRoot_) {
        Q_EMIT dataChanged(indexOf(*shownRoot_, 0), indexOf(*shownRoot_, columnTotal - 1));
    }
    // A folder whose own bytes moved changes the share of each of its rows.
    for (uint32_t node : rowsChanged) {
        const auto list = children_.find(node);
        if (list == children_.end() || list->second.empty()) continue;
        Q_EMIT dataChanged(indexOf(list->second.front(), 0), indexOf(list->second.back(), columnTotal - 1));
    }
    syncing_ = false;
    Q_EMIT rowsReady();
}

void OutlineController::applyFolder(uint32_t folder, const std::vector<LiveRow>& rows, bool rootMoved,
                                    std::vector<uint32_t>& rowsChanged) {
    std::vector<uint32_t> order = liveOrder(rows);
    const auto cached = children_.find(folder);
    const bool placed = shownRoot_ == folder || places_.count(folder) != 0;
    if (cached == children_.end() || !placed) {
        // The table never asked for these rows: keep them for when it does.
        if (!placed) return;
        for (const LiveRow& row : rows) liveRows_[row.node] = row;
        storeChildren(folder, std::move(order));
        return;
    }
    std::vector<uint32_t> changedHere;
    for (const LiveRow& row : rows) {
        const auto known = liveRows_.find(row.node);
        if (known == liveRows_.end() || !(known->second == row)) changedHere.push_back(row.node);
    }
    const bool rootChildren = rootMoved && shownRoot_ == folder;
    if (changedHere.empty() && cached->second == order && !rootChildren) return;
    for (const LiveRow& row : rows) liveRows_[row.node] = row;
    rowsChanged.insert(rowsChanged.end(), changedHere.begin(), changedHere.end());

    const QModelIndex parent = indexOf(folder);
    const std::unordered_set<uint32_t> fresh(order.begin(), order.end());
    auto restack = [this, folder] {
        const std::vector<uint32_t>& list = children_[folder];
        for (size_t i = 0; i < list.size(); ++i) places_[list[i]] = Place{folder, int(i)};
    };

    // 1. Rows that are gone, from the bottom, in runs.
    {
        std::vector<uint32_t>& list = children_[folder];
        for (int last = int(list.size()) - 1; last >= 0;) {
            if (fresh.count(list[size_t(last)])) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !fresh.count(list[size_t(first - 1)])) --first;
            beginRemoveRows(parent, first, last);
            std::vector<uint32_t>& rowsOf = children_[folder];
            for (int i = first; i <= last; ++i) {
                const uint32_t gone = rowsOf[size_t(i)];
                places_.erase(gone);
                liveRows_.erase(gone);
                expanded_.erase(gone);
                forgetBelow(gone);
            }
            rowsOf.erase(rowsOf.begin() + first, rowsOf.begin() + last + 1);
            restack();
            endRemoveRows();
            last = first - 1;
        }
    }

    // 2. Rows that stay, into their new order: a layout change that carries
    // every persistent index (expansion, selection) to its row.
    std::unordered_set<uint32_t> kept(children_[folder].begin(), children_[folder].end());
    std::vector<uint32_t> keptOrder;
    for (uint32_t node : order) {
        if (kept.count(node)) keptOrder.push_back(node);
    }
    if (keptOrder != children_[folder]) {
        const QList<QPersistentModelIndex> parents{QPersistentModelIndex(parent)};
        Q_EMIT layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
        children_[folder] = keptOrder;
        restack();
        QModelIndexList from, to;
        for (const QModelIndex& index : persistentIndexList()) {
            const uint32_t node = nodeOf(index);
            const auto place = places_.find(node);
            if (shownRoot_ == node || place == places_.end() || place->second.parent != folder) continue;
            if (place->second.row == index.row()) continue;
            from.push_back(index);
            to.push_back(createIndex(place->second.row, index.column(), quintptr(node)));
        }
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
    }

    // 3. New rows, top down, in runs: each run goes in at its final row.
    for (size_t i = 0; i < order.size();) {
        if (kept.count(order[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < order.size() && !kept.count(order[end])) ++end;
        beginInsertRows(parent, int(i), int(end) - 1);
        std::vector<uint32_t>& list = children_[folder];
        list.insert(list.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(i),
                    order.begin() + std::ptrdiff_t(end));
        restack();
        endInsertRows();
        i = end;
    }

    // 4. Rows whose values changed; one row per signal, so the table also
    // re-reads whether a folder that started can now be expanded.
    for (uint32_t node : changedHere) {
        if (!kept.count(node)) continue;
        Q_EMIT dataChanged(indexOf(node, 0), indexOf(node, columnTotal - 1));
    }
    // The root's bytes moved: every share below it changed.
    if (rootChildren && !children_[folder].empty()) {
        Q_EMIT dataChanged(indexOf(children_[folder].front(), 0), indexOf(children_[folder].back(), columnTotal - 1));
    }
}

// ---- Carrying the place over.

std::optional<std::vector<uint32_t>> OutlineController::chain(uint32_t node) const {
    if (!shownRoot_) return std::nullopt;
    std::vector<uint32_t> above;
    uint32_t at = node;
    while (at != *shownRoot_) {
        std::optional<uint32_t> up;
        auto place = places_.find(at);
        if (place == places_.end() && !children_.count(*shownRoot_)) {
            sortedChildren(*shownRoot_);
            place = places_.find(at);
        }
        if (place != places_.end()) {
            up = place->second.parent;
        } else if (index_) {
            if (at >= index_->count()) return std::nullopt;
            const uint32_t parent = index_->parent()[at];
            if (parent != ScanIndex::none) up = parent;
        } else if (live_ && state_.snapshot()) {
            up = state_.snapshot()->parent(at);
        }
        if (!up || isMapOnlyRow(*up)) return std::nullopt;
        at = *up;
        above.push_back(at);
    }
    std::reverse(above.begin(), above.end());
    return above;
}

std::vector<std::string> OutlineController::namesOf(uint32_t node) const {
    // Live folders are named from the outline's own rows: the map's
    // snapshot holds only the folders large enough to draw.
    if (live_ && shownRoot_) {
        std::vector<std::string> names;
        uint32_t at = node;
        bool whole = true;
        while (at != *shownRoot_) {
            const auto row = liveRows_.find(at);
            const auto place = places_.find(at);
            if (row == liveRows_.end() || place == places_.end()) {
                whole = false;
                break;
            }
            names.push_back(row->second.name);
            at = place->second.parent;
        }
        if (whole) {
            std::vector<std::string> full = state_.names(*shownRoot_);
            full.insert(full.end(), names.rbegin(), names.rend());
            return full;
        }
    }
    return state_.names(node);
}

void OutlineController::carryOver() {
    if (!shownRoot_) return;
    std::vector<std::vector<std::string>> carried;
    for (uint32_t node : expanded_) {
        if (node != *shownRoot_ && isExpanded(node)) carried.push_back(namesOf(node));
    }
    carried_ = std::move(carried);
    Q_EMIT carryingOver();
}

bool OutlineController::expandNode(uint32_t node) {
    const auto above = chain(node);
    if (!above) return false;
    for (uint32_t folder : *above) sortedChildren(folder);
    const QModelIndex index = indexOf(node);
    if (!index.isValid()) return false;
    Q_EMIT expandRequested(index);
    return true;
}

void OutlineController::reopenCarried() {
    if (!carried_ || !index_) return;
    std::vector<std::vector<std::string>> carried = std::move(*carried_);
    carried_.reset();
    std::stable_sort(carried.begin(), carried.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    for (const std::vector<std::string>& names : carried) {
        if (names.empty()) continue;
        uint32_t node = 0;
        bool whole = true;
        for (const std::string& name : names) {
            std::optional<uint32_t> next;
            for (uint32_t child : index_->children(node)) {
                if (index_->nameBytes(child) == name) {
                    next = child;
                    break;
                }
            }
            if (!next) {
                whole = false;
                break;
            }
            node = *next;
        }
        if (whole) expandNode(node);
    }
    Q_EMIT carriedOver();
}

// ---- Placing the selection.

QModelIndex OutlineController::place(uint32_t node) {
    if (!shownRoot_ || isMapOnlyRow(node)) return {};
    if (node != *shownRoot_) {
        const auto above = chain(node);
        if (!above) return {};
        const bool wasSyncing = std::exchange(syncing_, true);
        for (uint32_t folder : *above) {
            sortedChildren(folder);
            Q_EMIT expandRequested(indexOf(folder));
        }
        syncing_ = wasSyncing;
    }
    return indexOf(node);
}

// ---- Timing lines.

void OutlineController::report(const QString& what, int64_t rows, double start,
                               const std::vector<std::pair<QString, double>>& steps) {
    if (rows < 1000) return;
    const double at = now();
    QStringList parts;
    auto part = [&](const QString& name, double seconds) {
        parts.push_back(QStringLiteral("%1 ms %2").arg(qint64(seconds * 1000)).arg(name));
    };
    part(QStringLiteral("reading"), reading_);
    for (const auto& [name, seconds] : steps) part(name, seconds);
    part(QStringLiteral("before drawing"), at - start);
    // Posted, so the total includes laying out the rows for drawing.
    QTimer::singleShot(0, this, [this, what, rows, start, parts] {
        const QString line = QStringLiteral("Outline %1 %2 rows in %3 ms: %4")
                                 .arg(what, QLocale().toString(qlonglong(rows)))
                                 .arg(qint64((now() - start) * 1000))
                                 .arg(parts.join(QStringLiteral(", ")));
        if (measurements_) measurements_->setOutlineReport(line.toStdString());
    });
}

}  // namespace varnel
