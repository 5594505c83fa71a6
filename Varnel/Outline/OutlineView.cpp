#include "Varnel/Outline/OutlineView.h"

namespace varnel {

OutlineView::OutlineView(MapState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("outline view"));
    (void)state_;
}

void OutlineView::setCovered(bool covered) {
    covered_ = covered;
    setVisible(!covered);
}

}  // namespace varnel
