#include "Varnel/Outline/OutlineView.h"

#include <QVBoxLayout>

#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"

namespace varnel {

OutlineView::OutlineView(MapState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("outline view"));
    // The controller is a child of the view and goes after the table (its
    // child too, made later), which holds it as its model.
    controller_ = new OutlineController(state_, this);
    table_ = new OutlineTable(*controller_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    controller_->stateChanged();
}

OutlineView::~OutlineView() {
    // The table first: it still talks to its model while it goes.
    delete table_;
    table_ = nullptr;
}

void OutlineView::setCovered(bool covered) {
    covered_ = covered;
    setVisible(!covered);
}

}  // namespace varnel
