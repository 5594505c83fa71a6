#pragma once
// Small parts the scan window's contents and toolbar share: the
// indeterminate spinner (the kit's), the toolbar's symbols, and its buttons (a symbol
// with an optional title on a control fill while hovered or pressed).
// Widgets on the main thread; colours are read from the palette at each
// paint, so they follow the appearance.

#include <QAbstractButton>
#include <QWidget>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Spinner.h"

class QTimer;

namespace varnel {

enum class WindowSymbol { chevronLeft, sidebarLeft, sidebarRight, arrowClockwise, splitTwoByTwo, magnifier };
// Draws `symbol` to fit a square of `size` logical pixels centred on `center`.
void drawWindowSymbol(QPainter& painter, WindowSymbol symbol, const QPointF& center, qreal size, const QColor& color);

// A decorative symbol at a fixed size in a palette colour.
class WindowSymbolView : public QWidget {
    Q_OBJECT
public:
    WindowSymbolView(WindowSymbol symbol, int size, const Palette::Color& color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowSymbol symbol_;
    int size_;
    const Palette::Color* color_;
};

// A toolbar button: a symbol, and its title beside it when `showsTitle`;
// 28 high, a control fill while hovered, darker while pressed, dimmed
// while disabled. The title is also its accessible name.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(const QString& title, WindowSymbol symbol, bool showsTitle, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WindowSymbol symbol_;
    bool showsTitle_;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

}  // namespace varnel
