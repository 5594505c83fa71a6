#pragma once
// The right-hand column of a scan window: a description of the selection
// in one of seven panels (InspectorFields.h decides what it says), with
// the file actions under one or several nodes and Full Disk Access and the
// administrator scan under the Unaccounted tile.
//
// The view owns no model data. It follows the map state (content,
// selection, root title), the scan model (open, running, read-only,
// administrator start) and the helper's state, and rebuilds its panel once
// per turn of the event loop after any of them changed. Its own state is
// the logical-size sum of the selected node, restarted whenever the
// selection or the content changes (LogicalSum.h), and the owner names it
// has looked up (UserNames.h).
//
// GUI thread only.

#include <cstdint>
#include <optional>

#include <QWidget>

#include "Varnel/Workspace/InspectorFields.h"

class QScrollArea;

namespace varnel {

class LogicalSum;
class OwnerNames;
class ScanModel;

class InspectorView : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the view.
    explicit InspectorView(ScanModel& model, QWidget* parent = nullptr);
    ~InspectorView() override;

    // The description on show.
    const InspectorDescription& description() const { return description_; }
    // Rebuilds now instead of on the next turn of the event loop.
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    // Starts or stops the sum when the selected node or the content changed.
    void followSelection();
    InspectorInputs inputs() const;
    QWidget* build(const InspectorDescription& description);
    void press(InspectorCommand command);

    ScanModel& model_;
    LogicalSum* sum_;
    OwnerNames* owners_;
    QScrollArea* scroll_;
    InspectorDescription description_;
    bool refreshPending_ = false;
    // The content generation and node the sum was last started for.
    std::optional<std::pair<int64_t, uint32_t>> sumKey_;
};

}  // namespace varnel
