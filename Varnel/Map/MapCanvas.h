#pragma once
// The logic of one window's treemap: it follows the window's MapState,
// computes layouts of the folder shown off the GUI thread, installs the
// newest one, keeps a running scan's map fresh every 0.75 s, lights the
// tiles of the highlight, animates zooms between folders, and turns pointer
// and key input into selections and zooms. The widget that hosts it only
// forwards sizes, visibility, input and paint calls, and draws what the
// canvas hands to its renderer; so all of this runs without a display.
//
// Coordinates: layout space is the renderer's pixels (the view's size in
// logical pixels times the device pixel ratio), origin top left; view
// space is the widget's logical pixels, origin top left. A transform maps
// layout space onto the drawable: pixel = point × scale + offset.
//
// Staleness. Every layout request takes a serial (`request`), and every
// layout carries the MapState generation whose content it shows. A result
// is installed only while its serial is the newest and its generation is
// the state's; an installed layout whose generation is no longer the
// state's is stale: it may stay on screen until the new one arrives, but it
// takes no input (clicks, hover, keys, drag, menu), shows no ring and no
// labels. Lit flags carry the light serial and the count of installed
// layouts they were made for.
//
// Threading: GUI thread only. Layout and lit-flag work runs through the
// injected Executor on values captured at the start (the content's
// shared trees, the light, sizes) and touches nothing of the canvas; the
// continuations run on the GUI thread and check the serials there.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapBuffers.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Map/MapFrameStats.h"
#include "Varnel/Map/MapLabel.h"
#include "Varnel/Map/MapRendering.h"
#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Map/MapTip.h"
#include "Varnel/Model/ScanClock.h"
#include "VarnelCore/Map/MapLayout.h"

class QAccessibleEvent;
class QMimeData;

namespace varnel {

class MapTileElement;

struct MapTransform {
    std::array<float, 2> scale{1, 1};
    std::array<float, 2> offset{0, 0};

    // Both scales within 0.001 of 1 and both offsets exactly 0.
    bool isIdentity() const;
    bool operator==(const MapTransform&) const = default;
};

// The name and size texts of one tile big enough for a label, made with its layout.
struct MapLabelText {
    int64_t tile = 0;  // index into the layout's tiles
    QString name;
    QString size;
};

// A drag out of the map: the node it carries (the window starts it).
struct MapDragOut {
    uint32_t node = 0;
    bool folder = false;  // the image: a folder icon, else a generic file's
    QRectF frame;         // 32 × 32 around the pointer, view space
};

class MapCanvas final : public QObject {
    Q_OBJECT
public:
    static constexpr double zoomSeconds = 0.35;
    static constexpr int liveIntervalMs = 750;
    static constexpr double dragDistance = 4;  // logical pixels the pointer may move before a drag starts
    static constexpr float minimumSide = 2;    // pixels of the smallest tile

    // Follows `state` by its signals. `executor` and `clock` must outlive
    // the canvas.
    MapCanvas(MapState& state, std::unique_ptr<MapRendering> renderer, Executor& executor, const ScanClock& clock,
              QObject* parent = nullptr);
    ~MapCanvas() override;

    // Whether zooms end in their first frame: VarnelReduceMotion unless a
    // test replaces it.
    std::function<bool()> reduceMotion;
    // Where the canvas's accessibility events go: QAccessible::
    // updateAccessibility, unless a test looks at them first (Qt hands
    // events to an update handler only while a platform bridge is active).
    std::function<void(QAccessibleEvent&)> postAccessible;

    // ---- Shared with the window's other views; either may be absent. The
    // canvas holds the outline through `handOver` while it zooms in, and
    // writes its first-map and frame lines into `measurements`.
    void setHandOver(MapHandOver* handOver) { handOver_ = handOver; }
    void setMeasurements(MapMeasurements* measurements) { measurements_ = measurements; }

    // ---- From the state.
    void stateChanged();
    void lightChanged();

    // ---- From the hosting view.
    // Size in logical pixels and device pixels per logical pixel.
    void setViewSize(QSizeF size, double scale);
    // A canvas that is not visible draws no frames: its zooms end at once.
    // Becoming visible catches up with the state.
    void setVisible(bool visible);
    bool visible() const { return visible_; }
    void setAppearance(Appearance appearance);
    // Frames per second of the screen; at least 60 is assumed.
    void setRefreshRate(double rate) { refreshRate_ = rate; }
    // Whether the hosting view has the keyboard focus: the selected tile's
    // element is then the focused one, and assistive technology is told
    // when it takes the focus.
    void setFocused(bool focused);
    bool focused() const { return focused_; }
    // Whether `node` is the map's (primary) selection.
    bool isSelected(uint32_t node) const { return state_.selection() == node; }

