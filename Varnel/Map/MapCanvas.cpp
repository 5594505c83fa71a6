/*
 * Stands between MapState and the renderer: it follows the folder path, content and highlight, has
 * layouts computed through the executor, and draws them with zooms in between. A state change
 * leads to requestLayout, whose result comes back through arrive and is installed by swapIn,
 * either at once or, when zooming in, after endZoom. request_ numbers the requests and the
 * generation names the content whose node ids a layout uses; a result that is behind on either is
 * dropped. An old layout can stay on screen after its content changed, so code that needs valid
 * nodes goes through layout(), which is null then.
 */
#include "Varnel/Map/MapCanvas.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QLocale>

#include "Varnel/Design/Formats.h"
#include "Varnel/Map/MapAccessibility.h"
#include "Varnel/Model/NotRead.h"
#include "Varnel/Map/MapColors.h"
#include "Varnel/Platform/AppStorage.h"

namespace varnel {
namespace {

const MapTransform identity{};

}  // namespace

// What a layout task hands back.
struct MapCanvas::Result {
    // The value of request_ when the layout was asked for; a later request makes it differ, which
    // marks this result as outdated.
    int64_t serial = 0;
    int64_t generation = 0;
    // The folder being left when zooming out; arrive starts the zoom from its frame in the new
    // layout.
    std::optional<uint32_t> zoomingOutFrom;
    std::shared_ptr<const MapLayout> layout;
    MapBuffers buffers;
    std::vector<MapLabelText> texts;
    std::shared_ptr<const LiveSnapshot> snapshot;  // live content only
};

// The scale has a tolerance because a zoom's last step computes from + (to - from), which can miss
// 1 by rounding. With a target offset of 0 the same sum gives exactly 0, so offsets are compared
// exactly.
bool MapTransform::isIdentity() const {
    return std::fabs(scale[0] - 1) < 0.001f && std::fabs(scale[1] - 1) < 0.001f && offset[0] == 0 && offset[1] == 0;
}

MapCanvas::MapCanvas(MapState& state, std::unique_ptr<MapRendering> renderer, Executor& executor,
                     const ScanClock& clock, QObject* parent)
    : QObject(parent), state_(state), renderer_(std::move(renderer)), executor_(executor), clock_(clock),
      appearance_(currentAppearance()) {
    // Read at each zoom and not once here, so a changed setting takes effect with the next zoom.
    reduceMotion = [] { return AppStorage().boolean(StorageKeys::reduceMotion, false); };
    postAccessible = [](QAccessibleEvent& event) { QAccessible::updateAccessibility(&event); };
    liveTimer_.setInterval(liveIntervalMs);
    connect(&liveTimer_, &QTimer::timeout, this, &MapCanvas::refreshLive);
    // A zoom normally ends in the frame that reaches its end; this timer
    // ends it when no frame comes (a covered or minimised view).
    zoomTimer_.setSingleShot(true);
    // The 50 ms beyond the zoom's length give the last frame time to end the zoom before the timer
    // does.
    zoomTimer_.setInterval(int(zoomSeconds * 1000) + 50);
    connect(&zoomTimer_, &QTimer::timeout, this, &MapCanvas::finishZoom);
    tipTimer_.setSingleShot(true);
    tipTimer_.setTimerType(Qt::PreciseTimer);
    connect(&tipTimer_, &QTimer::timeout, this, &MapCanvas::showDueTip);
    ensureMapAccessibility();
    connect(&state_, &MapState::stateChanged, this, &MapCanvas::stateChanged);
    connect(&state_, &MapState::lightShown, this, &MapCanvas::lightChanged);
}

MapCanvas::~MapCanvas() {
    dropTileElements();
}

// ---- Sizes and transforms.

std::array<float, 2> MapCanvas::pixelSize() const {
    // Layouts are made in device pixels: a view of 800 by 600 logical pixels at scale 2 gives 1600
    // by 1200.
    return {float(size_.width() * scale_), float(size_.height() * scale_)};
}

// The transform that makes `rect` fill the view, where pixel = layout * scale + offset. In a view
// 1600 wide, a rect with x 400 and w 800 gets scale 2 and offset -800, so its edges 400 and 1200
// land on 0 and 1600. The lower bound of 1 keeps a very thin rect from causing a division by zero
// or a huge scale.
MapTransform MapCanvas::filling(const MapRect& rect) const {
    const auto [w, h] = pixelSize();
    MapTransform t;
    t.scale = {w / std::max(rect.w, 1.0f), h / std::max(rect.h, 1.0f)};
    t.offset = {-rect.x * t.scale[0], -rect.y * t.scale[1]};
    return t;
}

// Fits the installed layout to the present view size until one made for that size arrives: a
// layout 1000 wide in a view 1500 wide is drawn at 1.5.
MapTransform MapCanvas::stretched() const {
    const auto [w, h] = pixelSize();
    MapTransform t;
    if (layout_ && layout_->width > 0 && layout_->height > 0) t.scale = {w / layout_->width, h / layout_->height};
    return t;
}

// The inverse of the drawing transform. At screen scale 2, x = 100 is device pixel 200; with
// offset -800 and transform scale 2 it is layout position (200 + 800) / 2 = 500.
std::array<float, 2> MapCanvas::layoutPoint(QPointF at) const {
    const float x = float(at.x() * scale_), y = float(at.y() * scale_);
    return {(x - transform_.offset[0]) / transform_.scale[0], (y - transform_.offset[1]) / transform_.scale[1]};
}

const MapLayout* MapCanvas::layout() const {
    return layout_ && installedGeneration_ == state_.generation() ? layout_.get() : nullptr;
}

// ---- Following the state.

void MapCanvas::stateChanged() {
    updateLiveTimer();
    if (state_.path().empty() || !state_.content()) {
        dropWork();
        layout_.reset();
        layoutFolder_.reset();
        litTiles_.reset();
        renderer_->empty();
        hovered_.reset();
        hideTip();
        refreshLabels();
        Q_EMIT redrawRequested();
        return;
    }
    // The generation is compared before the folder, because node ids of two different contents
    // cannot be compared with each other.
    const uint32_t folder = state_.path().back();
    if (state_.generation() != layoutGeneration_) {
        // New content: node ids changed meaning. The old layout stays on
        // screen until the new one comes, but takes no more input.
        layoutGeneration_ = state_.generation();
        // Has to come before transform_ is set, since stopping a zoom writes the stretched
        // transform.
        dropWork();
        layoutFolder_.reset();
        transform_ = identity;
        refreshLabels();
        requestLayout(folder, false, std::nullopt);
    } else if (layoutFolder_ && *layoutFolder_ != folder && layout() && !underway(folder)) {
        const auto& path = state_.path();
        // If the folder on screen is still on the path, the path went deeper; otherwise it went up
        // or to another branch.
        if (std::find(path.begin(), path.end(), *layoutFolder_) != path.end()) {
            // Zooming in: into the folder's frame, then the new layout.
            if (const std::optional<MapRect> frame = layout_->frameOf(folder)) {
                // Held before animate, which can end the zoom within the call when the view is
                // hidden; endZoom then releases the hand-over, and a later hold would stay in
                // force.
                if (handOver_) handOver_->hold();
                animate(filling(*frame));
                // Asked for after animate: if the zoom has already ended there, arrive finds no
                // animation and installs the layout at once in spite of swapAtEnd.
                requestLayout(folder, true, std::nullopt);
            } else {
                // The folder has no frame in this layout to zoom into, so the new layout simply
                // replaces the old one.
                requestLayout(folder, false, std::nullopt);
            }
        } else {
            requestLayout(folder, false, layoutFolder_);
        }
    } else if (layoutFolder_ == folder && elsewhereUnderway(folder)) {
        // Back at the folder on screen before the layout of the folder left
        // for came: that layout would show a folder the path no longer
        // names. Drop it and stop the zoom towards it.
        dropWork();
        // Brings back the labels that animate cleared.
        refreshLabels();
    }
    hovered_.reset();
    hideTip();
    announceSelection();
    Q_EMIT redrawRequested();
}

// A layout can be in three places: being computed, waiting for the zoom to end, or parked for the
// next turn of the event loop. Without this test a further state change during a zoom would
// request the same folder again and restart the zoom.
bool MapCanvas::underway(uint32_t folder) const {
    return (waitingLayout_ && waitingLayout_->folder == folder) || (arrived_ && arrived_->layout->root == folder) ||
           (installing_ && installing_->layout->root == folder);
}

// Not the opposite of underway: with no work at all, both are false.
bool MapCanvas::elsewhereUnderway(uint32_t folder) const {
    return (waitingLayout_ && waitingLayout_->folder != folder) || (arrived_ && arrived_->layout->root != folder) ||
           (installing_ && installing_->layout->root != folder);
}

void MapCanvas::dropWork() {
    ++request_;  // whatever is in flight is outdated
    laying_ = false;
    waitingLayout_.reset();
    arrived_.reset();
    installing_.reset();
    owed_.reset();
    if (animation_) {
        animation_.reset();
        zoomTimer_.stop();
        // A zoom broken off halfway would leave the picture enlarged, so the whole installed
        // layout is shown again.
        transform_ = stretched();
    }
    if (handOver_) handOver_->cancel();
}

void MapCanvas::requestLayout(uint32_t folder, bool swapAtEnd, std::optional<uint32_t> zoomingOutFrom) {
    if (!state_.content()) return;
    const std::array<float, 2> size = pixelSize();
    const float w = size[0], h = size[1];  // copied into the task (clang cannot capture bindings)
    ++request_;  // the newest wish: results of earlier requests are outdated
    if (!(w > 0 && h > 0)) {
        // No area to lay out in: owed until the view gets a size.
        laying_ = false;
        waitingLayout_.reset();
        owed_ = folder;
        return;
    }
    owed_.reset();
    waitingLayout_ = Waiting{folder, swapAtEnd};
    laying_ = true;
    const int64_t serial = request_;
    const int64_t generation = state_.generation();
    const MapContent content = *state_.content();
    const float scale = float(scale_);
    std::shared_ptr<const MapLight> light = state_.light();
    const int64_t lightSerial = state_.lightSerial();
    // The task works on the copies made above. Its continuation tests `alive` before it touches
    // the canvas, which may have been destroyed in the meantime.
    std::weak_ptr<int> alive = alive_;
    executor_.start([=, this]() -> Executor::Continuation {
        auto result = std::make_shared<Result>();
        result->serial = serial;
        result->generation = generation;
        result->zoomingOutFrom = zoomingOutFrom;
        // 16 logical pixels expressed in the layout's device pixels: 32 at scale 2.
        const float nesting = 16 * scale;
        const double area = double(w) * double(h);
        if (content.isLive()) {
            // Both limits are shares of the map's area. For 1600 by 1200 at scale 2 the area is
            // 1,920,000 pixels, so they are 4 / 1,920,000 and 32 * 32 / 1,920,000, about 0.0005.
            // Layout and label texts are both made from this one snapshot, so they agree even if
            // the scan goes on meanwhile.
            result->snapshot = std::make_shared<const LiveSnapshot>(
                content.liveTree()->snapshot(folder, 4 / area, double(nesting) * nesting / area));
            result->layout = std::make_shared<const MapLayout>(
                MapLayout::make(*result->snapshot, folder, w, h, minimumSide, nesting));
        } else {
            result->layout = std::make_shared<const MapLayout>(
                MapLayout::make(*content.indexTree(), folder, w, h, minimumSide, nesting));
        }
        result->buffers = MapBuffers(*result->layout, light.get(), lightSerial);
        result->texts = makeLabelTexts(*result->layout, content, result->snapshot.get(), scale);
        return [this, alive, result] {
            if (alive.lock()) arrive(result);
        };
    });
}

void MapCanvas::arrive(const std::shared_ptr<Result>& result) {
    // Outdated: a newer request exists, or the content it shows is gone.
    if (result->serial != request_ || result->generation != state_.generation()) return;
    laying_ = false;
    if (result->snapshot) state_.setSnapshot(result->snapshot);
    if (animation_ && waitingLayout_ && waitingLayout_->swapAtEnd) {
        arrived_ = result;  // installed when the zoom ends
        return;
    }
    swapIn(*result);
    // The new layout is already installed here. It is first drawn so that the folder just left
    // still fills the view, then eases back to its normal place. If that folder has no frame in
    // it, the layout appears without a zoom.
    if (result->zoomingOutFrom) {
        if (const std::optional<MapRect> frame = layout_->frameOf(*result->zoomingOutFrom)) {
            transform_ = filling(*frame);
            animate(identity);
        }
    }
    const auto [w, h] = pixelSize();
    // setViewSize requests nothing while a layout is being computed, so a size change in that time
    // is caught up here.
    if ((w != layout_->width || h != layout_->height) && layoutFolder_) {
        requestLayout(*layoutFolder_, false, std::nullopt);
    }
    // The path moved on while the first layout of this content was on its
    // way (a folder reopened by name at once): follow it from here.
    if (!state_.path().empty() && layoutFolder_ != state_.path().back() && !laying_) stateChanged();
}

void MapCanvas::swapIn(const Result& result) {
    if (measurements_ && !result.layout->tileRects.empty()) measurements_->mapShown(clock_.mediaSeconds());
    labelTexts_ = result.texts;
    layout_ = result.layout;
    installedGeneration_ = result.generation;
    // Tells lighting results and tile elements made for the previous layout apart from those of
    // this one.
    ++layoutSerial_;
    layoutFolder_ = layout_->root;
    arrived_.reset();
    waitingLayout_.reset();
    litTiles_ = result.buffers.lit;
    renderer_->adopt(result.buffers);
    // The flags were made for the highlight of the time of the request. They fit if a present
    // highlight has the same serial, or if there is neither a highlight nor flags. Otherwise
    // lightChanged works them out again, which needs the new layout to be installed first.
    const bool belongs = state_.light() ? (litTiles_ && litTiles_->serial == state_.lightSerial()) : !litTiles_;
    if (!belongs) lightChanged();
    // computeRing keeps its result as long as the selection stays the same, so a new layout has to
    // clear it or the ring would be drawn at the old place.
    ringRect_.reset();
    ringNode_.reset();
    if (!animation_) transform_ = stretched();
    // pointer_ is handed to tileAt without conversion, which is right only while layout and view
    // pixels coincide.
    if (!animation_ && transform_.isIdentity() && pointer_) {
        hovered_ = layout_->tileAt((*pointer_)[0], (*pointer_)[1]);
    } else {
        hovered_.reset();
    }
    // A card stays only over a tile of the same node, refreshed in place.
    if (hovered_ && tipNode_ && tipPoint_ && layout_->tileNodes[size_t(*hovered_)] == *tipNode_) {
        showTip(*hovered_, *tipPoint_);
    } else {
        hideTip();
    }
    refreshLabels();
    Q_EMIT redrawRequested();
}

void MapCanvas::updateLiveTimer() {
    const bool live = state_.content() && state_.content()->isLive();
    // Starting a running QTimer begins its interval anew, so frequent state changes would keep
    // putting off the next refresh.
    if (live && !liveTimer_.isActive()) liveTimer_.start();
    if (!live) liveTimer_.stop();
}

void MapCanvas::refreshLive() {
    // A new request outdates the one in flight; if layouts took longer than the interval, asking
    // again at each tick would let none of them arrive.
    if (!state_.content() || !state_.content()->isLive() || animation_ || laying_) return;
    std::optional<uint32_t> folder = layoutFolder_;
    // Before the first layout is installed there is no folder on screen, so the end of the path is
    // used.
    if (!folder && !state_.path().empty()) folder = state_.path().back();
    if (folder) requestLayout(*folder, false, std::nullopt);
}

// ---- Lighting.

void MapCanvas::lightChanged() {
    const MapLayout* current = layout();
    if (current && state_.light()) {
        // The shared pointers keep this layout and light alive for the task even if the canvas
        // replaces its own meanwhile.
        std::shared_ptr<const MapLayout> shown = layout_;
        std::shared_ptr<const MapLight> light = state_.light();
        const int64_t lightSerial = state_.lightSerial();
        const int64_t layoutSerial = layoutSerial_;
        std::weak_ptr<int> alive = alive_;
        executor_.start([=, this]() -> Executor::Continuation {
            auto flags = std::make_shared<std::vector<uint8_t>>(light->flags(*shown));
            return [this, alive, flags, lightSerial, layoutSerial] {
                // The flags go by tile position, so flags of another layout would light the wrong
                // tiles; those of an older highlight are dropped as well.
                if (!alive.lock() || lightSerial != state_.lightSerial() || layoutSerial != layoutSerial_) return;
                litTiles_ = MapLitTiles{std::move(*flags), lightSerial};
                renderer_->setLit(litTiles_);
                refreshLabels();
                Q_EMIT redrawRequested();
            };
        });
        return;
    }
    // Also reached when there is a highlight but no current layout; swapIn sees to the flags once
    // a layout is installed.
    litTiles_.reset();
    renderer_->setLit(std::nullopt);
    refreshLabels();
    Q_EMIT redrawRequested();
}

// ---- Colours and labels.

const MapColors& MapCanvas::colors() {
    // Resolved at first use and kept until setAppearance clears them.
    if (!colors_) colors_ = resolveColors(appearance_);
    return *colors_;
}

void MapCanvas::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    colors_.reset();
    refreshLabels();
    Q_EMIT redrawRequested();
}

