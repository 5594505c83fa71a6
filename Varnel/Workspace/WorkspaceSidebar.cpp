#include "Varnel/Workspace/WorkspaceSidebar.h"

namespace varnel {

WorkspaceSidebar::WorkspaceSidebar(ScanModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sidebar"));
    (void)model_;
}

}  // namespace varnel
