#pragma once
// The state behind one window's map and outline, as far as the scan model
// drives it: what is shown (a finished scan's tree or a running scan's live
// tree), the zoom path, the selection, the read-only flag and the request
// time of the next first map. The canvas, lighting, notices and frame
// reports come with the map views. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Map/IndexMapTree.h"

namespace varnel {

class MapState : public QObject {
    Q_OBJECT
public:
    explicit MapState(QObject* parent = nullptr) : QObject(parent) {}

    // Installed by the scan model: a folder rescan request, and whether
    // folder rescans are possible (false until installed).
    std::function<void(uint32_t node)> onRescanFolder;
    std::function<bool()> canRescanFolders = [] { return false; };

    // Shows nothing.
    void clear();
    // Shows `tree`, keeping the zoom path and selection where their names
    // still lead somewhere in the new tree.
    void show(std::shared_ptr<const IndexMapTree> tree, std::string title);
    // Drops the highlight and its caption.
    void dropLight() { caption_.reset(); }
    void showLive(std::shared_ptr<LiveTree> live);

    // An index folder, or a live folder row; false for map-only ids.
    bool isFolder(uint32_t node) const;
    // Follows `names` from the shown index's root; nothing unless all match exactly.
    std::optional<uint32_t> node(const std::vector<std::string>& names) const;
    // Extends the path down to `node`, a folder below the folder on show.
    void zoom(uint32_t node);

    const std::vector<uint32_t>& path() const { return path_; }
    const std::optional<uint32_t>& selection() const { return selection_; }
    void select(std::optional<uint32_t> node);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    const std::shared_ptr<const IndexMapTree>& tree() const { return tree_; }
    const std::shared_ptr<LiveTree>& live() const { return live_; }
    const std::string& title() const { return title_; }
    uint64_t generation() const { return generation_; }

    // Media seconds of the last scan or open request; the canvas turns it
    // into the first-map measurement and clears it. Not observed.
    std::optional<double> requestedAt;

Q_SIGNALS:
    void contentChanged();
    void pathChanged();
    void selectionChanged();
    void readOnlyChanged();

private:
    std::vector<std::string> namesOf(uint32_t node) const;
    const ScanIndex* index() const { return tree_ ? tree_->index().get() : nullptr; }

    std::shared_ptr<const IndexMapTree> tree_;
    std::shared_ptr<LiveTree> live_;
    std::string title_;
    std::vector<uint32_t> path_;
    std::optional<uint32_t> selection_;
    std::optional<std::string> caption_;
    bool readOnly_ = false;
    uint64_t generation_ = 0;
};

}  // namespace varnel
