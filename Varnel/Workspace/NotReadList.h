#pragma once
// The folders a scan could not read, as the sidebar's count of them opens
// them: a list over the window that fits inside it and scrolls, the folders
// grouped by why they were not read (in the inspector's words), each group
// headed by its reason and how many it holds. A folder row shows its path
// (middle elided, the whole path as its tip); choosing it, by a click or by
// Return, shows that folder in the map and outline and closes the list.
// Escape, or a click outside, closes it too. GUI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include <QFrame>
#include <QLocale>
#include <QRect>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace varnel {

class ScanIndex;

struct NotReadGroup {
    struct Row {
        QString path;                 // as shown
        std::optional<uint32_t> node;  // none when the scan has no node for it
    };
    QString reason;
    std::vector<Row> rows;
};

// The index's records grouped by reason, `user` being the one who scanned
// (whose own folders only lack their read permission): the largest group
// first, groups of one size in the order their first record was stored;
// each group's rows in stored order. Every record is listed.
std::vector<NotReadGroup> notReadGroups(const ScanIndex& index, uint32_t user);
// A group's heading: "<reason> · 1 folder", "<reason> · <n> folders".
QString notReadGroupTitle(const NotReadGroup& group, const QLocale& locale = QLocale());
// Where a list that would like `wanted` shows when opened with its top left
// at `anchor`: moved and cut to stay `margin` inside `bounds` (the window on
// its screen), never below `least`.
QRect notReadPlace(QSize wanted, QPoint anchor, const QRect& bounds, int margin, QSize least);

class NotReadList final : public QFrame {
    Q_OBJECT
public:
    NotReadList(std::vector<NotReadGroup> groups, QWidget* parent);

    // Shows the list at `anchor` (global), inside `bounds` (global).
    void open(QPoint anchor, const QRect& bounds);
    QTreeWidget* rows() const { return rows_; }

Q_SIGNALS:
    // A folder row was chosen; the list has closed.
    void chosen(uint32_t node);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(QTreeWidgetItem* item);

    QTreeWidget* rows_;
    bool done_ = false;
};

}  // namespace varnel
