#pragma once
// The outline of the folder the map shows, as the scan window's outline
// pane holds it: the controller (the model and its logic) and its table.
//
// GUI thread only.

#include <QWidget>

namespace varnel {

class MapState;
class OutlineController;
class OutlineTable;

class OutlineView : public QWidget {
    Q_OBJECT
public:
    // `state` must outlive the view.
    explicit OutlineView(MapState& state, QWidget* parent = nullptr);
    ~OutlineView() override;

    // A covered outline (under the find pane or Quick Wins) keeps its state
    // but is hidden.
    void setCovered(bool covered);
    bool covered() const { return covered_; }

    OutlineController& controller() const { return *controller_; }
    OutlineTable& table() const { return *table_; }

private:
    MapState& state_;
    OutlineController* controller_ = nullptr;
    OutlineTable* table_ = nullptr;
    bool covered_ = false;
};

}  // namespace varnel