// Runs inside the layout task, so it reads its arguments and not the canvas's changing members.
std::vector<MapLabelText> MapCanvas::makeLabelTexts(const MapLayout& layout, const MapContent& content,
                                                    const LiveSnapshot* snapshot, float scale) {
    std::vector<MapLabelText> texts;
    const ScanIndex* index = content.isIndex() ? content.indexTree()->index().get() : nullptr;
    for (size_t i = 0; i < layout.tileRects.size(); ++i) {
        const MapRect& r = layout.tileRects[i];
        if (!MapLabelPlacement::fits(r, scale)) continue;
        const uint32_t node = layout.tileNodes[i];
        const uint8_t slot = layout.tileSlots[i];
        QString size = Formats::bytes(layout.tileBytes[i]);
        if (slot == uint8_t(MapSlot::notScannedYet)) size = QStringLiteral("about ") + size;
        QString name;
        // A folder the scan could not list is drawn as its own blocks, the
        // gathering of its small items: the tile is that folder (MapTip).
        const bool notRead = slot == uint8_t(MapSlot::smallItems) && index && NotRead::code(*index, node) &&
                             index->firstChild()[node] == ScanIndex::none;
        // The slot is tested before the node: a tile of gathered items carries its folder's node
        // id and would otherwise be labelled as the folder itself.
        if (notRead) name = QString::fromStdString(index->name(node));
        else if (slot == uint8_t(MapSlot::smallItems)) name = QStringLiteral("Smaller items");
        else if (node == MapNode::notScannedYet) name = QStringLiteral("Not scanned yet");
        else if (node == MapNode::unaccounted) name = QStringLiteral("Unaccounted");
        else if (node == MapNode::macOS) name = QStringLiteral("System and other volumes");
        else if (content.isLive()) name = snapshot ? Formats::display(snapshot->name(node)) : QString();
        else if (index && node < index->count()) name = Formats::display(std::string(index->nameBytes(node)));
        // The tile index is stored because tiles too small for a label are skipped, so positions
        // in the two lists differ.
        texts.push_back({int64_t(i), name, size});
    }
    return texts;
}

