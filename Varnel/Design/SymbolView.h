#pragma once
// One of the kit's symbols at a fixed size in a palette colour. Decorative:
// the text beside it says what it means. Main thread.

#include <QWidget>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(Shapes::Symbol symbol, int size, const Palette::Color& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shapes::Symbol symbol_;
    int size_;
    const Palette::Color* color_;
};

}  // namespace varnel
