#include "Varnel/Windows/MenuBarView.h"

#include <algorithm>
#include <cmath>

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

namespace varnel {

QString compactBytes(int64_t count, const QLocale& locale) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = double(count);
    int unit = 0;
    if (count >= 1000) {
        value /= 1000;
        unit = 1;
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
        row.identifier = QStringLiteral("menu volume ") + Formats::display(card.scanRoot);
        row.low = VolumeCards::isLow(card);
        const QString free = Formats::bytes(VolumeCards::freeBytes(card), locale);
        const QString capacity = Formats::bytes(card.capacity, locale);
        row.free = QStringLiteral("%1 free").arg(free);
        row.detail = row.low ? QStringLiteral("Below 10 % free")
                             : QStringLiteral("%1 used of %2").arg(Formats::bytes(card.used, locale), capacity);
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
        items.push_back(action(Action::show,
                               (card.saved ? QStringLiteral("Open ") : QStringLiteral("Scan ")) + Formats::display(card.name),
                               QStringLiteral("menu ") + Formats::display(card.scanRoot), int(index)));
    }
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
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(rowInset, 2, width() - 2 * rowInset, 1), Palette::separator());
    }
};

// A volume: name and free space on a line, the meter, then the used line
// or the low warning; one element for assistive technology.
QWidget* volumeRow(const MenuBarItem& item, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(item.identifier);
    row->setAccessibleName(item.accessibleName);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(rowInset, 8, rowInset, 10);
    stack->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new KitText(item.title, Font::varnelHeadline(), Palette::ink, 1), 1, Qt::AlignBottom);
    line->addWidget(new KitText(item.free, Font::system(12), item.low ? Palette::danger : Palette::ink, 1, Qt::AlignRight),
                    0, Qt::AlignBottom);
    stack->addLayout(line);
    auto* meter = new Meter({{item.fraction, item.low ? &Palette::danger : &Palette::inkMuted, false}}, 6, row);
    meter->setProperty("varnelDecorative", true);
    stack->addWidget(meter);
    if (item.low) {
        auto* warning = new QHBoxLayout;
        warning->setSpacing(4);
        warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 11, Palette::danger, row), 0, Qt::AlignVCenter);
        warning->addWidget(new KitText(item.detail, Font::system(11), Palette::danger, 1), 1);
        stack->addLayout(warning);
    } else {
        stack->addWidget(new KitText(item.detail, Font::varnelCaption(), Palette::inkMuted, 1));
    }
    // The row speaks for itself; its parts say nothing more.
    for (QWidget* child : row->findChildren<QWidget*>()) child->setProperty("varnelDecorative", true);
    return row;
}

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

QSize MenuBarActionRow::sizeHint() const {
    return {2 * rowInset + QFontMetrics(font()).horizontalAdvance(text()), rowHeight};
}

QSize MenuBarActionRow::minimumSizeHint() const { return {2 * rowInset, rowHeight}; }

void MenuBarActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    if (isEnabled() && (hovered_ || isDown())) {
        painter.fillPath(Shapes::continuousRoundedRect(shape, 5), Palette::control());
    }
    if (hasFocus()) {
        painter.setPen(QPen(Palette::varnel(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Shapes::continuousRoundedRect(shape.adjusted(1, 1, -1, -1), 4));
    }
    painter.setOpacity(isEnabled() ? 1 : 0.45);
    painter.setPen(Palette::ink());
    painter.setFont(font());
    const QRect label = rect().adjusted(rowInset, 0, -rowInset, 0);
    painter.drawText(label, Qt::AlignLeading | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, label.width()));
}

void MenuBarActionRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MenuBarActionRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuBarActionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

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
    if (built_ && items == items_) return;
    built_ = true;
    items_ = items;
    QLayout* stack = layout();
    while (QLayoutItem* old = stack->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->hide();
            widget->deleteLater();  // a row may be the sender of the click that led here
        }
        delete old;
    }
    for (const MenuBarItem& item : items_) {
        switch (item.kind) {
        case MenuBarItem::Kind::volume: stack->addWidget(volumeRow(item, this)); break;
        case MenuBarItem::Kind::divider: stack->addWidget(new MenuBarDivider(this)); break;
        case MenuBarItem::Kind::action: {
            auto* row = new MenuBarActionRow(item.title, item.identifier, this);
            row->setEnabled(item.enabled);
            const MenuBarItem::Action action = item.action;
            const int card = item.card;
            connect(row, &QAbstractButton::clicked, this, [this, action, card] {
                // Done first: the choice may open a window that takes the focus.
                Q_EMIT finished();
                if (choose_) choose_(action, card);
            });
            stack->addWidget(row);
            break;
        }
        }
    }
    // The width is fixed; the height is what the rows need at that width.
    const int height =
        stack->hasHeightForWidth() ? stack->totalHeightForWidth(windowWidth) : stack->totalSizeHint().height();
    setFixedHeight(height);
}

void MenuBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surface());
    painter.setPen(Palette::hairline());
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void MenuBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        wasActive_ = true;
        return;
    }
    const bool left = wasActive_ && isVisible();
    wasActive_ = false;
    if (left) Q_EMIT finished();
}

void MenuBarView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT finished();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace varnel
