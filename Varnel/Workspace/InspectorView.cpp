#include "Varnel/Workspace/InspectorView.h"

namespace varnel {

InspectorView::InspectorView(ScanModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("inspector"));
    (void)model_;
}

}  // namespace varnel
