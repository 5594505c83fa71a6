#pragma once
// The outline of the folder the map shows, as the scan window's outline
// pane holds it. For now an empty place; the table comes with the outline.
//
// GUI thread only.

#include <QWidget>

namespace varnel {

class MapState;

class OutlineView : public QWidget {
    Q_OBJECT
public:
    // `state` must outlive the view.
    explicit OutlineView(MapState& state, QWidget* parent = nullptr);

    // A covered outline (under the find pane or Quick Wins) keeps its state
    // but is hidden.
    void setCovered(bool covered);
    bool covered() const { return covered_; }

private:
    MapState& state_;
    bool covered_ = false;
};

}  // namespace varnel
