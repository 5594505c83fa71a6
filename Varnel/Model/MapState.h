#pragma once
// The model of one scan window's map and outline: what is shown (a finished
// scan's tree or a running scan's live tree), the zoom path down to the
// folder shown, the selection (an object of its own, MapSelection), the
// highlight with its caption and a transient notice. What the views tell
// each other is not kept here: the canvas and the outline share a
// MapHandOver, and the measurement lines are a MapMeasurements of the scan
// model.
//
// Views follow it by its signals. Every operation that changes the content,
// the zoom path or the selection ends in `stateChanged`, after the notice
// is cleared and the selection's own signals went out. Followers are told
// in the order they connected: the window makes the map before the outline,
// so a zoom that the map animates holds the outline (through their
// MapHandOver) before the outline hears of it.
// `aboutToShowIndex` goes out just before an index replaces existing
// content, while the old content can still be read (the outline records
// its place by names). `lightShown` asks the map to redraw its lit tiles;
// `lightEscaped` tells that Escape removed the highlight.
//
// What the views ask of the window is not relayed here: deletes are asked
// of the window's DeleteModel and folder rescans of its ScanModel directly.
//
// Observed properties announce a write through their signal only when the
// value changed, except `content` and `light`, which announce every write.
//
// Threading: GUI thread only, properties and operations alike. Background
// work of the views (layouts, lit flags) never touches this object; it
// captures copies (the content's shared trees, the light) and its results
// are recognised as stale by `generation` and `lightSerial`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QList>
#include <QMimeData>
#include <QUrl>

#include "Varnel/Model/MapSelection.h"
#include "VarnelCore/Live/LiveSnapshot.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Map/MapLight.h"

namespace varnel {

// What map and outline show: a finished or saved scan's tree, or the live
// tree of a running scan. Both are shared with the views' background tasks.
class MapContent {
public:
    static MapContent index(std::shared_ptr<const IndexMapTree> tree) { return MapContent(std::move(tree)); }
    static MapContent live(std::shared_ptr<LiveTree> tree) { return MapContent(std::move(tree)); }

    bool isIndex() const { return value_.index() == 0; }
    bool isLive() const { return value_.index() == 1; }
    // Null for the other case.
    const std::shared_ptr<const IndexMapTree>& indexTree() const;
    const std::shared_ptr<LiveTree>& liveTree() const;

private:
    explicit MapContent(std::shared_ptr<const IndexMapTree> tree) : value_(std::in_place_index<0>, std::move(tree)) {}
    explicit MapContent(std::shared_ptr<LiveTree> tree) : value_(std::in_place_index<1>, std::move(tree)) {}
    std::variant<std::shared_ptr<const IndexMapTree>, std::shared_ptr<LiveTree>> value_;
};

class MapState final : public QObject {
    Q_OBJECT
public:
    explicit MapState(QObject* parent = nullptr);
    ~MapState() override;

    // ---- Observed properties.
    const std::optional<MapContent>& content() const { return content_; }
    // Node 0 first, the folder shown last; empty only without content.
    const std::vector<uint32_t>& path() const { return path_; }
    // The selection, which views follow by its own signals.
    MapSelection& selectionModel() { return *selection_; }
    const MapSelection& selectionModel() const { return *selection_; }
    // The primary selected node: always the last of `selected`.
    const std::optional<uint32_t>& selection() const { return selection_->primary(); }
    const std::vector<uint32_t>& selected() const { return selection_->selected(); }
    const std::string& rootTitle() const { return rootTitle_; }
    // Raised each time the content is replaced or cleared: node ids changed meaning.
    int64_t generation() const { return generation_; }
    const std::shared_ptr<const MapLight>& light() const { return light_; }
    const std::optional<std::string>& lightCaption() const { return lightCaption_; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    // Shown by the map pane in place of its caption until the next changed().
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);

    // ---- Not observed.
    int64_t lightSerial() const { return lightSerial_; }
    // The snapshot of the latest live layout: the only source of names,
    // parents and display paths while the content is live, so part of the
    // content (the lookups below answer from it). Written by the canvas;
    // dropped by every content operation.
    const std::shared_ptr<const LiveSnapshot>& snapshot() const { return snapshot_; }
    void setSnapshot(std::shared_ptr<const LiveSnapshot> snapshot) { snapshot_ = std::move(snapshot); }

