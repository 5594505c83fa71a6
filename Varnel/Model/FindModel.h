#pragma once
// The find model of one window, as far as the scan model drives it: it holds
// the index its searches and lists work on. Searches, largest files, unused
// apps and quick wins come with the find panes. Main thread only.

#include <memory>

#include <QObject>

#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

class MapState;

class FindModel : public QObject {
    Q_OBJECT
public:
    explicit FindModel(MapState& map, QObject* parent = nullptr) : QObject(parent), map_(map) {}

    // Drops the index and everything found in it.
    void reset() {
        index_.reset();
        Q_EMIT indexReplaced();
    }
    void indexChanged(std::shared_ptr<const ScanIndex> index) {
        index_ = std::move(index);
        Q_EMIT indexReplaced();
    }
    const std::shared_ptr<const ScanIndex>& index() const { return index_; }

    // Set after a successful scan; the next quick-wins result clears it.
    bool opensOnQuickWins = false;

Q_SIGNALS:
    void indexReplaced();

private:
    [[maybe_unused]] MapState& map_;
    std::shared_ptr<const ScanIndex> index_;
};

}  // namespace varnel
