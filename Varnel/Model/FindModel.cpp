// The find model's state, views, lights, index changes and the largest
// files (FindSearch.cpp: the search; FindQuickWins.cpp: quick wins and
// unused apps).

#include "Varnel/Model/FindModel.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include <QPointer>
#include <QTimer>

#include "Varnel/Model/MainThreadProbe.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Platform/Announcer.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/Observable.h"
#include "VarnelCore/Find/IndexFinder.h"
#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Map/MapLight.h"

namespace varnel {

FindModel::FindModel(MapState& map, QObject* parent) : FindModel(map, Services{}, parent) {}

// A pool executor of its own is made only when none was handed in, so executor_ refers either to
// the caller's, which must then outlive the model, or to the owned one. The clock and announcer
// fall back to shared ones in the same way.
FindModel::FindModel(MapState& map, Services services, QObject* parent)
    : QObject(parent), map_(map), services_(std::move(services)),
      ownExecutor_(services_.executor ? nullptr : std::make_unique<PoolExecutor>()),
      executor_(services_.executor ? *services_.executor : *ownExecutor_),
      clock_(services_.clock ? *services_.clock : ScanClock::system()),
      announcer_(services_.announcer ? *services_.announcer : Announcer::accessible()),
      probe_(new MainThreadProbe(clock_, services_.probeTick, this)), reportTimer_(new QTimer(this)) {
    if (!services_.home) services_.home = &FindModel::homeFolder;
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    if (!services_.places) services_.places = &FindModel::placesOf;
    home_ = services_.home();
    reportTimer_->setSingleShot(true);
    reportTimer_->setTimerType(Qt::PreciseTimer);
    // The map tells the model when the user removed the light with Escape
    // (in the map, the outline or the results): a search ends as Escape in
    // its field ends it.
    connect(&map_, &MapState::lightEscaped, this, [this] {
        // The light has already left the map, so the claim on it is dropped before the search is
        // ended.
        ownedLight_.reset();
        if (isSearching()) endSearch();
    });
}

FindModel::~FindModel() {
    // The map may be gone already (the scan model made it first, so it goes
    // first); Qt dropped the connection with it.
    if (searchCancellation_) searchCancellation_->cancel();
}

const QString& FindModel::searchCaption() {
    static const QString caption = QStringLiteral("Matches stay lit; everything else dims");
    return caption;
}

const QString& FindModel::largestCaption() {
    // Ten whatever the number lit: the caption names what is lit at most.
    static const QString caption = QStringLiteral("The %1 largest are lit").arg(largestLit);
    return caption;
}

// ---- Views.

void FindModel::setExplore(ExploreView view) {
    if (view == explore_) return;
    explore_ = view;
    Q_EMIT exploreChanged();
    exploreChangedTo();
}

// Hands back the old view's light first, which also makes a light still being built stale. A view
// whose list exists is lit again from that list; a missing largest list is computed instead, and
// that job lights its own result.
void FindModel::exploreChangedTo() {
    handBackLight();
    if (explore_ != ExploreView::mapAndOutline) clearSearch();
    switch (explore_) {
    case ExploreView::mapAndOutline: break;
    case ExploreView::largestFiles:
        if (!largest_) {
            runLargest();
        } else {
            std::vector<uint32_t> lit;
            for (size_t i = 0; i < std::min(largestLit, largest_->rows.size()); ++i)
                lit.push_back(largest_->rows[i].id);
            deferredLight(std::move(lit), largestCaption());
        }
        break;
    case ExploreView::cleanup:
        if (cleanup_) {
            std::vector<uint32_t> lit;
            for (const CleanupRow& row : *cleanup_)
                lit.insert(lit.end(), row.suggestion.nodes.begin(), row.suggestion.nodes.end());
            deferredLight(std::move(lit), cleanupCaption());
        }
        selectSuggestions();
        break;
    case ExploreView::unusedApps:
        // Nothing starts without a list: its job runs on every index change.
        if (unusedApps_) {
            std::vector<uint32_t> lit;
            for (const FoundRow& row : unusedApps_->rows) lit.push_back(row.id);
            deferredLight(std::move(lit), unusedCaption());
        }
        break;
    }
}

void FindModel::requestSearchFocus() {
    ++searchFocusRequests_;
    Q_EMIT searchFocusRequestsChanged();
}

// ---- Lights.

void FindModel::showOwned(std::shared_ptr<const MapLight> light, const QString& caption) {
    // Any light still being built by deferredLight carries an older number and is dropped when it
    // arrives.
    ++lightRequests_;
    // The map shows the level that holds what is lit: lit items out of
    // sight tell nothing.
    const uint32_t holder = light && light->holder() ? *light->holder() : ScanIndex::none;
    // The holder was read above because the light is moved away here. The serial is taken straight
    // after show, so it names this light and no later one.
    map_.show(std::move(light), caption.toStdString());
    ownedLight_ = map_.lightSerial();
    if (holder != ScanIndex::none) map_.showLevel(holder);
}

void FindModel::handBackLight() {
    ++lightRequests_;
    // The map is cleared only while it still shows this model's light: with an owned serial of 7
    // and the map at 8, someone else has set a light since, and it stays.
    if (ownedLight_ && *ownedLight_ == map_.lightSerial()) map_.show(nullptr, std::nullopt);
    ownedLight_.reset();
}

// Builds the light in an executor job, since it may cover many nodes, and shows it from the
// continuation. Everything that could make it unwanted is copied now and compared then; the finder
// is shared with the job, so its index stays alive even if the model moves on.
void FindModel::deferredLight(std::vector<uint32_t> nodes, QString caption) {
    if (!finder_) return;
    const int64_t request = ++lightRequests_;
    const Tickets tickets = tickets_;
    const ExploreView view = explore_;
    const int64_t mapLight = map_.lightSerial();
    QPointer<FindModel> self(this);
    executor_.start([self, finder = finder_, nodes = std::move(nodes), caption = std::move(caption), request, tickets,
                     view, mapLight]() -> Executor::Continuation {
        auto light = std::make_shared<const MapLight>(nodes, finder->index);
        return [self, light = std::move(light), caption, request, tickets, view, mapLight] {
            // A later light of this model, another ticket or view, or a light
            // someone else set meanwhile: this one is no longer wanted.
            if (!self || request != self->lightRequests_ || tickets != self->tickets_ || view != self->explore_ ||
                mapLight != self->map_.lightSerial())
                return;
            self->showOwned(light, caption);
        };
    });
}

// ---- Scans shown.

void FindModel::reset() {
    // Cancelling alone is not enough: a job that has already finished may still have its
    // continuation waiting, and the raised tickets make that one return without publishing.
    if (searchCancellation_) searchCancellation_->cancel();
    ++tickets_.search;
    ++tickets_.largest;
    ++tickets_.cleanup;
    index_.reset();
    finder_.reset();
    setExplore(ExploreView::mapAndOutline);
    // Needed besides setExplore, which returns early when the map is already the view and does not
    // clear the search when switching to it.
    clearSearch();
    // The totals go too, unlike on an index change, where the old figures stay until new ones
    // replace them.
    dropLists(true);
    if (!cleanupSelection_.empty()) {
        cleanupSelection_.clear();
        Q_EMIT cleanupSelectionChanged();
    }
    ++unusedTicket_;
    ownedLight_.reset();
    trashed_.clear();
}

// Remembers each trashed path once, so that runLargest can leave those items out even while the
// index still holds them; itemsBack forgets them again. The signal is sent only when there are
// nodes to name.
void FindModel::itemsLeft(const std::vector<uint32_t>& nodes, const std::vector<std::string>& trashed) {
    for (const std::string& path : trashed)
        if (std::find(trashed_.begin(), trashed_.end(), path) == trashed_.end()) trashed_.push_back(path);
    if (!nodes.empty()) Q_EMIT leaving(nodes);
}

void FindModel::itemsBack(const std::vector<std::string>& trashed) {
    for (const std::string& path : trashed) trashed_.erase(std::remove(trashed_.begin(), trashed_.end(), path), trashed_.end());
}

// Drops each node that is a gone item or lies below one, by climbing its parents. With /a gone, a
// node /a/b/c of 40 bytes meets /a on the third step, is left out, and takes a *bytes of 100 down
// to 60. Ids outside the index are kept, since there is nothing to climb; the step bound ends a
// climb through a looping parent column.
std::vector<uint32_t> FindModel::withoutGone(const ScanIndex& index, std::vector<uint32_t> nodes,
                                             const std::vector<std::string>& gone, int64_t* bytes) {
    if (gone.empty()) return nodes;
    std::unordered_set<uint32_t> goneNodes;
    for (const std::string& path : gone)
        if (const auto node = index.nodeAtEitherPath(path)) goneNodes.insert(*node);
    if (goneNodes.empty()) return nodes;
    const auto parent = index.parent();
    const int64_t count = index.count();
    std::vector<uint32_t> kept;
    kept.reserve(nodes.size());
    for (uint32_t node : nodes) {
        bool out = false;
        int64_t steps = 0;
        for (uint32_t at = node; at < count && steps <= count && !out; at = parent[at], ++steps)
            out = goneNodes.count(at) != 0;
        if (!out) kept.push_back(node);
        else if (bytes && node < count) *bytes -= index.totalSize()[node];
    }
    return kept;
}

// Empties every list and sends a change signal only for what was actually there. The totals are
// cleared only on request, so views that show just the sums need not go blank between two indexes.
void FindModel::dropLists(bool totals) {
    setResults(nullptr);
    setSearchReport(std::nullopt);
    setLargest(nullptr);
    if (cleanup_) {
        cleanup_.reset();
        cleanupGeneration_.reset();
        Q_EMIT cleanupChanged();
    }
    if (totals && assignChanged(cleanupTotal_, std::optional<int64_t>())) Q_EMIT cleanupTotalChanged();
    appUses_.reset();
    if (unusedApps_) {
        unusedApps_.reset();
        Q_EMIT unusedAppsChanged();
    }
    if (totals && assignChanged(unusedTotal_, std::optional<int64_t>())) Q_EMIT unusedTotalChanged();
}

void FindModel::indexChanged(std::shared_ptr<const ScanIndex> index) {
    // Read before dropLists clears the list: a list that was there is computed again even when its
    // view is closed.
    const bool hadLargest = largest_ != nullptr;
    // The generation is compared as well, because the same index object can come back under
    // another generation.
    if (index != index_ || map_.generation() != generation_) {
        // Node ids of the lists belong to the index that went: no list may
        // show them a moment longer, and no job started on it may publish.
        ++tickets_.search;
        ++tickets_.largest;
        ++tickets_.cleanup;
        ++unusedTicket_;
        dropLists(false);
        finder_ = index ? std::make_shared<const Finder>(index) : nullptr;
    }
    // The finder already shares the index, so moving the pointer is fine here. Index, generation
    // and home must all be set before the jobs below start, as runLargest copies the generation
    // and home into its job.
    index_ = std::move(index);
    generation_ = map_.generation();
    home_ = services_.home();
    if (isSearching()) restartSearch();
    if (explore_ == ExploreView::largestFiles || hadLargest) runLargest();
    runCleanup();
    runUnused();
}

// Leaves search and list views, then makes sure the node lies within the zoomed folder before
// selecting it. Zoomed to /a/b, a node /a/c climbs c, a and the root without meeting b, so the map
// zooms out to the top first; a node under /a/b leaves the zoom alone.
void FindModel::showInOutline(uint32_t node) {
    clearSearch();
    setExplore(ExploreView::mapAndOutline);
    const std::vector<uint32_t>& path = map_.path();
    bool inside = false;
    if (!path.empty()) {
        const uint32_t zoomed = path.back();
        // One step per node of the content at most, so a damaged parent
        // column cannot loop.
        const int64_t limit = map_.index() ? map_.index()->count() : int64_t(1) << 32;
        std::optional<uint32_t> at = node;
        for (int64_t steps = 0; at && steps <= limit; ++steps) {
            if (*at == zoomed) {
                inside = true;
                break;
            }
            // Special ids end the climb, so they count as outside unless they are the zoomed node
            // itself.
            if (MapNode::isSpecial(*at)) break;
            at = map_.parent(*at);
        }
    }
    if (!inside) map_.zoomOut(0);
    map_.select(node);
}

// ---- Largest files.

void FindModel::setLargestLimit(int64_t limit) {
    if (limit == largestLimit_) return;
    largestLimit_ = limit;
    Q_EMIT largestLimitChanged();
    runLargest();
}

void FindModel::setLargestKind(std::optional<Kind> kind) {
    if (kind == largestKind_) return;
    largestKind_ = kind;
    Q_EMIT largestKindChanged();
    runLargest();
}

void FindModel::runLargest() {
    // Raised before the finder is checked, so an older job cannot publish even when no new one can
    // start.
    const int64_t ticket = ++tickets_.largest;
    if (!finder_) return;
    const int64_t generation = generation_;
    QPointer<FindModel> self(this);
    // The job gets copies of the limit, kind, home and trashed paths and touches the model only in
    // its continuation, where the guarded pointer shows whether it still exists.
    executor_.start([self, finder = finder_, limit = largestLimit_, kind = largestKind_, home = home_, ticket,
                     generation, gone = trashed_]() -> Executor::Continuation {
        const auto start = std::chrono::steady_clock::now();
        // Gone items are taken out after the limit was applied, so the list can be shorter than
        // asked: 100 files found with 2 of them trashed leave 98 rows.
        const std::vector<uint32_t> nodes =
            withoutGone(*finder->index, finder->finder.largestFiles(limit, kind), gone);
        auto list = std::make_shared<FoundList>();
        list->elapsed = std::chrono::steady_clock::now() - start;
        list->id = QUuid::createUuid();
        list->rows = rows(*finder->index, nodes, home);
        for (uint32_t node : nodes) list->total += finder->index->totalSize()[node];
        const std::vector<uint32_t> lit(nodes.begin(), nodes.begin() + int64_t(std::min(largestLit, nodes.size())));
        auto light = std::make_shared<const MapLight>(lit, finder->index);
        return [self, list = std::shared_ptr<const FoundList>(std::move(list)), light = std::move(light), ticket,
                generation] {
            if (!self || ticket != self->tickets_.largest || generation != self->generation_) return;
            self->setLargest(list);
            // The list is kept whichever view is open, but lit only in its own; exploreChangedTo
            // lights it when the user comes to it later.
            if (self->explore_ == ExploreView::largestFiles) self->showOwned(light, largestCaption());
        };
    });
}

void FindModel::setLargest(std::shared_ptr<const FoundList> list) {
    if (list == largest_) return;
    largest_ = std::move(list);
    Q_EMIT largestChanged();
}

// ---- Rows.

std::string FindModel::homeFolder() {
    // Outside the release identifier a stored test home takes precedence, but only as an absolute
    // path; otherwise $HOME is used.
    if (HelperIdentity::appIdentifier() != HelperIdentity::releaseAppIdentifier) {
        const QString testHome = AppStorage().value(QStringLiteral("VarnelTestHome")).toString();
        if (testHome.startsWith(QLatin1Char('/'))) return testHome.toStdString();
    }
    const char* home = std::getenv("HOME");
    // A std::string must not be made from a null pointer, so an unset HOME becomes empty, which
    // homeRelative takes as no home at all.
    return home ? home : "";
}

HomePlaces FindModel::placesOf(const std::string& home) {
    // The XDG variables and user-dirs.dirs describe $HOME only.
    const char* own = std::getenv("HOME");
    return own && home == own ? HomePlaces::of(home) : HomePlaces::defaults(home);
}

// With home "/home/u", "/home/u/Docs" becomes "~/Docs", while "/home/user2" stays whole because
// the character after the prefix is not a slash. The home must therefore come without a trailing
// slash.
std::string FindModel::homeRelative(const std::string& path, const std::string& home) {
    if (home.empty()) return path;
    if (path == home) return "~";
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

// Makes one row per valid node in the order given, caching folder paths and finished locations for
// the length of the call. It reads only its arguments, so runLargest can call it inside its job.
std::vector<FoundRow> FindModel::rows(const ScanIndex& index, const std::vector<uint32_t>& nodes,
                                      const std::string& home) {
    std::vector<FoundRow> list;
    list.reserve(nodes.size());
    const auto flags = index.flags();
    const auto parent = index.parent();
    const int64_t count = index.count();
    // Paths as scanned of the folders met so far, each made from its
    // parent's: a folder's path is built once however many rows it holds
    // or lies above. The root's is the root path without a trailing "/".
    std::unordered_map<uint32_t, std::string> paths;
    std::string_view root = index.rootPath();
    // A root of "/" becomes empty here, so appending "/" and a name gives "/usr" rather than
    // "//usr".
    if (!root.empty() && root.back() == '/') root.remove_suffix(1);
    paths.emplace(0, std::string(root));
    std::vector<uint32_t> climb;
    const auto pathOf = [&](uint32_t folder) -> const std::string& {
        climb.clear();
        uint32_t at = folder;
        // An id out of range ends the climb as the root does; at most one
        // step per node, so a damaged parent column cannot loop.
        while (at < count && !paths.count(at) && int64_t(climb.size()) < count) {
            climb.push_back(at);
            at = parent[at];
        }
        std::string path = at < count && paths.count(at) ? paths[at] : paths[0];
        // The climb runs upward, so it is replayed backwards: for /data/b/c under the root /data
        // it holds c, b and yields /data/b, then /data/b/c. Both are stored, and a later sibling
        // of c stops at b.
        for (auto step = climb.rbegin(); step != climb.rend(); ++step) {
            path.append("/").append(index.nameBytes(*step));
            paths.emplace(*step, path);
        }
        return paths[folder];
    };
    // Siblings share their parent's location.
    std::unordered_map<uint32_t, std::string> locations;
    for (uint32_t node : nodes) {
        if (node >= count) continue;
        FoundRow row;
        row.id = node;
        // Ranks count the rows kept, so a skipped id leaves no gap in the numbering.
        row.rank = int64_t(list.size()) + 1;
        row.name = index.name(node);
        row.bytes = index.totalSize()[node];
        row.isFolder = (flags[node] & NodeFlags::typeMask) == NodeFlags::folder;
        row.kind = row.isFolder ? index.dominantKind(node) : index.kind(node);
        row.modified = index.modified()[node];
        const uint32_t up = parent[node];
        // The root has no parent, so its location stays empty.
        if (up != ScanIndex::none && up < count) {
            auto found = locations.find(up);
            if (found == locations.end())
                found = locations.emplace(up, homeRelative(index.firmlinks().displayPath(pathOf(up)), home)).first;
            row.location = found->second;
        }
        list.push_back(std::move(row));
    }
    return list;
}

}  // namespace varnel