void MapCanvas::refreshLabels() {
    const MapLayout* current = layout();
    // Labels are placed without the transform, so they show only when no zoom runs and the layout
    // is drawn one to one.
    const bool show = !animation_ && transform_.isIdentity() && current;
    labels_.clear();
    if (show) {
        const MapColors& resolved = colors();
        const size_t count = current->tileRects.size();
        // While a highlight is on, labels of unlit tiles get true in their last field. A flag
        // count that does not match the tiles is treated as no highlight, which also keeps the
        // index below in range.
        const bool lit = litTiles_ && litTiles_->flags.size() == count;
        for (const MapLabelText& text : labelTexts_) {
            if (text.tile < 0 || size_t(text.tile) >= count) continue;
            const MapRect& r = current->tileRects[size_t(text.tile)];
            const uint8_t slot = current->tileSlots[size_t(text.tile)];
            labels_.push_back({QRectF(r.x / scale_, r.y / scale_, r.w / scale_, r.h / scale_), text.name, text.size,
                               slot < 9 && resolved.lightText[slot],
                               lit && litTiles_->flags[size_t(text.tile)] == 0});
        }
    }
    labelsVisible_ = show;
    Q_EMIT labelsChanged();
    // The tiles behind the accessibility elements changed (or stopped
    // taking input): they are made again when next asked for, and clients
    // are told that the canvas's children were replaced.
    if (show || (!current && tileElements_)) {
        dropTileElements();
        postAccessibility(QAccessible::ObjectReorder);
    }
}

