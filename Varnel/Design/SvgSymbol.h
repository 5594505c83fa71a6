#pragma once
// SVG symbols shipped in the program's resources (":/symbols/<name>.svg",
// drawn on a 24-unit grid in black) and drawn in one palette colour, so they
// look the same whatever icon theme the desktop has, or none. The quick-wins
// cards name theirs by the catalogue's vocabulary ("hammer", "tray.full",
// ...); a name the program has no picture for gets the star burst. Main
// thread.

#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"

namespace varnel {

namespace SvgSymbols {

// Whether the program holds a picture named `name`.
bool has(const QString& name);
// `name` when the program holds it, else "burst".
QString named(const QString& name);
// Draws the symbol to fit `box` (keeping its square shape, centred) in `color`.
void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

}  // namespace SvgSymbols

// One symbol `size` logical pixels square, centred in the widget, in a
// palette colour read at each paint (it follows the appearance). Decorative
// unless given a label.
class SvgSymbol final : public QWidget {
    Q_OBJECT
public:
    SvgSymbol(const QString& name, int size, const Palette::Color& color, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    const Palette::Color* color_;
};

}  // namespace varnel
