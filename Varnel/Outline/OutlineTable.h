#pragma once
// The outline's tree view: thin. It shows the controller's model with the
// outline's look and passes keys, context menus, Copy, double-clicks,
// expansion and header clicks to the controller; everything they mean is
// decided there.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QTreeView>

namespace varnel {

class OutlineController;

class OutlineTable final : public QTreeView {
    Q_OBJECT
public:
    // `controller` must outlive the table.
    explicit OutlineTable(OutlineController& controller, QWidget* parent = nullptr);

    OutlineController& controller() const { return controller_; }

Q_SIGNALS:
    // The user asked for the item menu of `nodes` (selected by now) at a
    // point of the screen: the window answers.
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // Qt marks the current cell focused to assistive technology whatever
    // has the keyboard: the table has a current row only while it has the
    // focus (the first selected row when it comes), so that it never claims
    // the focus beside the map's selected tile.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The table's and header's colours from the palette of the current
    // appearance (the platform's palette may not follow it); set before
    // painting the table (the corner between its scroll bars) and its
    // viewport, and only when they changed.
    void followAppearance();

    OutlineController& controller_;
};

}  // namespace varnel
