/*
 * Turns volume cards and the update state into a flat list of items, and shows that list as a
 * small window of rows. `make` decides content and order; `setItems` matches the list to the rows
 * already there, lays them out again and fixes the window's height. A click looks up its row's
 * present item by position, so `rows_` and `items_` have to stay in step. Choices leave through
 * the callback, while `finished` tells the owner that the window can go.
 */
#include "Varnel/Windows/MenuBarView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Windows/KeyedFill.h"

namespace varnel {

// 1,500,000 is divided to 1,500 and then to 1.5, which gives "1.5 MB"; 250,000 gives "250 KB". A
// negative count skips the division and is written in bytes.
QString compactBytes(int64_t count, const QLocale& locale) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = double(count);
    int unit = 0;
    if (count >= 1000) {
        value /= 1000;
        unit = 1;
        // The limit of 5 keeps `unit` on the last of the six names, however large the value still
        // is.
        while (value >= 1000 && unit < 5) {
            value /= 1000;
            ++unit;
        }
    }
    const int digits = value < 100 && unit > 0 ? 1 : 0;
    return Formats::number(value, digits, locale) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

MenuBarLabel menuBarLabel(const std::optional<VolumeCard>& startup, const QLocale& locale) {
    if (!startup) return {QStringLiteral("Varnel"), QStringLiteral("Varnel"), false};
    const int64_t free = VolumeCards::freeBytes(*startup);
    return {compactBytes(free, locale),
            QStringLiteral("%1: %2 free").arg(Formats::display(startup->name), Formats::bytes(free, locale)),
            VolumeCards::isLow(*startup)};
}

namespace MenuBarItems {
namespace {

// A default item is already a divider. All dividers are equal and have an empty identifier, so the
// window can match them only by their order.
MenuBarItem divider() { return {}; }

MenuBarItem action(MenuBarItem::Action what, const QString& title, const QString& identifier, int card = -1) {
    MenuBarItem item;
    item.kind = MenuBarItem::Kind::action;
    item.action = what;
    item.title = title;
    item.identifier = identifier;
    item.card = card;
    return item;
}

}  // namespace

// Each `card` is an index into `cards`, good only for the list passed in: whoever runs a choice
// has to look it up in the same list, or check its range first.
std::vector<MenuBarItem> make(const std::vector<VolumeCard>& cards, const MenuBarUpdates& updates,
                              const QLocale& locale) {
    using Action = MenuBarItem::Action;
    std::vector<MenuBarItem> items;
    for (size_t index = 0; index < cards.size(); ++index) {
        const VolumeCard& card = cards[index];
        MenuBarItem row;
        row.kind = MenuBarItem::Kind::volume;
        row.card = int(index);
        row.title = Formats::display(card.name);
        // Keyed by the scan root and not the name, so a renamed volume keeps its row.
        row.identifier = QStringLiteral("menu volume ") + Formats::display(card.scanRoot);
        row.low = VolumeCards::isLow(card);
        const QString free = Formats::bytes(VolumeCards::freeBytes(card), locale);
        const QString capacity = Formats::bytes(card.capacity, locale);
        row.free = QStringLiteral("%1 free").arg(free);
        row.detail = row.low ? QStringLiteral("Below 10 % free")
                             : QStringLiteral("%1 used of %2").arg(Formats::bytes(card.used, locale), capacity);
        // 250 used of 1,000 gives 0.25. The floor of 1 makes an empty card with no capacity 0 / 1
        // = 0, where 0 / 0 would be no number.
        row.fraction = double(card.used) / double(std::max<int64_t>(card.capacity, 1));
        row.accessibleName = (row.low ? QStringLiteral("%1: %2 of %3, below 10 percent free") : QStringLiteral("%1: %2 of %3"))
                                 .arg(row.title, row.free, capacity);
        items.push_back(row);
    }
    items.push_back(divider());
    items.push_back(action(Action::openVarnel, QStringLiteral("Open Varnel"), QStringLiteral("menu open varnel")));
    if (updates.waiting) {
        items.push_back(action(Action::update, QStringLiteral("Update Available: Varnel %1\u2026").arg(*updates.waiting),
                               QStringLiteral("menu update available")));
    }
    for (size_t index = 0; index < cards.size(); ++index) {
        const VolumeCard& card = cards[index];
        // The identifier is the same for "Open" and "Scan", so when a volume's `saved` changes,
        // its row gets a new title and keeps its place and focus.
        items.push_back(action(Action::show,
                               (card.saved ? QStringLiteral("Open ") : QStringLiteral("Scan ")) + Formats::display(card.name),
                               QStringLiteral("menu ") + Formats::display(card.scanRoot), int(index)));
    }
    // Left out while an update is waiting, since the update item above then stands for it.
    if (updates.controller && !updates.waiting) {
        items.push_back(divider());
        MenuBarItem check = action(Action::checkForUpdates, QStringLiteral("Check for Updates…"),
                                   QStringLiteral("menu check for updates"));
        check.enabled = updates.canCheck;
        items.push_back(check);
    }
    items.push_back(divider());
    items.push_back(action(Action::settings, QStringLiteral("Settings…"), QStringLiteral("menu settings")));
    items.push_back(action(Action::quit, QStringLiteral("Quit Varnel"), QStringLiteral("menu quit")));
    return items;
}

}  // namespace MenuBarItems

namespace {

constexpr int rowHeight = 28;
constexpr int rowInset = 8;

// The thin line between groups, 8 pixels in from either side, 2 above and below.
class MenuBarDivider : public QWidget {
public:
    explicit MenuBarDivider(QWidget* parent) : QWidget(parent) {
        setProperty("varnelDecorative", true);
        // 2 above, the line of 1 and 2 below make 5.
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The painter is a temporary that ends with this statement, before the event returns. In a
        // row 280 wide the line runs 264 pixels, from 8 to 272.
        QPainter(this).fillRect(QRect(rowInset, 2, width() - 2 * rowInset, 1), Palette::separator());
    }
};

// A volume: name and free space on a line, the meter, then the used line
// or the low warning; one element for assistive technology. Filled in
// place: both last lines are made once, one of them shown.
class MenuBarVolumeRow : public QWidget {
public:
    explicit MenuBarVolumeRow(QWidget* parent)
        : QWidget(parent),
          title_(new KitText(QString(), Font::varnelHeadline(), Palette::ink, 1)),
          free_(new KitText(QString(), Font::system(12), Palette::ink, 1, Qt::AlignRight)),
          meter_(new Meter({}, 6, this)),
          warning_(new QWidget(this)),
          lowDetail_(new KitText(QString(), Font::system(11), Palette::danger, 1)),
          detail_(new KitText(QString(), Font::varnelCaption(), Palette::inkMuted, 1)) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(rowInset, 8, rowInset, 10);
        stack->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // The stretch of 1 against 0 gives the title the width that the free space leaves over.
        line->addWidget(title_, 1, Qt::AlignBottom);
        line->addWidget(free_, 0, Qt::AlignBottom);
        // The texts were made without a parent; they become children of this row as the layouts
        // take them in. That has to happen before the loop at the end, which marks the children it
        // finds.
        stack->addLayout(line);
        stack->addWidget(meter_);
        auto* warning = new QHBoxLayout(warning_);
        warning->setContentsMargins(0, 0, 0, 0);
        warning->setSpacing(4);
        warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 11, Palette::danger, warning_), 0,
                           Qt::AlignVCenter);
        warning->addWidget(lowDetail_, 1);
        stack->addWidget(warning_);
        stack->addWidget(detail_);
        // The row speaks for itself; its parts say nothing more.
        for (QWidget* child : findChildren<QWidget*>()) child->setProperty("varnelDecorative", true);
    }

    // Sets colour and visibility for both states each time, because the same row may have been low
    // at the last filling. The hidden detail keeps its old text until it is shown again.
    void fill(const MenuBarItem& item) {
        setObjectName(item.identifier);
        setAccessibleName(item.accessibleName);
        title_->setText(item.title);
        free_->setText(item.free);
        free_->setColor(item.low ? Palette::danger : Palette::ink);
        meter_->setParts({{item.fraction, item.low ? &Palette::danger : &Palette::inkMuted, false}});
        (item.low ? lowDetail_ : detail_)->setText(item.detail);
        warning_->setVisible(item.low);
        detail_->setVisible(!item.low);
    }

