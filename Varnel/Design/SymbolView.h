#pragma once
// One of the kit's symbols at a fixed size in a palette colour. Decorative:
// the text beside it says what it means. Main thread.

#include <functional>

#include <QWidget>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(Shapes::Symbol symbol, int size, const Palette::Color& color, QWidget* parent = nullptr);
    // A symbol of an area's own, drawn as the kit's are: to fit a square of
    // `size` centred on `center`, in one colour.
    using Draw = std::function<void(QPainter& painter, const QPointF& center, qreal size, const QColor& color)>;
    SymbolView(Draw draw, int size, const Palette::Color& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Draw draw_;
    int size_;
    const Palette::Color* color_;
};

}  // namespace varnel
