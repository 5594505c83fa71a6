#pragma once
// The right-hand column of a scan window: a description of the selection
// in one of seven panels (InspectorFields.h decides what it says), with
// the file actions under one or several nodes and the administrator scan
// under the Unaccounted tile.
//
// The view owns no model data. It is handed what it shows: the map state
// (content, root title) with its selection, which it follows by their
// signals, and the facts of the window's scan (open, running, read-only,
// administrator start, the helper's state), which the window sets; it
// updates its panel once per turn of the event loop after any of them
// changed. The panel's widgets are made again only when the parts it needs
// change (another kind of selection, other rows or buttons); otherwise
// their texts, values and enabled states are set in place, so the keyboard
// focus, the hover and the accessible objects stay. What its buttons ask for goes out as signals for the window to
// carry out. Its own state is the logical-size sum of the selected node,
// restarted whenever the selection or the content changes (LogicalSum.h),
// and the owner names it has looked up (UserNames.h).
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QWidget>

#include "Varnel/Model/DeleteAction.h"
#include "Varnel/Workspace/InspectorFields.h"

class QScrollArea;

namespace varnel {

struct InspectorParts;
class LogicalSum;
class MapState;
class OwnerNames;

class InspectorView : public QWidget {
    Q_OBJECT
public:
    // `map` must outlive the view.
    explicit InspectorView(MapState& map, QWidget* parent = nullptr);
    ~InspectorView() override;

    // The window's scan as it stands now.
    void setScan(InspectorScan scan);
    const InspectorScan& scan() const { return scan_; }

    // The description on show.
    const InspectorDescription& description() const { return description_; }
    // Updates now instead of on the next turn of the event loop.
    void refresh();

    QSize sizeHint() const override;

Q_SIGNALS:
    void administratorScanRequested(const std::string& root, const std::string& title, int64_t used);
    void deleteRequested(DeleteAction action, const std::vector<uint32_t>& nodes);
    void quickLookRequested();
    void revealRequested(const std::vector<uint32_t>& nodes);
    void showInOutlineRequested(uint32_t node);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    // Starts or stops the sum when the selected node or the content changed.
    void followSelection();
    InspectorInputs inputs() const;
    // Makes the widgets of `description_`'s panel, empty, in place of the old.
    void build();
    // Shows `description_` in the widgets made for a panel of its parts.
    void fill();
    void press(InspectorCommand command);
    // Hands the keyboard to the column when `leaving` holds it (see the source).
    void keepKeyboard(const QWidget* leaving);

    MapState& map_;
    InspectorScan scan_;
    LogicalSum* sum_;
    OwnerNames* owners_;
    QScrollArea* scroll_;
    InspectorDescription description_;
    std::unique_ptr<InspectorParts> parts_;
    // The selection (primary, all) the panel was last filled for.
    std::pair<std::optional<uint32_t>, std::vector<uint32_t>> shownSelection_;
    bool refreshPending_ = false;
    // The content generation and node the sum was last started for.
    std::optional<std::pair<int64_t, uint32_t>> sumKey_;
};

}  // namespace varnel