// ---- Zoom.

void MapCanvas::animate(const MapTransform& to) {
    const bool instant = reduceMotion && reduceMotion();
    // Starts from the present transform, so a zoom begun during another goes on from where the
    // picture stands. The start time stays empty until the first frame, so a delay before that
    // frame does not shorten the zoom.
    animation_ = Animation{transform_, to, std::nullopt};
    // Dated back by a whole zoom, so the first step already reaches the end.
    if (instant) animation_->started = clock_.mediaSeconds() - zoomSeconds;
    // Keeps the pause since an earlier zoom from being counted as a missed frame.
    stats_.lastAnimated = 0;
    hideTip();
    labelsVisible_ = false;
    labels_.clear();
    Q_EMIT labelsChanged();
    if (!visible_) {
        // No frame will come to end it.
        finishZoom();
        return;
    }
    zoomTimer_.start();
    Q_EMIT redrawRequested();
}

// Moves the zoom to time `now` and returns true just for the frame that ends it.
bool MapCanvas::step(double now) {
    if (!animation_) return false;
    if (!animation_->started) animation_->started = now;
    const double t = std::min((now - *animation_->started) / zoomSeconds, 1.0);
    // Fast at first and slowing towards the end: halfway in time, e = 1 - 0.5^3 = 0.875, so a
    // scale going from 1 to 2 is then at 1.875.
    const float e = float(1 - std::pow(1 - t, 3));
    for (int i = 0; i < 2; ++i) {
        transform_.scale[i] = animation_->from.scale[i] + (animation_->to.scale[i] - animation_->from.scale[i]) * e;
        transform_.offset[i] =
            animation_->from.offset[i] + (animation_->to.offset[i] - animation_->from.offset[i]) * e;
    }
    if (t < 1) return false;
    endZoom();
    return true;
}

