#pragma once
// The outline of the folder the map shows: an item model whose only
// top-level row is that folder (always expanded), with its children below,
// read lazily folder by folder. It serves a finished or saved scan (from
// its ScanIndex) and a running scan (from the LiveTree, with the extra
// Status column), follows the window's MapState, keeps the sort and which
// folders are open, and carries those folders across a content
// replacement. Its table (OutlineTable) does the view's work: it opens
// the rows the model asks for, shows the map's selection, scrolls and fits
// the columns when the model says its rows are in place.
//
// Rows: the index's internal id is the node id (an index node, or a live
// id whose bit 0x40000000 marks a big file). A node is a row at most once,
// so the id alone names it. A folder's child list is read on first use
// (rowCount) and cached until the sort or the content changes; the live
// refresh replaces single lists in place through granular signals
// (inserted rows, moved rows as a layout change with persistent indexes
// updated, changed rows as dataChanged), so expanded rows and the
// selection survive it.
//
// Threading: GUI thread only, except the reading step of the live refresh,
// which runs on the executor's pool holding the live tree by shared
// ownership and the list of folders by value; its result is applied on the
// GUI thread only while the tree and the generation are still the ones
// shown and the tree was not frozen under the read.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>

#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Model/NotRead.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Outline/OutlineOrder.h"

class QTimer;

namespace varnel {

class Executor;

class OutlineController final : public QAbstractItemModel {
    Q_OBJECT
public:
    // The columns, in order. Status is shown only for a running scan.
    enum Column : int { nameColumn, sizeColumn, shareColumn, kindColumn, itemsColumn, modifiedColumn, statusColumn };
    static constexpr int columnTotal = 7;

    // Reads live rows on the map's shared pool.
    explicit OutlineController(MapState& state, QObject* parent = nullptr);
    // Reads live rows through `executor`, which must outlive the controller.
    OutlineController(MapState& state, Executor& executor, QObject* parent = nullptr);
    ~OutlineController() override;

    MapState& state() const { return state_; }
    // Shared with the map canvas: while it holds, a refresh waits for the
    // release. Without one the outline never waits.
    void setHandOver(MapHandOver* handOver);
    // Where the timing lines of opening and sorting many rows go; none without.
    void setMeasurements(MapMeasurements* measurements) { measurements_ = measurements; }
    // The user the scans run as: a folder of theirs not read is told to have
    // its read permission off. Absent: whose it is goes untold.
    void setUser(std::optional<uint32_t> user) { user_ = user; }
    // Whether the content is a running scan's (the Status column shows).
    bool isLive() const { return live_ != nullptr; }

    // ---- From the state (connected to its signals).
    void stateChanged();
    // Just before an index replaces the content: records the place by names.
    void carryOver();

    // ---- QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    void sort(int column, Qt::SortOrder order) override;

    // ---- From the table.
    // A click on a column header. "Share of parent" and "Status" cannot be
    // sorted: `sorted` tells the table to show the current order again.
    void sortClicked(int section, Qt::SortOrder order);
    void didExpand(const QModelIndex& index);
    void didCollapse(const QModelIndex& index);
    // The row of a node below the shown folder with the folders above it
    // opened (no timing line for those); invalid for a node outside the
    // shown folder and for the map's own tiles (free space and the like).
    QModelIndex place(uint32_t node);

    // ---- Live rows.
    // One refresh of the shown root and the expanded folders; the timer
    // calls it every second while the content is live.
    void refreshLive();
    bool liveTimerActive() const;

Q_SIGNALS:
    // Asks the table to open a row: the shown folder, what was open again
    // after a sort or a replacement, the folders above a selected row.
    void expandRequested(const QModelIndex& row);
    // The content changed kind (a running scan or not): the Status column.
    void contentChanged();
    // The rows were read anew for another folder or generation.
    void rebuilt();
    // The rows stand for the map state as it is (after following it, a
    // sort, a live refresh): the table shows the map's selection in them.
    void rowsReady();
    // The sort was asked for: the header shows the current order.
    void sorted();
    // Just before an index replaces the content, and once what was open
    // is open again in the new rows: the table keeps its scroll offset.
    void carryingOver();
    void carriedOver();

public:

    // ---- Texts, shared with the found-items table.
    // Grouped below a million ("999,999"), then millions ("1.0M").
    static QString count(int64_t n, const QLocale& locale = QLocale());
    // A modification time in seconds since 2001-01-01 00:00 UTC: "Today",
    // "Yesterday", day and abbreviated month, with the year outside the
    // current year; 0 gives "—", a time before 2001 "before 2001".
    static QString date(uint32_t seconds);
    static QString date(uint32_t seconds, const QDateTime& now, const QLocale& locale = QLocale());
    // A fraction as a percentage with one decimal ("12.5%").
    static QString share(double fraction, const QLocale& locale = QLocale());
    // The kind's name; "Mixed" for a folder whose dominant kind holds less
    // than 0.8 of it (a stored share byte below 204 of 255).
    static QString kindText(uint8_t kind, uint8_t shareByte, bool folder);

