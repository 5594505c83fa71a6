#pragma once
// The widget that shows one window's map: a surface (MapSurface) whose
// frames the canvas draws with OpenGL, with the label overlay above it. It only
// forwards: sizes (logical pixels, and the device pixel ratio as the backing
// scale), visibility, the appearance, mouse and keys go to the MapCanvas;
// what the canvas hands back (a drag's data, a menu's nodes, labels, redraw
// requests) is turned into Qt's drags, menus, clipboard and repaints.
//
// The widget also hosts the hover card (a MapTipView child placed where the
// canvas says, shown and hidden as its tip changes) and presents the canvas
// to assistive technology: the canvas is its child object, and the widget's
// accessible interface is the canvas's group with its tile elements.
//
// The canvas owns its renderer as a MapRendering: a small forwarder to this
// surface, which keeps the tiles for the next context and passes them to the
// OpenGL renderer once one exists. Where none can be made, the surface
// shows the fallback label.
//
// GUI thread only. `state`, `executor` and `clock` must outlive the widget.

#include <memory>
#include <vector>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapSurface.h"

class QMimeData;

namespace varnel {

class MapCanvas;
class Executor;
class MapLabels;
class MapTipView;
class MapState;
class ScanClock;

class MapCanvasWidget final : public MapSurface {
    Q_OBJECT
public:
    MapCanvasWidget(MapState& state, Executor& executor, const ScanClock& clock, QWidget* parent = nullptr);
    ~MapCanvasWidget() override;

    MapCanvas& canvas() const { return *canvas_; }
    MapLabels* labelOverlay() const { return labels_; }
    MapTipView* tipView() const { return tip_; }

    // What Copy puts on the clipboard for `nodes`: their paths as text, one
    // a line, and their file URLs; null when none of them has a path.
    std::unique_ptr<QMimeData> copyData(const std::vector<uint32_t>& nodes) const;
    // Copy: the selected items' paths and URLs on the clipboard.
    void copy();

Q_SIGNALS:
    // A frame was drawn (after the canvas's draw, with the context current).
    void frameDrawn();
    // The user asked for the item menu of `nodes` (selected by now) at a
    // point of the screen, or dragged a node out of the map: the window
    // answers both.
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);
    void dragRequested(uint32_t node);
    // Space: the window shows or hides the preview of the selection.
    void quickLookRequested();
    // Return on a selected file, where it zooms into nothing: the window
    // opens the selection.
    void openRequested();

protected:
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followSize();
    void followLabels();
    void followTip();
    void applyAppearance(const Appearance& appearance);

    MapState& state_;
    std::unique_ptr<MapCanvas> canvas_;
    MapLabels* labels_ = nullptr;
    MapTipView* tip_ = nullptr;
    double scale_ = 0;  // the device pixel ratio last given to the canvas
    Appearance appearance_;  // the appearance last given to the canvas
};

}  // namespace varnel