void MapCanvas::finishZoom() {
    if (!animation_) return;
    transform_ = animation_->to;
    endZoom();
}

void MapCanvas::endZoom() {
    animation_.reset();
    zoomTimer_.stop();
    // No layout is waiting: it is still being computed, or none was asked for. When one does
    // arrive, arrive installs it directly, as no animation runs any more.
    if (!arrived_) {
        refreshLabels();
        if (handOver_) handOver_->release();
        // A size change during the zoom requested nothing: catch up now.
        const auto [w, h] = pixelSize();
        if (const MapLayout* current = layout(); current && !laying_ && layoutFolder_ &&
                                                 (w != current->width || h != current->height)) {
            requestLayout(*layoutFolder_, false, std::nullopt);
        }
        return;
    }
    // Installed after the frame being drawn, on the next turn of the loop;
    // content replaced meanwhile leaves it outdated.
    installing_ = std::move(arrived_);
    std::weak_ptr<int> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [this, alive, parked = installing_] {
            // If dropWork cleared installing_, it cancelled the hand-over as well, so nothing is
            // left to release here.
            if (!alive.lock() || installing_ != parked) return;  // dropped meanwhile
            installing_.reset();
            if (parked->generation == state_.generation() && parked->serial == request_) {
                // The old layout is drawn enlarged to the folder's frame, while the new one shows
                // that folder at full size. Resetting the transform together with the swap keeps
                // the enlargement from being applied twice.
                transform_ = identity;
                swapIn(*parked);
            }
            // Released even when the layout turned out to be outdated, or the hand-over would stay
            // held.
            if (handOver_) handOver_->release();
        },
        Qt::QueuedConnection);
}

