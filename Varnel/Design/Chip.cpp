/*
 * Draws a capsule-shaped button whose click opens a menu. Qt's `clicked` signal leads to
 * `openMenu`, which has the stored callback fill a new menu and shows it just below the chip;
 * Return and Enter join the same path through `click()`. Size and painting both measure the label
 * with the same font and width function, so they have to change together. The focus handlers
 * record how focus arrived, and painting reads that to decide on the ring.
 */
#include "Varnel/Design/Chip.h"

#include <cmath>

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/SymbolView.h"

namespace varnel {

namespace {

const QFont& chipFont() {
    static const QFont font = Font::system(12);
    return font;
}

// Rounded up, since a fraction cut off here would clip the end of the label when it is painted.
int titleWidth(const QString& title) { return int(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(title))); }

}  // namespace

Chip::Chip(const QString& title, bool on, std::function<void(QMenu&)> content, QWidget* parent)
    : QAbstractButton(parent), on_(on), content_(std::move(content)) {
    ensureKitAccessibility();
    setText(title);
    setAccessibleName(title);
    setFont(chipFont());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &Chip::openMenu);
}

void Chip::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

void Chip::setTitle(const QString& title) {
    if (title == text()) return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

// The terms run in the order `paintEvent` places them: a label 50 wide gives 10 + 50 + 4 + 7 + 10
// = 81 by 24.
QSize Chip::sizeHint() const { return {inset + titleWidth(text()) + gap + chevron + inset, height}; }

void Chip::openMenu() {
    // A fresh menu per click, gone when it closes: the chip keeps nothing.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (content_) content_(*menu);
    // `popup` returns at once while the menu is still open, so the menu cannot be a local object
    // and has to delete itself on closing.
    menu->popup(mapToGlobal(QPoint(0, height + 2)));
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed and disabled as the kit's buttons are.
    painter.setOpacity(VarnelButtonStyle::opacity(isEnabled(), isDown()));
    const QColor fill = on_ ? Palette::ink() : Palette::control();
    const QColor label = on_ ? Palette::surface() : Palette::ink();
    const QRectF shape(0, 0, width(), height);
    painter.fillPath(Shapes::continuousRoundedRect(shape, height / 2.0), fill);
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(Palette::varnel(), 2));
        // A 2-wide pen centred on a path 1 inside the shape stays within the bounds; the radius
        // shrinks with it, from 12 to 11.
        painter.drawPath(Shapes::continuousRoundedRect(shape.adjusted(1, 1, -1, -1), height / 2.0 - 1));
    }
    const int textWidth = titleWidth(text());
    painter.setPen(label);
    painter.drawText(QRect(inset, 0, textWidth, height), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text());
    Symbols::draw(painter, QStringLiteral("chevron.down"),
                       QPointF(inset + textWidth + gap + chevron / 2.0, height / 2.0 + 0.5), 8, label);
}

void Chip::keyPressEvent(QKeyEvent* event) {
    // A held key sends repeats; only its first press clicks here, the repeats go to the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Chip::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void Chip::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

}  // namespace varnel
