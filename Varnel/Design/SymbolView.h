#pragma once
// The kit's symbols: SVG pictures in the program's resources
// (":/symbols/<name>.svg", drawn in currentColor) shown in one palette
// colour, so they look the same whatever icon theme the desktop has, or
// none. The kit's own are drawn on a 20-unit grid ("folder",
// "internaldrive", "exclamationmark.triangle", ...); the quick-wins cards
// name theirs by the catalogue's vocabulary ("hammer", "tray.full", ...) on
// a 24-unit grid. A name ending in ".semibold" has heavier strokes, for
// the small symbols of the delete sheet and toast ("checkmark.semibold",
// "xmark.semibold", "lock.fill.semibold"). A name the program has no
// picture for gets the star burst. Main thread.

#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"

class QPainter;

namespace varnel {

namespace Symbols {

// Whether the program holds a picture named `name`.
bool has(const QString& name);
// `name` when the program holds it, else "burst".
QString named(const QString& name);
// Draws the symbol to fit a square of `size` centred on `center`, in `color`
// (its alpha too).
void draw(QPainter& painter, const QString& name, const QPointF& center, qreal size, const QColor& color);
// The same, to fit `box`, keeping its square shape, centred.
void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

}  // namespace Symbols

// One symbol `size` logical pixels square, centred in the widget, in a
// palette colour read at each paint (it follows the appearance). Decorative
// for assistive technology unless given a label.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, int size, const Palette::Color& color, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    const Palette::Color& color() const { return *color_; }
    // A label makes the symbol a named element of its own (a lock that says
    // why); empty: decorative again.
    void setLabel(const QString& label);
    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    const Palette::Color* color_;
};

}  // namespace varnel