    // ---- Input, in view space.
    void mouseMoved(QPointF at);
    void mouseExited();
    void mousePressed(QPointF at, int clickCount);
    // A drag that moved more than dragDistance from its press over an item
    // with a file URL; nothing otherwise. One press starts at most one drag.
    std::optional<MapDragOut> mouseDragged(QPointF at);
    // The nodes of a context menu at `at` (the node under it becomes the
    // only selection unless already selected); empty for no menu.
    std::vector<uint32_t> contextMenuNodes(QPointF at);
    // Qt key and modifiers; false when the canvas leaves the key to its parent.
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers);

    // ---- Drawing: one frame, with the renderer's context current.
    // First takes the results that have arrived. While the first layout of
    // new content (an opened scan) is on its way, waits up to
    // firstLayoutWait for it: the window's next frame then shows the scan,
    // rather than one or two frames composed without it.
    void prepareFrame();
    void drawFrame();
    static constexpr std::chrono::milliseconds firstLayoutWait{50};
    // A layout for content whose first layout is not installed yet is on its way.
    bool awaitingFirstLayout() const;

    // ---- Read by views and tests.
    // The layout that takes input: installed and of the state's generation.
    const MapLayout* layout() const;
    // The layout on screen, stale or not.
    const std::shared_ptr<const MapLayout>& shownLayout() const { return layout_; }
    std::optional<uint32_t> layoutFolder() const { return layoutFolder_; }
    int64_t request() const { return request_; }
    bool laying() const { return laying_; }
    bool zooming() const { return animation_.has_value(); }
    bool hasParkedLayout() const { return arrived_ != nullptr || installing_ != nullptr; }
    bool liveTimerActive() const { return liveTimer_.isActive(); }
    std::optional<uint32_t> owedLayout() const { return owed_; }
    const MapTransform& transform() const { return transform_; }
    std::optional<int64_t> hovered() const { return hovered_; }
    std::optional<MapRect> ringRect() const { return ringRect_; }
    const std::optional<MapLitTiles>& litTiles() const { return litTiles_; }
    int64_t layoutSerial() const { return layoutSerial_; }
    const MapFrameStats& stats() const { return stats_; }
    const std::vector<MapLabelText>& labelTexts() const { return labelTexts_; }
    const std::vector<MapLabel>& labels() const { return labels_; }
    bool labelsVisible() const { return labelsVisible_; }
    const MapColors& colors();
    MapRendering& renderer() const { return *renderer_; }
    std::array<float, 2> pixelSize() const;
    double backingScale() const { return scale_; }
    // Layout space of a view point under the current transform.
    std::array<float, 2> layoutPoint(QPointF at) const;

    // ---- The hover card. A card is scheduled when the pointer moves onto a
    // tile and shown tipDelay seconds later by the clock; what hides it is
    // anything that changes what lies under the pointer or covers the map.
    // The card shown, if any.
    const std::optional<MapTipInfo>& tip() const { return tip_; }
    std::optional<uint32_t> tipNode() const { return tipNode_; }
    // Where the pointer was when the last card was placed; kept when it hides.
    std::optional<QPointF> tipPoint() const { return tipPoint_; }
    bool tipPending() const { return tipWork_.has_value(); }
    // The frame of the card shown, given the card's size with its margins.
    QRectF tipFrame(QSizeF card) const;
    // What the card's timer does: shows the pending card once its time has
    // come by the clock, else waits on for the rest.
    void showDueTip();

    // ---- Accessibility: the canvas is a group named for the folder shown,
    // whose value names the selection, with one pressable element for each
    // of the 40 largest tiles.
    static constexpr size_t tileElementCount = 40;
    // What assistive technology knows the canvas by: the widget that hosts
    // it (its parent), or the canvas itself without one. Its events go there.
    QObject* accessibleObject() const;
    QString accessibleName() const;
    QString accessibleValue() const;
    // What the chosen `node` is, as its element names it: its tile's words
    // (lit or dimmed under a light), else its name and size.
    QString selectedWords(uint32_t node) const;
    // Built on the first request after each label refresh; empty without a
    // layout that takes input. The canvas owns them (through Qt's cache of
    // accessible interfaces) until the next refresh or its end.
    const std::vector<MapTileElement*>& tileElements();
    // A tile element's press: selects `node` while the layout the element
    // was made from is still the one that takes input; false otherwise.
    bool pressTile(uint32_t node, int64_t layoutSerial);
    // The element of the selected tile (one is made for it when it is not
    // among the largest), while the canvas has the focus; none otherwise.
    MapTileElement* focusedElement();

    // The zoom ends now, whatever the clock says: what the zoom timer does.
    void finishZoom();
    // What the live timer does every 0.75 s.
    void refreshLive();

