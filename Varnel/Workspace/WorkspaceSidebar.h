#pragma once
// For now an empty place in the scan view; it is built with the scan window.
//
// GUI thread only.

#include <QWidget>

namespace varnel {

class ScanModel;

class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the view.
    explicit WorkspaceSidebar(ScanModel& model, QWidget* parent = nullptr);

private:
    ScanModel& model_;
};

}  // namespace varnel
