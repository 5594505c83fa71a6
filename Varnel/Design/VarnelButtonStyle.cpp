/*
 * Makes push buttons whose size, opacity and colours follow from a small style value. The style
 * creates the button, since the constructor is private to it, and the button reads the style back
 * whenever it is measured or painted. Whether the focus ring shows is decided when focus arrives,
 * from the reason Qt gives, and forgotten when focus leaves.
 */
#include "Varnel/Design/VarnelButtonStyle.h"

#include <cmath>

#include <QKeyEvent>
#include <QPainter>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

namespace {

// Rounded up: a width cut down to whole pixels could be just too narrow for the title and have it
// elided.
int labelWidth(const QString& title) {
    return int(std::ceil(QFontMetricsF(Font::varnelBody()).horizontalAdvance(title)));
}

}  // namespace

StyledButton* VarnelButtonStyle::button(const QString& title, std::function<void()> action, QWidget* parent) const {
    auto* made = new StyledButton(title, *this, parent);
    // An empty `action` is not connected, as calling an empty std::function throws. The button is
    // also the connection's context, so the action goes when the button does.
    if (action) QObject::connect(made, &QAbstractButton::clicked, made, [action = std::move(action)] { action(); });
    return made;
}

double VarnelButtonStyle::opacity(bool enabled, bool pressed) {
    if (!enabled) return 0.45;
    return pressed ? 0.75 : 1;
}

int VarnelButtonStyle::width(int labelWidth, bool fullWidth, int offered) {
    return fullWidth ? offered : labelWidth + 2 * inset;
}

void StyledButton::setButtonStyle(const VarnelButtonStyle& style) {
    // An equal style costs no new layout or repaint, so callers may set it as often as they like.
    if (style == style_) return;
    style_ = style;
    setSizePolicy(style_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

StyledButton::StyledButton(const QString& title, VarnelButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    ensureKitAccessibility();
    setText(title);
    setFont(Font::varnelBody());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(style_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(VarnelButtonStyle::height);
}

QSize StyledButton::sizeHint() const {
    // The natural width even at full width, where the Expanding policy does the stretching: a
    // label 40 wide asks for 40 + 2 * 12 = 64.
    return {VarnelButtonStyle::width(labelWidth(text()), false, 0), VarnelButtonStyle::height};
}

QSize StyledButton::minimumSizeHint() const {
    // Squeezed, the label is cut to one line with an ellipsis.
    return {2 * VarnelButtonStyle::inset + labelWidth(QStringLiteral("…")), VarnelButtonStyle::height};
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before anything is drawn, so fill, ring and label each fade by it.
    painter.setOpacity(VarnelButtonStyle::opacity(isEnabled(), isDown()));
    const Palette::Color* fill = &Palette::control;
    const Palette::Color* label = &Palette::ink;
    switch (style_.role) {
    case VarnelButtonStyle::Role::primary: fill = &Palette::varnel, label = &Palette::onVarnel; break;
    case VarnelButtonStyle::Role::plain: break;
    case VarnelButtonStyle::Role::danger: fill = &Palette::danger, label = &Palette::onVarnel; break;
    }
    const QRectF shape(0, 0, width(), VarnelButtonStyle::height);
    painter.fillPath(Shapes::continuousRoundedRect(shape, VarnelButtonStyle::radius), (*fill)());
    if (hasFocus() && keyboardFocus_) {
        // Inside the shape (the widget has no room around it), in a colour
        // that stands out from the fill. On a filled button the ring lies
        // inside the fill, with fill on both sides: on the rim, a ring of the
        // label's colour melts into the window around the button.
        const bool plain = style_.role == VarnelButtonStyle::Role::plain;
        const QColor ring = plain ? Palette::varnel() : Palette::onVarnel();
        // The inset also comes off the corner radius, to keep the ring parallel to the edge: 7 - 1
        // = 6 on a plain button, 7 - 3 = 4 on a filled one.
        const qreal inset = plain ? 1 : 3;
        painter.setPen(QPen(ring, plain ? 2 : 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Shapes::continuousRoundedRect(shape.adjusted(inset, inset, -inset, -inset),
                                                       VarnelButtonStyle::radius - inset));
    }
    const QRect text = rect().adjusted(VarnelButtonStyle::inset, 0, -VarnelButtonStyle::inset, 0);
    const QFontMetrics metrics(font());
    painter.setPen((*label)());
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, metrics.elidedText(this->text(), Qt::ElideRight,
                                                                                    text.width()));
}

void StyledButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter press the focused button like Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // A held key repeats, and its repeats skip this branch, so one press runs the action once.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void StyledButton::focusInEvent(QFocusEvent* event) {
    // Focus from a mouse click or from code with the default reason shows no ring.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void StyledButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

}  // namespace varnel
