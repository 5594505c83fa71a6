#pragma once
// What the tray shows: the label (an icon cannot carry text, so the compact
// free space of the startup volume is its tool tip, and the icon turns the
// danger colour when that volume is low), and the items of its window and
// of its context menu alike: a row per volume with its free space, a
// divider, "Open Varnel", the waiting update, "Scan <name>" / "Open <name>"
// per volume, "Check for Updates…" where the build checks for updates, and
// then, since with the tray Varnel runs on without a window, "Settings…"
// and "Quit Varnel".
//
// `MenuBarItems::make` is pure; `MenuBarView` is the window drawn from the
// items, 300 pixels wide, which hands every choice to its caller. Main
// thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QLocale>
#include <QString>
#include <QWidget>

#include "Varnel/Model/VolumeCard.h"

namespace varnel {

// The tray's compact size: below 1000 bytes "<n> bytes"; else the largest
// unit (KB, MB, GB, TB, PB, steps of 1000) that leaves a number below 1000,
// or PB, then the number with one decimal below 100 and none above, in the
// locale's digits: 999,999 -> "1,000 KB" (the unit is chosen before
// rounding), 99,960 -> "100.0 KB", 2 × 10^18 -> "2,000 PB".
QString compactBytes(int64_t count, const QLocale& locale = QLocale());

// The label of the tray icon.
struct MenuBarLabel {
    QString text;            // compact free bytes of the startup volume, or "Varnel"
    QString accessibleName;  // "<name>: <free> free", or "Varnel"
    bool low = false;        // the startup volume is below 10 % free
    bool operator==(const MenuBarLabel&) const = default;
};
MenuBarLabel menuBarLabel(const std::optional<VolumeCard>& startup, const QLocale& locale = QLocale());

struct MenuBarItem {
    enum class Kind { volume, divider, action };
    enum class Action { none, openVarnel, update, show, checkForUpdates, settings, quit };
    Kind kind = Kind::divider;
    Action action = Action::none;
    QString title;           // a volume's name, an action's title
    QString identifier;      // accessibility identifier ("menu open varnel")
    bool enabled = true;
    int card = -1;           // the volume of a volume row or a show action
    // Volume rows only.
    QString free;            // "<free> free"
    QString detail;          // "<used> used of <capacity>", or "Below 10 % free" when low
    bool low = false;
    double fraction = 0;     // used ÷ max(capacity, 1), the meter's one part
    QString accessibleName;  // "<name>: <free> free of <capacity>[, below 10 percent free]"
    bool operator==(const MenuBarItem&) const = default;
};

// What the tray shows of the update mirror.
struct MenuBarUpdates {
    std::optional<QString> waiting;  // a version to announce
    bool controller = false;         // the build checks for updates
    bool canCheck = false;
};

namespace MenuBarItems {
std::vector<MenuBarItem> make(const std::vector<VolumeCard>& cards, const MenuBarUpdates& updates,
                              const QLocale& locale = QLocale());
}

// One full-width row of the window that runs its choice: the title leading,
// 8 pixels in, 28 high, the whole row clickable (Return, Enter and Space
// too); it fills softly under the pointer and rings with the keyboard focus.
class MenuBarActionRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuBarActionRow(const QString& title, const QString& identifier, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 300;
    // A choice: the item's action and its card.
    using Choose = std::function<void(MenuBarItem::Action action, int card)>;

    explicit MenuBarView(Choose choose, QWidget* parent = nullptr);
    // Shows `items`: the row of an item shown before (the same kind and
    // identifier) is filled in place, so the keyboard focus and the hover
    // stay on it; rows of new items are made, and those of items that went
    // go.
    void setItems(const std::vector<MenuBarItem>& items);
    const std::vector<MenuBarItem>& items() const { return items_; }

Q_SIGNALS:
    // A row was chosen (after its choice ran) or Escape pressed: the window
    // is done.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Left for another window after it was active: done, as a menu is.
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeRow(MenuBarItem::Kind kind);

    Choose choose_;
    bool wasActive_ = false;
    std::vector<MenuBarItem> items_;
    // The row of each item, with the kind and identifier it was made for.
    struct Row {
        QWidget* widget = nullptr;
        MenuBarItem::Kind kind = MenuBarItem::Kind::divider;
        QString identifier;
    };
    std::vector<Row> rows_;
    bool built_ = false;
};

}  // namespace varnel
