#pragma once
// The small pieces the delete sheet and toast are made of that the kit does
// not have: their symbols (drawn like the kit's, on a 20-unit grid in one
// palette colour, decorative for assistive technology unless given a
// name), a one-line text cut in the middle, and the small spinner of a
// put-back. Main thread.

#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"

class QTimer;

namespace varnel {

enum class DeleteGlyph {
    trash,
    warning,    // an exclamation mark in a triangle
    checkmark,
    xmark,
    lock,
};

// Draws `glyph` to fit a square of `size` centred on `center`; `weight`
// scales the strokes (1 regular, 1.3 semibold).
void drawDeleteGlyph(QPainter& painter, DeleteGlyph glyph, const QPointF& center, qreal size, const QColor& color,
                     qreal weight = 1);

class DeleteSymbol : public QWidget {
    Q_OBJECT
public:
    DeleteSymbol(DeleteGlyph glyph, int size, const Palette::Color& color, qreal weight = 1, QWidget* parent = nullptr);
    DeleteGlyph glyph() const { return glyph_; }
    // A symbol that says something (the lock of a row): no longer decorative.
    void setLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DeleteGlyph glyph_;
    int size_;
    const Palette::Color* color_;
    qreal weight_;
};

// A small indeterminate progress indicator: an arc turning in the accent colour.
class DeleteSpinner : public QWidget {
    Q_OBJECT
public:
    explicit DeleteSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

}  // namespace varnel