private:
    KitText* title_;
    KitText* free_;
    Meter* meter_;
    QWidget* warning_;  // the symbol and the low detail
    KitText* lowDetail_;
    KitText* detail_;
};

}  // namespace

MenuBarActionRow::MenuBarActionRow(const QString& title, const QString& identifier, QWidget* parent)
    : QAbstractButton(parent) {
    ensureKitAccessibility();
    setText(title);
    setObjectName(identifier);
    setAccessibleName(title);
    setFont(Font::varnelBody());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
}

// A title 100 pixels wide asks for 116, an inset on each side.
QSize MenuBarActionRow::sizeHint() const {
    return {2 * rowInset + QFontMetrics(font()).horizontalAdvance(text()), rowHeight};
}

// Leaves the title out, so a long one can be squeezed into the fixed window and is cut with an
// ellipsis when painted.
QSize MenuBarActionRow::minimumSizeHint() const { return {2 * rowInset, rowHeight}; }

void MenuBarActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    // `hovered_` can be set on a disabled row too, so the fill asks for both.
    if (isEnabled() && (hovered_ || isDown())) {
        painter.fillPath(Shapes::continuousRoundedRect(shape, 5), Palette::control());
    }
    if (hasFocus()) {
        painter.setPen(QPen(Palette::varnel(), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path; drawn 1 pixel in, the ring stays inside the
        // row. The radius drops from 5 to 4 to run parallel to the fill.
        painter.drawPath(Shapes::continuousRoundedRect(shape.adjusted(1, 1, -1, -1), 4));
    }
    // Set after the fill and the ring, so only the title fades when the row is disabled.
    painter.setOpacity(isEnabled() ? 1 : 0.45);
    painter.setPen(Palette::ink());
    painter.setFont(font());
    const QRect label = rect().adjusted(rowInset, 0, -rowInset, 0);
    painter.drawText(label, Qt::AlignLeading | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, label.width()));
}

