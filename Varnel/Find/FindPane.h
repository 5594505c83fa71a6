#pragma once
// The find pane: what the scan window shows in the outline's place while a
// search is active or another view than Map & Outline is chosen. By the
// find model's view it holds the search results (heading, total, timing,
// the Kind, Size, Modified and Type chips, then the table), the largest
// files (title, note, timing, the Kind and Show chips, then the table), the
// unused apps (UnusedAppsPane) or, for Quick Wins, whose page the window
// shows elsewhere, an empty surface; while a scan runs, a placeholder
// sentence instead. Each chip opens a menu of exclusive choices that writes
// the find model.
//
// It keeps no model data: its texts follow the find model's signals and are
// worked out afresh; its tables are made once, and take each newly published
// list (once, with its heading and total: an edit of the query shows
// nothing of the old list again) and every selection change of the map. The timing lines show while
// the measurements setting is on.
//
// The tables' context menus and preview requests, and the unused apps'
// reveal and delete requests, go out as signals for the window to answer;
// "Show in Outline" goes to the find model.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "Varnel/Model/DeleteAction.h"

class QMenu;
class QStackedWidget;

namespace varnel {

class AppStorage;
class Chip;
class FindModel;
class FoundTable;
class KitText;
class MapState;
class UnusedAppsPane;

class FindPane final : public QWidget {
    Q_OBJECT
public:
    // `find`, `map` and `storage` (the settings it reads, or null) must
    // outlive the pane.
    FindPane(FindModel& find, MapState& map, AppStorage* storage, QWidget* parent = nullptr);

    // Whether a scan runs: the placeholder in place of every view.
    void setRunning(bool running);
    bool running() const { return running_; }
    // Whether a delete or put-back works, and whether the scan's disk is
    // away: the unused apps cannot be moved to the Trash then.
    void setDeleting(bool deleting);
    void setReadOnly(bool readOnly);

    // The table on show, or null (no list yet, a message, the placeholder).
    FoundTable* table() const;
    FoundTable* resultsTable() const { return resultsTable_; }
    FoundTable* largestTable() const { return largestTable_; }
    UnusedAppsPane* unusedPane() const { return unused_; }
    // Moves the keyboard focus into the table on show, or, while its list is
    // still being made, into the table once it shows (unless another page
    // comes first).
    void focusTable();
    // Adds the table's own items to a context menu of `nodes`.
    void addShowInOutline(QMenu& menu, const std::vector<uint32_t>& nodes);

    // What is on show, for tests and the window.
    enum class Page { placeholder, results, largest, unused, empty };
    Page page() const;
    // The texts on show: the heading (or title) and the message in place of
    // a list (empty while a table shows).
    QString heading() const;
    QString message() const;
    QString total() const;
    QString timing() const;
    // The chips of the page on show, in order.
    std::vector<Chip*> chips() const;

    static constexpr int radius = 12;

Q_SIGNALS:
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);
    void quickLookRequested();
    // The rows chosen in one of its lists may have changed.
    void chosenChanged();
    void revealRequested(const std::vector<uint32_t>& nodes);
    void deleteRequested(DeleteAction action, const std::vector<uint32_t>& nodes);
    // The results page took the find model's list: its heading, total and
    // table. Once per list the model publishes, never for an edit of the
    // query alone or the timing line.
    void resultsShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildResults();
    void buildLargest();
    FoundTable* makeTable(bool ranked, const QString& name, bool opened = false);
    void showPage();
    void showResults();
    void showTiming();
    void showLargest();
    void showChips();
    bool measurements() const;
    void showUnusedBusy();

    FindModel& find_;
    MapState& map_;
    AppStorage* storage_;
    bool running_ = false;
    bool deleting_ = false;
    QStackedWidget* pages_;
    KitText* placeholder_;
    QWidget* empty_;

    // The results page.
    QWidget* results_;
    KitText* resultsHeading_;
    KitText* resultsTotal_;
    KitText* resultsTiming_;
    Chip* kindChip_;
    Chip* sizeChip_;
    Chip* ageChip_;
    Chip* typeChip_;
    QStackedWidget* resultsContent_;
    KitText* resultsMessage_;
    FoundTable* resultsTable_ = nullptr;

    // The largest-files page.
    QWidget* largest_;
    KitText* largestTiming_;
    Chip* largestKindChip_;
    Chip* showChip_;
    QStackedWidget* largestContent_;
    KitText* largestMessage_;
    FoundTable* largestTable_ = nullptr;

    UnusedAppsPane* unused_;
    bool focusWanted_ = false;  // the focus goes into the next table that shows
    // The results held the keyboard when they went for a list on its way
    // (after a delete): the list that comes takes it back, or the search
    // field when it is empty.
    bool resultsHeldKeyboard_ = false;
};

}  // namespace varnel