void MapCanvas::setViewSize(QSizeF size, double scale) {
    const bool changed = size != size_ || scale != scale_;
    size_ = size;
    // refreshLabels divides by scale_, so a value that is not positive is replaced.
    scale_ = scale > 0 ? scale : 2;
    if (changed) hideTip();
    if (!changed || animation_ || laying_) return;  // the arrival or the zoom's end catches up
    if (layout_) {
        // The old layout is stretched to the new size until the requested one arrives; its labels
        // would not fit and are taken away.
        transform_ = stretched();
        labelsVisible_ = false;
        labels_.clear();
        Q_EMIT labelsChanged();
    }
    // A folder owed from a time without any area comes first, then the one on screen, then the end
    // of the path.
    std::optional<uint32_t> folder = owed_ ? owed_ : layoutFolder_;
    if (!folder && !state_.path().empty()) folder = state_.path().back();
    if (folder) requestLayout(*folder, false, std::nullopt);
    Q_EMIT redrawRequested();
}

void MapCanvas::setVisible(bool visible) {
    const bool appears = visible && !visible_;
    visible_ = visible;
    if (!visible_) finishZoom();
    if (appears) stateChanged();  // catch up with what changed while it was away
}

// ---- Drawing.

void MapCanvas::computeRing() {
    const std::optional<uint32_t> selection = state_.selection();
    // A ring that was found is reused while the selection stays; one that was not found is looked
    // for again at the next frame.
    if (ringNode_ && *ringNode_ == selection && ringRect_) return;
    ringNode_ = selection;
    ringRect_.reset();
    const MapLayout* current = layout();
    if (!selection || !current) return;
    uint32_t at = *selection;
    // One step per node at most, so a damaged parent chain cannot loop.
    const int64_t limit = state_.index() ? state_.index()->count()
                                         : (state_.snapshot() ? state_.snapshot()->entryCount() : 0) + 1;
    // An item too small for a frame of its own passes the ring to its nearest enclosing folder
    // that has one: for a file in b in a, the file is tried first, then b, then a. Reaching the
    // layout's root gives no ring, since it would surround the whole map.
    for (int64_t steps = 0; at != current->root && steps <= limit; ++steps) {
        if (const std::optional<MapRect> frame = current->frameOf(at)) {
            ringRect_ = frame;
            return;
        }
        if (MapNode::isSpecial(at)) return;
        const std::optional<uint32_t> up = state_.parent(at);
        if (!up) return;
        at = *up;
    }
}

