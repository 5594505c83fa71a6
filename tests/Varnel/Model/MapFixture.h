#pragma once
// Small real contents for the map's tests: index trees written through the
// real composer into a temporary folder, and a live tree grown from walker
// reports; plus a follower that records what the map state tells it.

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapState.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {

// The tree most tests use; ids are the positions in this list.
//   0 /data/home               folder
//   1   docs                   folder
//   2     photos               folder
//   3       a.jpg              file 4000
//   4       b.jpg              file 3000
//   5     notes.txt            file 500
//   6   src                    folder
//   7     main.c               file 2000
//   8   Cafe\u0301 (decomposed) folder
//   9     menu.pdf             file 1000
//  10   readme                 file 100
//  11   tiny                   folder, too small to open: one tile
//  12     t                    file 15
inline std::vector<SmallNode> homeNodes() {
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    return {
        {ScanIndex::none, "home", folder, 0, 0},
        {0, "docs", folder, 0, 0},
        {1, "photos", folder, 0, 0},
        {2, "a.jpg", file, 2, 4000},
        {2, "b.jpg", file, 2, 3000},
        {1, "notes.txt", file, 3, 500},
        {0, "src", folder, 0, 0},
        {6, "main.c", file, 4, 2000},
        {0, "Cafe\xCC\x81", folder, 0, 0},
        {8, "menu.pdf", file, 3, 1000},
        {0, "readme", file, 0, 100},
        {0, "tiny", folder, 0, 0},
        {11, "t", file, 0, 15},
    };
}

class IndexMaker {
public:
    // Writes `nodes` as an index rooted at /data/home and opens it.
    std::shared_ptr<ScanIndex> index(const std::vector<SmallNode>& nodes) {
        return SmallIndex(nodes).write(folder_ / ("scan" + std::to_string(++made_) + ".varnel"), "/data/home");
    }
    std::shared_ptr<const IndexMapTree> tree(const std::vector<SmallNode>& nodes) {
        return std::make_shared<IndexMapTree>(index(nodes), std::vector<MapExtra>{});
    }
    static std::shared_ptr<const IndexMapTree> tree(std::shared_ptr<ScanIndex> index,
                                                    std::vector<MapExtra> extras = {}) {
        return std::make_shared<IndexMapTree>(std::move(index), std::move(extras));
    }

private:
    TempFolder folder_;
    int made_ = 0;
};

// A running scan of "home": the root read (folders docs and src, the big
// file big.iso), then docs (folder photos), then photos (big file a.mov).
struct LiveHome {
    std::shared_ptr<LiveTree> tree = std::make_shared<LiveTree>("home", "/data/home", 0, 0);
    uint32_t docs = 0, src = 0, photos = 0;
    uint32_t bigIso = LiveTree::fileBit | 0, aMov = LiveTree::fileBit | 1;

    LiveHome() {
        LiveReport root;
        add(root, "docs");
        add(root, "src");
        addFile(root, "big.iso", 8 << 20);
        docs = tree->record(0, root);
        src = docs + 1;
        LiveReport inDocs;
        add(inDocs, "photos");
        inDocs.kindBytes[3] = 4096 * 10;
        photos = tree->record(docs, inDocs);
        LiveReport inPhotos;
        addFile(inPhotos, "a.mov", 4 << 20);
        tree->record(photos, inPhotos);
        tree->record(src, LiveReport{});
    }
    // Everything shown and opened.
    std::shared_ptr<const LiveSnapshot> snapshot() const {
        return std::make_shared<const LiveSnapshot>(tree->snapshot(0, 0, 0));
    }

private:
    static void add(LiveReport& report, const std::string& name) {
        report.addFolder(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }
    static void addFile(LiveReport& report, const std::string& name, int64_t bytes) {
        report.addFile(reinterpret_cast<const uint8_t*>(name.data()), name.size(), bytes, 2);
    }
};

// Records what a map state tells its views, in one log shared by a canvas
// stand-in, an outline stand-in and the item actions.
class RecordingFollower : public QObject {
public:
    RecordingFollower(std::string who, std::vector<std::string>& log) : who_(std::move(who)), log_(log) {}
    // Follows as the map's canvas does: every change, and the lights it is
    // asked to redraw.
    void followAsCanvas(MapState& state) {
        connect(&state, &MapState::stateChanged, this, [this] { log_.push_back(who_ + ".stateChanged"); });
        connect(&state, &MapState::lightShown, this, [this] { log_.push_back(who_ + ".lightChanged"); });
    }
    // As the outline does: every change, the place kept before an index
    // replaces the content, and with a hand-over the catch-up after a zoom.
    void followAsOutline(MapState& state, MapHandOver* handOver = nullptr) {
        connect(&state, &MapState::stateChanged, this, [this] { log_.push_back(who_ + ".stateChanged"); });
        if (handOver) {
            connect(handOver, &MapHandOver::released, this, [this] { log_.push_back(who_ + ".stateChanged"); });
        }
        connect(&state, &MapState::aboutToShowIndex, this, [this] { log_.push_back(who_ + ".carryOver"); });
    }

private:
    std::string who_;
    std::vector<std::string>& log_;
};

}  // namespace varnel::test