// The base class handles Space. Return and Enter go through `animateClick`, which shows the row
// pressed and then emits `clicked`, so the keys take the same path as the mouse.
void MenuBarActionRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MenuBarActionRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // The flag only matters in `paintEvent`, so a repaint has to be asked for.
    update();
    QAbstractButton::enterEvent(event);
}

void MenuBarActionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Makes an empty window with its width fixed; rows and height come with the first `setItems`,
// which has to run before the window is shown.
MenuBarView::MenuBarView(Choose choose, QWidget* parent) : QWidget(parent), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("menu bar window"));
    setWindowTitle(QStringLiteral("Volumes"));
    setAccessibleName(QStringLiteral("Varnel volumes"));
    setFixedWidth(windowWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(4);
}

void MenuBarView::setItems(const std::vector<MenuBarItem>& items) {
    // `built_` lets the first call through even when its list is empty and so equal to the initial
    // `items_`; the height still has to be set then.
    if (built_ && items == items_) return;
    built_ = true;
    // The row of an item shown before, the same kind with the same
    // identifier (dividers in their order), is filled in place.
    const auto fillRow = [](QWidget* widget, const MenuBarItem& item) {
        // The volume row has no `Q_OBJECT`, so `qobject_cast` can't tell it apart and
        // `dynamic_cast` does. A divider matches neither and has nothing to fill.
        if (auto* volume = dynamic_cast<MenuBarVolumeRow*>(widget)) {
            volume->fill(item);
        } else if (auto* action = qobject_cast<MenuBarActionRow*>(widget)) {
            action->setText(item.title);
            action->setObjectName(item.identifier);
            action->setAccessibleName(item.title);
            action->setEnabled(item.enabled);
        }
    };
    fillKeyed(
        rows_, items,
        [](const Row& row, const MenuBarItem& item) { return row.kind == item.kind && row.identifier == item.identifier; },
        [&](const MenuBarItem& item) {
            // A new row is made blank and then filled by the same code as a kept one.
            Row row{makeRow(item.kind), item.kind, item.identifier};
            fillRow(row.widget, item);
            return row;
        },
        [&](const Row& row, const MenuBarItem& item) { fillRow(row.widget, item); });
    // Kept in the order of `rows_`, since a click takes the item at its row's position.
    items_ = items;
    // Deleting what `takeAt` returns frees the layout's entry and not the widget, which stays a
    // child of the window. Adding all rows again puts kept and new ones in the order of the items.
    QLayout* stack = layout();
    while (stack->count() > 0) delete stack->takeAt(0);
    for (const Row& row : rows_) {
        stack->addWidget(row.widget);
        // Shown now, not after the next event: the height below counts it.
        row.widget->show();
    }
    // The width is fixed; the height is what the rows need at that width.
    const int height =
        stack->hasHeightForWidth() ? stack->totalHeightForWidth(windowWidth) : stack->totalSizeHint().height();
    // Follows the filling, because a row that turned low shows other parts and may need another
    // height. The tray code reads the height after this to place the window.
    setFixedHeight(height);
}

QWidget* MenuBarView::makeRow(MenuBarItem::Kind kind) {
    switch (kind) {
    case MenuBarItem::Kind::volume: return new MenuBarVolumeRow(this);
    case MenuBarItem::Kind::divider: return new MenuBarDivider(this);
    case MenuBarItem::Kind::action: break;
    }
    auto* row = new MenuBarActionRow(QString(), QString(), this);
    // Captures the row and not its item, which may change while the row stays: if the volume
    // before it goes, card 2 becomes card 1, and the click has to send 1.
    connect(row, &QAbstractButton::clicked, this, [this, row] {
        // The row's item at the moment of the click.
        const auto at = std::find_if(rows_.begin(), rows_.end(), [row](const Row& shown) { return shown.widget == row; });
        if (at == rows_.end()) return;
        // A copy, because `finished` or the choice may lead to another `setItems`, which replaces
        // `items_` while this still runs.
        const MenuBarItem item = items_[size_t(at - rows_.begin())];
        // Done first: the choice may open a window that takes the focus.
        Q_EMIT finished();
        if (choose_) choose_(item.action, item.card);
    });
    return row;
}

void MenuBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surface());
    painter.setPen(Palette::hairline());
    // Moved in by half a pixel, so the line of 1 pixel covers the outermost pixels exactly: at a
    // width of 300 it runs from 0.5 to 299.5.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// Only a change from active to inactive counts, so a window shown but not yet active isn't closed
// by an early event.
void MenuBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        wasActive_ = true;
        return;
    }
    // Worked out before the reset and the signal, as hiding the window in answer may bring another
    // activation change. A window already hidden by a choice or Escape doesn't emit `finished`
    // again here.
    const bool left = wasActive_ && isVisible();
    wasActive_ = false;
    if (left) Q_EMIT finished();
}

void MenuBarView::keyPressEvent(QKeyEvent* event) {
    // A focused row passes Escape on to its parent unless it is held down, so the key works from
    // the rows as well.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT finished();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace varnel
