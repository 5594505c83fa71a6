#pragma once
// The find pane: what the scan window shows in the outline's place while a
// search is active or another view than Map & Outline is chosen. By the
// find model's view it holds the search results (heading, total, timing,
// the Kind, Size, Modified and Type chips, then the table), the largest
// files (title, note, timing, the Kind and Show chips, then the table) or an
// empty surface (the quick-wins page and the unused-apps list are not built
// yet); while a scan runs, a placeholder sentence instead. Each chip opens a
// menu of exclusive choices that writes the find model.
//
// It keeps no model data: its texts follow the find model's signals and are
// worked out afresh; its tables are made once, and take each newly published
// list and every selection change of the map. The timing lines show while
// the measurements setting is on.
//
// The tables' context menus and Quick Look requests go out as signals for
// the window to answer; "Show in Outline" goes to the find model.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QWidget>

class QMenu;
class QStackedWidget;

namespace varnel {

class AppStorage;
class Chip;
class FindModel;
class FoundTable;
class KitText;
class MapState;

class FindPane final : public QWidget {
    Q_OBJECT
public:
    // `find`, `map` and `storage` (the settings it reads, or null) must
    // outlive the pane.
    FindPane(FindModel& find, MapState& map, AppStorage* storage, QWidget* parent = nullptr);

    // Whether a scan runs: the placeholder in place of every view.
    void setRunning(bool running);
    bool running() const { return running_; }

    // The table on show, or null (no list yet, a message, the placeholder).
    FoundTable* table() const;
    FoundTable* resultsTable() const { return resultsTable_; }
    FoundTable* largestTable() const { return largestTable_; }
    // Moves the keyboard focus into the table on show.
    void focusTable();
    // Adds the table's own items to a context menu of `nodes`.
    void addShowInOutline(QMenu& menu, const std::vector<uint32_t>& nodes);

    // What is on show, for tests and the window.
    enum class Page { placeholder, results, largest, empty };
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildResults();
    void buildLargest();
    FoundTable* makeTable(bool ranked, const QString& name);
    void showPage();
    void showResults();
    void showLargest();
    void showChips();
    bool measurements() const;

    FindModel& find_;
    MapState& map_;
    AppStorage* storage_;
    bool running_ = false;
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
};

}  // namespace varnel
