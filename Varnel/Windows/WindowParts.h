#pragma once
// Small parts the scan window's contents and toolbar share: the
// indeterminate spinner (the kit's) and the toolbar's buttons (a kit symbol
// with an optional title on a control fill while hovered or pressed).
// Widgets on the main thread; colours are read from the palette at each
// paint, so they follow the appearance.

#include <QAbstractButton>
#include <QWidget>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Spinner.h"

class QTimer;

namespace varnel {

// A toolbar button: a symbol of the kit's (Design/SymbolView), and its
// title beside it when `showsTitle`; 28 high, a control fill while hovered, darker while pressed, dimmed
// while disabled. The title is also its accessible name.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(const QString& title, QString symbol, bool showsTitle, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    bool showsTitle_;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

}  // namespace varnel
