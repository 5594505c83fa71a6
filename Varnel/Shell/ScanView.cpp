/*
 * Sets up an empty, named widget that refers to its model.
 */
#include "Varnel/Shell/ScanView.h"

namespace varnel {

ScanView::ScanView(ScanModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("scan view"));
    (void)model_;
}

}  // namespace varnel
