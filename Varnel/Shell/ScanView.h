#pragma once
// The workspace of a scan window while a scan runs or a saved scan is open:
// the sidebar, the map over the outline, and the inspector. For now an
// empty place; its columns come with the scan view.
//
// GUI thread only.

#include <QWidget>

namespace varnel {

class ScanModel;

class ScanView : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the view.
    explicit ScanView(ScanModel& model, QWidget* parent = nullptr);

private:
    ScanModel& model_;
};

}  // namespace varnel