    // ---- What tests and the benchmark observe.
    const OutlineSort& currentSort() const { return sort_; }
    std::optional<uint32_t> shownRoot() const { return shownRoot_; }
    const std::set<uint32_t>& expandedNodes() const { return expanded_; }
    // The row of a node below the shown folder (reading the lists above it
    // as needed), else invalid.
    QModelIndex indexOf(uint32_t node, int column = 0) const;
    static uint32_t nodeOf(const QModelIndex& index) { return uint32_t(index.internalId()); }

    // The identifiers of the columns, as the cells read them.
    static QString columnIdentifier(int column);
    // A column's width (the name column's least) and the header section of
    // the current sort.
    static int columnWidth(int column);
    int sortedSection() const;

private:
    struct Place {
        uint32_t parent = 0;
        int row = 0;
    };
    struct LiveRead {
        std::vector<std::pair<uint32_t, std::vector<LiveRow>>> folders;
        int64_t rootBytes = 0;
        bool finished = false;
        // The rows of the folder holding a zoomed shown root, for its own row.
        std::optional<std::vector<LiveRow>> holder;
    };

    const std::vector<uint32_t>& sortedChildren(uint32_t node) const;
    void storeChildren(uint32_t folder, std::vector<uint32_t> list) const;
    void forgetBelow(uint32_t folder);
    bool expandable(uint32_t node) const;
    bool isExpanded(uint32_t node) const { return expanded_.count(node) != 0; }
    // Expands a node of the shown folder's subtree, reading the lists above
    // it; false when it cannot be placed under the shown folder.
    bool expandNode(uint32_t node);
    // The node's ancestors from the shown root down (root first, node
    // excluded); none when the node is not below the shown root.
    std::optional<std::vector<uint32_t>> chain(uint32_t node) const;
    std::vector<std::string> namesOf(uint32_t node) const;
    std::vector<uint32_t> liveOrder(const std::vector<LiveRow>& rows) const;
    OutlineCellContent cell(uint32_t node, int column) const;
    OutlineCellContent indexCell(uint32_t node, int column) const;
    OutlineCellContent liveCell(uint32_t node, int column) const;
    void rebuild(std::optional<uint32_t> root);
    void reopenCarried();
    void updateLiveTimer();
    void apply(const LiveRead& read, const std::shared_ptr<LiveTree>& tree, int64_t generation);
    void applyFolder(uint32_t folder, const std::vector<LiveRow>& rows, bool rootBytesMoved,
                     std::vector<uint32_t>& rowsChanged);
    void applySort(OutlineSort sort);
    void report(const QString& what, int64_t rows, double start, const std::vector<std::pair<QString, double>>& steps);
    static double now();

    MapState& state_;
    QPointer<MapHandOver> handOver_;
    QPointer<MapMeasurements> measurements_;
    std::unique_ptr<Executor> ownExecutor_;
    Executor& executor_;

    // The open rows, as the table tells them (expanded and collapsed).
    std::set<uint32_t> expanded_;
    // The read child lists and where each listed node stands; mutable
    // because reading is lazy (rowCount and index read on first use).
    mutable std::unordered_map<uint32_t, std::vector<uint32_t>> children_;
    mutable std::unordered_map<uint32_t, Place> places_;
    OutlineSort sort_ = OutlineSort::largestFirst();
    std::optional<uint32_t> shownRoot_;
    int64_t shownGeneration_ = -1;
    bool syncing_ = false;
    mutable std::unordered_map<uint32_t, LiveRow> liveRows_;
    QTimer* liveTimer_ = nullptr;
    // The tree whose walk has ended: no more refreshes for it.
    std::weak_ptr<LiveTree> liveEnded_;
    // The folder whose list was last read from scratch, and when: the start
    // of its expansion, for the timing line.
    mutable std::optional<std::pair<uint32_t, double>> expandStarted_;
    mutable double reading_ = 0;
    // The open folders of a replaced content, by names.
    std::optional<std::vector<std::vector<std::string>>> carried_;
    int64_t liveRootBytes_ = 0;
    // The live folder in which a shown root below the scan root is listed:
    // the refresh reads it too, so the root's own row (bytes, status) stays
    // current rather than standing for the whole scan.
    std::optional<uint32_t> liveHolder_;
    bool refreshing_ = false;
    std::shared_ptr<const ScanIndex> index_;
    std::shared_ptr<LiveTree> live_;
    // The read error of a flagged node of index_, when the scan could not
    // read it; the records are read once per index, on the first such row.
    std::optional<int32_t> notRead(uint32_t node) const;
    mutable std::shared_ptr<const ScanIndex> notReadOf_;
    mutable std::optional<NotReadCodes> notRead_;
    std::optional<uint32_t> user_;
};

}  // namespace varnel