    // WCAG 2 contrast ratio of two sRGB colours (alpha ignored).
    // The texts of the tiles big enough for a label (MapLabelPlacement::fits).
    static std::vector<MapLabelText> makeLabelTexts(const MapLayout& layout, const MapContent& content,
                                                    const LiveSnapshot* snapshot, float scale);

Q_SIGNALS:
    // The view should draw a frame (again while a zoom runs).
    void redrawRequested();
    // The label list or its visibility changed.
    void labelsChanged();
    // The arrow keys moved through the tiles: the accessible value changed.
    void selectionValueChanged();
    // A press: the view takes the keyboard focus.
    void focusRequested();
    // The hover card was shown, refreshed or hidden.
    void tipChanged();

private:
    struct Animation {
        MapTransform from, to;
        std::optional<double> started;  // media seconds of the first frame
    };
    struct Waiting {
        uint32_t folder;
        bool swapAtEnd;
    };
    struct Result;

    void requestLayout(uint32_t folder, bool swapAtEnd, std::optional<uint32_t> zoomingOutFrom);
    void arrive(const std::shared_ptr<Result>& result);
    void swapIn(const Result& result);
    // Whether a layout of `folder` is already on its way (computed, parked or being installed).
    bool underway(uint32_t folder) const;
    // Whether a layout of another folder is on its way.
    bool elsewhereUnderway(uint32_t folder) const;
    // Drops the work in flight, the parked result, the zoom and the outline hold.
    void dropWork();
    void updateLiveTimer();
    void refreshLabels();
    void animate(const MapTransform& to);
    // Advances the zoom to `now`; true when it ended.
    bool step(double now);
    void endZoom();
    void moveSelection(std::array<float, 2> direction);
    MapTransform filling(const MapRect& rect) const;
    MapTransform stretched() const;
    void computeRing();
    std::optional<uint32_t> nodeAt(const std::array<float, 2>& point) const;
    void scheduleTip(int64_t tile, QPointF at);
    void showTip(int64_t tile, QPointF at);
    void hideTip();
    void dropTileElements();
    void postAccessibility(int event);
    // The element of `node` among those made; with `make`, the elements are
    // made again when none is, so that it has one when it has a tile.
    MapTileElement* elementOf(uint32_t node, bool make);
    // Tells assistive technology that the selection moved, as item views
    // do: the old tile is no longer selected nor focused, the new one is
    // selected, the group's selection changed, and (with the focus) the new
    // tile takes it.
    void announceSelection();

    MapState& state_;
    QPointer<MapHandOver> handOver_;
    QPointer<MapMeasurements> measurements_;
    std::unique_ptr<MapRendering> renderer_;
    Executor& executor_;
    const ScanClock& clock_;
    // Reaches the continuations of background work; they do nothing once it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::shared_ptr<const MapLayout> layout_;
    int64_t installedGeneration_ = -1;  // the generation of layout_
    std::optional<uint32_t> layoutFolder_;
    int64_t layoutGeneration_ = -1;  // the generation whose content the canvas follows
    int64_t request_ = 0;
    bool laying_ = false;
    std::optional<MapColors> colors_;
    Appearance appearance_;
    std::optional<int64_t> hovered_;
    MapTransform transform_;
    std::optional<Animation> animation_;
    std::optional<Waiting> waitingLayout_;
    std::shared_ptr<Result> arrived_;
    std::shared_ptr<Result> installing_;  // the parked result on its way to the screen after the zoom
    std::optional<uint32_t> owed_;  // a layout asked for while the view had no area
    std::optional<std::array<float, 2>> pointer_;
    QTimer liveTimer_;
    QTimer zoomTimer_;
    std::optional<MapRect> ringRect_;
    std::optional<std::optional<uint32_t>> ringNode_;  // the selection ringRect_ was computed for
    MapFrameStats stats_;
    struct DragStart {
        QPointF point;
        uint32_t node;
    };
    std::optional<DragStart> dragStart_;
    std::vector<MapLabelText> labelTexts_;
    std::vector<MapLabel> labels_;
    bool labelsVisible_ = false;
    std::optional<MapLitTiles> litTiles_;
    int64_t layoutSerial_ = 0;

    struct PendingTip {
        int64_t tile;
        QPointF point;  // view space
        double due;     // media seconds
    };
    std::optional<PendingTip> tipWork_;
    std::optional<uint32_t> tipNode_;
    std::optional<QPointF> tipPoint_;
    std::optional<MapTipInfo> tip_;
    QTimer tipTimer_;
    std::optional<std::vector<MapTileElement*>> tileElements_;
    std::optional<uint32_t> announced_;  // the selection assistive technology was last told of
    bool focused_ = false;

    QSizeF size_;        // logical pixels
    double scale_ = 2;   // device pixels per logical pixel, 2 until the view says
    bool visible_ = false;
    double refreshRate_ = 60;
};

}  // namespace varnel