    // ---- Lookups; none has a side effect. A node id that is neither
    // special nor valid for the content shown answers empty, false or none.
    // Names and paths are raw bytes, as the disk has them: views show them
    // through Formats::display, and places are found again by these bytes.
    std::string name(uint32_t node) const;
    std::string displayPath(uint32_t node) const;
    // A folder that can be zoomed into.
    bool isFolder(uint32_t node) const;
    // The names from the root's child down to the node, root excluded.
    std::vector<std::string> names(uint32_t above) const;
    // The node of the shown index reached by following `names` from node 0;
    // none unless every name matched and there was at least one.
    std::optional<uint32_t> node(const std::vector<std::string>& following) const;
    // The parent of a node in the shown content; none for the root, special
    // and unknown nodes, and in live content without a snapshot.
    std::optional<uint32_t> parent(uint32_t node) const;
    // file:// URLs of the nodes' display paths, made from their raw bytes;
    // nodes without a path (map-only ids, no content, live nodes before the
    // first snapshot) are left out.
    QList<QUrl> fileUrls(const std::vector<uint32_t>& nodes) const;
    // The nodes' paths as text only, one a line, each as it stands, or as
    // a shell word that pastes back to its exact bytes where a plain paste
    // could not carry them (ShellQuote::copied): what Copy puts on the
    // clipboard; null when none of them has a path. Drags carry file URLs.
    std::unique_ptr<QMimeData> pathsData(const std::vector<uint32_t>& nodes) const;

    // ---- Selection.
    void select(std::optional<uint32_t> node);
    void selectAll(std::vector<uint32_t> nodes);

    // ---- Zoom.
    // Shows a folder below the one shown; anything else changes nothing.
    void zoom(uint32_t into);
    // Shows the folder at `index` of the path; out of range changes nothing.
    void zoomOut(int64_t to);
    // Drops the highlight if there is one, else goes up one level.
    void escape();
    // Shows the level that holds `folder`: nothing changes while the folder
    // shown is it or lies above it; otherwise the map shows `folder` itself,
    // zoomed from the root. A node that is no folder of the index changes
    // nothing.
    void showLevel(uint32_t folder);
    // Keeps `node` in sight: when it lies outside the folder shown, zooms
    // out along the path to the nearest folder that holds it.
    void zoomOutToHold(uint32_t node);

    // ---- Content.
    // A finished or saved scan, keeping the zoomed folder and the selection
    // where their names still lead: the folder by names spelled alike too,
    // the selection only by the same bytes.
    void show(std::shared_ptr<const IndexMapTree> tree, std::string title);
    // The live tree of a scan that starts, at its root.
    void showLive(std::shared_ptr<LiveTree> tree);
    void clear();

    // ---- Highlight.
    void show(std::shared_ptr<const MapLight> light, std::optional<std::string> caption);
    void toggleLight(MapSlot slot, const std::string& named);

    // The index shown, or null.
    const ScanIndex* index() const;
    // The shown index's tree, or null (no content, or live content).
    std::shared_ptr<const IndexMapTree> tree() const;

Q_SIGNALS:
    // After every change of content, zoom path or selection.
    void stateChanged();
    void aboutToShowIndex();
    void lightShown();
    // After Escape removed the highlight (the find model drops the light it owned).
    void lightEscaped();

    void contentChanged();
    void pathChanged();
    void rootTitleChanged();
    void generationChanged();
    void lightChanged();
    void lightCaptionChanged();
    void readOnlyChanged();
    void noticeChanged();

private:
    // Clears the notice, announces a held selection change, then stateChanged.
    void changed();
    void dropLight();
    // The longest prefix of `names` that matches, one node per name: by
    // their bytes first, then, when `equivalent`, by canonical equivalence.
    static std::vector<uint32_t> follow(const std::vector<std::string>& names, const ScanIndex& index,
                                        bool equivalent = true);
    void setContent(std::optional<MapContent> content);
    void setPath(std::vector<uint32_t> path);
    void setSelected(std::vector<uint32_t> selected);
    void setRootTitle(std::string title);
    void raiseGeneration();
    void setLight(std::shared_ptr<const MapLight> light, std::optional<std::string> caption);

    std::optional<MapContent> content_;
    std::vector<uint32_t> path_;
    MapSelection* selection_;
    std::string rootTitle_;
    int64_t generation_ = 0;
    std::shared_ptr<const MapLight> light_;
    std::optional<std::string> lightCaption_;
    bool readOnly_ = false;
    int64_t lightSerial_ = 0;
    std::optional<std::string> notice_;
    std::shared_ptr<const LiveSnapshot> snapshot_;
};

}  // namespace varnel
