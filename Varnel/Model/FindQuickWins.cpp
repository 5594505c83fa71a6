// The find model's quick wins and unused apps: the catalogue's suggestions
// with what each needs, the installed apps with their dates, and the span
// that filters them.

#include <unistd.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <QPointer>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/Observable.h"
#include "VarnelCore/Map/MapLight.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/ScanTime.h"

namespace varnel {

namespace {

// A wall-clock date in the index's seconds since 2001.
uint32_t storedTime(std::chrono::system_clock::time_point date) {
    // The clock's count since 1970 is cut to whole seconds first, since scanTime takes whole
    // seconds; the fraction is dropped, not rounded.
    return scanTime(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
}

}  // namespace

const QString& FindModel::cleanupCaption() {
    static const QString caption = QStringLiteral("Suggestions are lit");
    return caption;
}

const QString& FindModel::unusedCaption() {
    static const QString caption = QStringLiteral("Unused apps are lit");
    return caption;
}

// Whole days times 86,400 seconds: 91 days give 7,862,400, 182 give 15,724,800 and 365 give
// 31,536,000.
std::chrono::seconds FindModel::spanSeconds(UnusedSpan span) {
    switch (span) {
    case UnusedSpan::threeMonths: return std::chrono::seconds(7'862'400);
    case UnusedSpan::sixMonths: return std::chrono::seconds(15'724'800);
    case UnusedSpan::year: return std::chrono::seconds(31'536'000);
    }
    // Reached by a value outside the enum; it falls back to the six-month span, which is also the
    // model's initial setting.
    return std::chrono::seconds(15'724'800);
}

// ---- Quick wins.

void FindModel::runCleanup() {
    // Raised before the index check, so a call without an index still makes a job that is already
    // running stale.
    const int64_t ticket = ++tickets_.cleanup;
    if (!finder_) return;
    const int64_t generation = generation_;
    const uint32_t user = services_.user.value_or(uint32_t(::getuid()));
    QPointer<FindModel> self(this);
    // The clock is read here, on the GUI thread, and its value travels with the job; the places
    // function is copied and called on the worker, because it may read a file.
    executor_.start([self, finder = finder_, home = home_, places = services_.places, now = services_.now(), user,
                     ticket, generation]() -> Executor::Continuation {
        const ScanIndex& index = *finder->index;
        const HomePlaces found = places(home);
        std::vector<CleanupRow> rows;
        std::vector<uint32_t> lit;
        for (CleanupSuggestion& suggestion : Cleanup::suggestions(index, found, "", now)) {
            CleanupRow row;
            row.needsAdministrator = Cleanup::needsAdministrator(suggestion, index, user);
            lit.insert(lit.end(), suggestion.nodes.begin(), suggestion.nodes.end());
            // Moving the suggestion comes last: the administrator check and the list of lit nodes
            // above still read its contents.
            row.suggestion = std::move(suggestion);
            rows.push_back(std::move(row));
        }
        auto light = std::make_shared<const MapLight>(lit, finder->index);
        return [self, rows = std::move(rows), light = std::move(light), ticket, generation]() mutable {
            // Runs on the GUI thread, where the model may be gone by now, so `self` is tested
            // before its members are read. If a second run raised the ticket from 4 to 5
            // meanwhile, the result carrying 4 stops here.
            if (!self || ticket != self->tickets_.cleanup || generation != self->generation_) return;
            self->publishCleanup(std::move(rows), std::move(light));
        };
    });
}

// Works out every row's reach afresh, so the same rows can be settled again when the helper comes
// or goes. With 4 GB free to clear, 2 GB that need an administrator and 1 GB marked for review,
// the result is 6 GB while the helper is ready and 4 GB while it is not.
int64_t FindModel::settleReach(std::vector<CleanupRow>& rows) const {
    int64_t safe = 0;
    for (CleanupRow& row : rows) {
        const CleanupSuggestion& suggestion = row.suggestion;
        row.outOfReach = row.needsAdministrator && !administratorReady_;
        // What this user can clear here, and only that.
        if (suggestion.action != CleanupSuggestion::Action::xcodeComponents && !suggestion.review && !row.outOfReach)
            safe += suggestion.bytes;
    }
    return safe;
}

void FindModel::setAdministratorReady(bool ready) {
    if (ready == administratorReady_) return;
    administratorReady_ = ready;
    // Without a list the flag is just stored; publishCleanup settles the next rows with it.
    if (!cleanup_) return;
    const int64_t safe = settleReach(*cleanup_);
    Q_EMIT cleanupChanged();
    if (assignChanged(cleanupTotal_, std::optional<int64_t>(safe))) Q_EMIT cleanupTotalChanged();
}

void FindModel::publishCleanup(std::vector<CleanupRow> rows, std::shared_ptr<const MapLight> light) {
    bool opensPage = false;
    std::set<std::string> ticks;
    for (const CleanupRow& row : rows) {
        const CleanupSuggestion& suggestion = row.suggestion;
        if (suggestion.action != CleanupSuggestion::Action::xcodeComponents) opensPage = true;
        // Collects the ticks that still have a suggestion, compared by id because node numbers do
        // not carry over to a new index. This has to happen before the rows are moved into the
        // member.
        if (cleanupSelection_.count(suggestion.id)) ticks.insert(suggestion.id);
    }
    cleanup_ = std::move(rows);
    cleanupGeneration_ = index_ ? std::optional<IndexIdentity>(index_->identity()) : std::nullopt;
    // Settled before cleanupChanged goes out, so listeners find the reach of each row already
    // filled in.
    const int64_t safe = settleReach(*cleanup_);
    Q_EMIT cleanupChanged();
    if (assignChanged(cleanupTotal_, std::optional<int64_t>(safe))) Q_EMIT cleanupTotalChanged();
    // Ticks of suggestions that are gone are dropped.
    if (ticks != cleanupSelection_) {
        cleanupSelection_ = std::move(ticks);
        Q_EMIT cleanupSelectionChanged();
    }
    // The first list after a scan ended opens the page, unless all it holds
    // is removed in a tool, or the user is busy elsewhere.
    if (opensOnQuickWins) {
        // Cleared whether or not the page opens, so a later list cannot pull the user over to it.
        // The list is stored by now, so the switch finds one to show.
        opensOnQuickWins = false;
        if (opensPage && explore_ == ExploreView::mapAndOutline && !isSearching()) setExplore(ExploreView::cleanup);
    }
    // Tested after the possible switch above, which covers both a page that was on show already
    // and one just opened.
    if (explore_ == ExploreView::cleanup) {
        showOwned(std::move(light), cleanupCaption());
        selectSuggestions();
    }
}

std::optional<int64_t> FindModel::cleanupTotalBeyond(const std::vector<uint32_t>& moved) const {
    if (!cleanupTotal_ || !cleanup_ || !index_ || moved.empty()) return cleanupTotal_;
    // Node ids of a list found in another index mean nothing here.
    if (cleanupGeneration_ != index_->identity()) return cleanupTotal_;
    const int64_t count = index_->count();
    std::unordered_set<uint32_t> trash;
    for (const CleanupRow& row : *cleanup_) {
        const CleanupSuggestion& suggestion = row.suggestion;
        // A Trash suggestion marked for review was left out of the safe total, so its bytes must
        // not be taken off it either.
        if (suggestion.action == CleanupSuggestion::Action::emptyTrash && !suggestion.review)
            trash.insert(suggestion.nodes.begin(), suggestion.nodes.end());
    }
    // As a set, a node passed twice is subtracted once.
    const std::unordered_set<uint32_t> items(moved.begin(), moved.end());
    const auto parent = index_->parent();
    const auto flags = index_->flags();
    const auto totals = index_->totalSize();
    int64_t held = 0;
    for (uint32_t node : items) {
        if (int64_t(node) >= count || (flags[node] & NodeFlags::removed) != 0) continue;
        // Held when the Trash's nodes hold it, and counted once: not again
        // below another moved item.
        bool inTrash = false, inMoved = false;
        int64_t steps = 0;
        // Climbs from the item to its ancestors until an id falls outside the index; the step
        // count ends the walk even if the parent links formed a loop. If folder 10 and its file 11
        // were both moved and lie below Trash node 5, the walk from 11 meets 10, so only the total
        // of 10, which includes the file, is counted.
        for (uint32_t at = node; int64_t(at) < count && ++steps <= count; at = parent[at]) {
            if (at != node && items.count(at)) inMoved = true;
            if (trash.count(at)) inTrash = true;
        }
        if (inTrash && !inMoved) held += totals[node];
    }
    // Kept from going negative: a total of 3 GB less 4 GB held gives 0.
    return std::max<int64_t>(0, *cleanupTotal_ - held);
}

void FindModel::setCleanupSelection(std::set<std::string> ids) {
    if (ids == cleanupSelection_) return;
    cleanupSelection_ = std::move(ids);
    Q_EMIT cleanupSelectionChanged();
    selectSuggestions();
}

void FindModel::selectSuggestions() {
    if (explore_ != ExploreView::cleanup || !cleanup_) return;
    std::vector<uint32_t> nodes;
    for (const CleanupRow& row : *cleanup_) {
        if (!cleanupSelection_.count(row.suggestion.id)) continue;
        // What is removed in a tool can be ticked, but its nodes are not selected on the map.
        if (row.suggestion.action == CleanupSuggestion::Action::xcodeComponents) continue;
        nodes.insert(nodes.end(), row.suggestion.nodes.begin(), row.suggestion.nodes.end());
    }
    // Called with an empty list too when nothing is ticked.
    map_.selectAll(std::move(nodes));
}

// ---- Unused apps.

void FindModel::runUnused() {
    const int64_t ticket = ++unusedTicket_;
    if (!finder_) return;
    const int64_t generation = generation_;
    QPointer<FindModel> self(this);
    // The span is not captured: the job gathers dates for all installed apps, and showUnused
    // applies the span afterwards, so changing it needs no new job.
    executor_.start([self, finder = finder_, home = home_, places = services_.places, dates = services_.appDates,
                     ticket, generation]() -> Executor::Continuation {
        const ScanIndex& index = *finder->index;
        const HomePlaces found = places(home);
        std::vector<InstalledApp> apps = UnusedApps::installed(index, found, "");
        // One branch runs, so `apps` is moved from once; the temporary SystemAppDates lives until
        // its call has returned.
        std::vector<AppUse> uses =
            dates ? UnusedApps::uses(index, std::move(apps), *dates)
                  : UnusedApps::uses(index, std::move(apps), SystemAppDates(found.data + "/applications"));
        return [self, uses = std::move(uses), ticket, generation]() mutable {
            if (!self || ticket != self->unusedTicket_ || generation != self->generation_) return;
            self->appUses_ = std::move(uses);
            self->showUnused();
        };
    });
}

void FindModel::setUnusedSpan(UnusedSpan span) {
    if (span == unusedSpan_) return;
    unusedSpan_ = span;
    Q_EMIT unusedSpanChanged();
    // The dates read stay: only the filter changes.
    showUnused();
}

void FindModel::showUnused() {
    // A span chosen before the dates arrive is kept, and the job's result comes through here with
    // it.
    if (!appUses_ || !index_) return;
    const std::vector<AppUse> unused = UnusedApps::unused(*appUses_, services_.now() - spanSeconds(unusedSpan_));
    auto list = std::make_shared<FoundList>();
    list->id = QUuid::createUuid();
    const auto modified = index_->modified();
    const int64_t count = index_->count();
    for (const AppUse& use : unused) {
        FoundRow row;
        row.id = use.app.id;
        // Taken before the row is appended, so the first row gets rank 1.
        row.rank = int64_t(list->rows.size()) + 1;
        row.name = use.app.name;
        row.bytes = use.app.bytes;
        row.kind = Kind::apps;
        row.isFolder = false;
        row.location = homeRelative(Paths::parentFolder(use.app.path), home_);
        // An app id beyond the index's columns gets 0, which stands for no date.
        row.modified = use.app.id < count ? modified[use.app.id] : 0;
        // An app with no known opening leaves the field absent rather than 0.
        if (use.opened) row.lastOpened = storedTime(*use.opened);
        row.icon = use.icon;
        list->total += row.bytes;
        list->rows.push_back(std::move(row));
    }
    // Copied out because the list's pointer is moved away on the next line.
    const int64_t total = list->total;
    unusedApps_ = std::move(list);
    Q_EMIT unusedAppsChanged();
    if (assignChanged(unusedTotal_, std::optional<int64_t>(total))) Q_EMIT unusedTotalChanged();
    if (explore_ == ExploreView::unusedApps) {
        std::vector<uint32_t> lit;
        for (const FoundRow& row : unusedApps_->rows) lit.push_back(row.id);
        deferredLight(std::move(lit), unusedCaption());
    }
}

QString FindModel::appDeleteRefusal(uint32_t node) const {
    // Until the dates are read no app is known, so the answer is empty, meaning no refusal.
    if (!appUses_) return {};
    for (const AppUse& use : *appUses_) {
        if (use.app.id != node) continue;
        const std::string_view reason = use.app.deleteDisabledReason();
        // The length is passed along because a string_view need not end in a null character.
        return QString::fromUtf8(reason.data(), qsizetype(reason.size()));
    }
    return {};
}

}  // namespace varnel
