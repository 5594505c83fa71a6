#pragma once
// A titled group of rows: the title (headline role, at most two lines) above
// a rounded `Palette.control` box whose rows are stacked without spacing,
// with a 1-high separator, inset 10 from both sides, above every row but the
// first visible one. The separators are drawn by the box from the rows it
// holds, so they follow rows that are added, hidden or removed. For
// assistive technology the section is a container of separate elements and
// the title a heading. Main thread.

#include <QWidget>

class QVBoxLayout;

namespace varnel {

class KitText;

class GroupedSection : public QWidget {
    Q_OBJECT
public:
    explicit GroupedSection(const QString& title, QWidget* parent = nullptr);

    // Appends a row to the box (the box becomes its parent).
    void addRow(QWidget* row);
    QWidget* box() const { return box_; }
    KitText* title() const { return title_; }

private:
    KitText* title_;
    QWidget* box_;
    QVBoxLayout* rows_;
};

}  // namespace varnel
