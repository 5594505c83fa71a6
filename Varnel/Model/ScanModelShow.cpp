// Showing a finished scan: the open scan record, the map's tree and title,
// the find model's index and the bytes per kind.

#include <algorithm>
#include <utility>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/Observable.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "VarnelCore/Map/IndexMapTree.h"

namespace varnel {
namespace {

// Largest first; a stable sort keeps equal bytes in kind order.
KindList sorted(KindList list) {
    std::stable_sort(list.begin(), list.end(), [](const KindBytes& a, const KindBytes& b) { return a.bytes > b.bytes; });
    return list;
}

// The pairs with bytes, in kind order, then sorted.
KindList positive(const std::array<int64_t, kindCount>& bytes) {
    KindList list;
    for (Kind kind : allKinds) {
        if (bytes[size_t(kind)] > 0) list.push_back({kind, bytes[size_t(kind)]});
    }
    return sorted(std::move(list));
}

}  // namespace

void ScanModel::show(const SavedScan& saved, std::shared_ptr<ScanIndex> index, bool keepUndo) {
    // Always announced, even when it was empty already.
    if (!keepUndo) deletes_->forgetUndo();
    if (assignChanged(isReadOnly_, !app_.isPresent(saved))) Q_EMIT readOnlyChanged();
    map_->setReadOnly(isReadOnly_);
    if (!open_ || open_->saved.id != saved.id) find_->reset();
    // Found nodes and lit kinds belong to the index going away.
    map_->show(std::shared_ptr<const MapLight>(), std::nullopt);
    open_ = OpenScan{saved, index, std::nullopt, {}, VolumeSpace::read(saved.rootPath)};
    if (services_.store) seen_ = services_.store->stamp(saved);
    const uint64_t serial = ++showSerial_;
    rootKindsReady_ = false;
    map_->show(std::make_shared<IndexMapTree>(index, IndexMapTree::extras(saved.summary)), rootTitle(saved));
    find_->indexChanged(index);
    // A mapped index is watched from now: the app model tells this model
    // when another program cuts a file short.
    app_.watchIndexFiles();
    // The root's kinds by the rule of every folder (ScanIndex::kindTotals),
    // not the summary's files-only bytes: so no folder's legend shows more
    // of a kind than the whole scan's. One pass over the columns, off the
    // main thread; the meter and the root's legend wait for it.
    background<KindList>([index] { return positive(index->kindTotals(0)); },
                         [this, serial, id = saved.id](KindList kinds) {
                             if (serial != showSerial_ || !open_ || open_->saved.id != id) return;
                             open_->kinds = std::move(kinds);
                             rootKindsReady_ = true;
                             const KindList ready = open_->kinds;
                             auto waiting = std::exchange(rootKindsWaiting_, {});
                             Q_EMIT openChanged();
                             for (auto& done : waiting) done(ready);
                         });
    Q_EMIT openChanged();
}

void ScanModel::kinds(uint32_t node, std::function<void(KindList)> done) {
    if (!open_) return done({});
    if (node == 0) {
        if (rootKindsReady_) return done(open_->kinds);
        rootKindsWaiting_.push_back(std::move(done));
        return;
    }
    background<KindList>(
        [index = open_->index, node] {
            if (node >= index->count()) return KindList{};
            return positive(index->kindTotals(node));
        },
        std::move(done));
}

}  // namespace varnel