bool MapCanvas::awaitingFirstLayout() const { return laying_ && installedGeneration_ != state_.generation(); }

// Gives the first layout of new content a short time to arrive, so that the frame can show it
// instead of the old picture. Later layouts are not waited for.
void MapCanvas::prepareFrame() {
    const auto deadline = std::chrono::steady_clock::now() + firstLayoutWait;
    executor_.takeArrived(std::chrono::milliseconds(0));
    while (awaitingFirstLayout()) {
        // Computed anew in each round, so that other results arriving in between share one
        // deadline and do not extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0) || !executor_.takeArrived(left)) break;
    }
}

void MapCanvas::drawFrame() {
    const double t0 = clock_.mediaSeconds();
    // Noted before step, which may end the zoom; the closing frame still counts as an animated
    // one.
    const bool zoomed = animation_.has_value();
    const bool ended = step(t0);
    const MapColors& resolved = colors();
    computeRing();
    const double t1 = clock_.mediaSeconds();
    const double t2 = clock_.mediaSeconds();
    MapUniforms uniforms;
    const auto [w, h] = pixelSize();
    uniforms.viewport = {w, h};
    uniforms.scale = transform_.scale;
    uniforms.offset = transform_.offset;
    uniforms.pointScale = float(scale_);
    // The old layout may still be on screen after its content changed; it then shows no hover.
    uniforms.hovered = hovered_ && layout() ? int32_t(*hovered_) : -1;
    uniforms.ringGap = 1;
    uniforms.ringWidth = 2;
    uniforms.lighting = 0;
    uniforms.colors = resolved.slots;
    uniforms.unaccountedStripe = resolved.unaccountedStripe;
    uniforms.pendingStripe = resolved.pendingStripe;
    uniforms.ring = resolved.ring;
    // The ring is left out during a zoom.
    renderer_->draw(uniforms, resolved.background, animation_ ? std::nullopt : ringRect_);
    const double t3 = clock_.mediaSeconds();
    // The lower bound also covers an unknown rate of 0, which would otherwise be a divisor below.
    const double rate = std::max(60.0, refreshRate_);
    ++stats_.draws;
    stats_.longestWork = std::max(stats_.longestWork, (t1 - t0) + (t3 - t2));
    if (!zoomed) {
        stats_.lastAnimated = 0;
    } else {
        ++stats_.animatedFrames;
        // A gap of more than one and a half frame times counts as a miss: over 25 ms at 60 Hz,
        // over 12.5 ms at 120 Hz.
        if (stats_.lastAnimated > 0 && t0 - stats_.lastAnimated > 1.5 / rate) ++stats_.missed;
        stats_.lastAnimated = t0;
        if (ended && measurements_) measurements_->setFrameReport(stats_.text().toStdString());
    }
    if (animation_) Q_EMIT redrawRequested();  // the display loop runs only during a zoom
}

}  // namespace varnel
