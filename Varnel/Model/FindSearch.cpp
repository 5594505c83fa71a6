// The find model's search: its inputs, the restart on every change, the
// background search with its rows and light, publication, the announcement
// and the report of how quickly the results appeared.

#include <optional>
#include <utility>
#include <vector>

#include <QLocale>
#include <QPointer>
#include <QTimer>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MainThreadProbe.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Platform/Announcer.h"
#include "VarnelCore/Find/IndexFinder.h"
#include "VarnelCore/Map/MapLight.h"

namespace varnel {

namespace find_search {

// Turns the find model's text and filters into a background search, and its outcome into rows, map
// light, an announcement and a timing line. A changed input goes through inputChanged to
// restartSearch, which cancels the running search, takes a new ticket and hands copies of the
// inputs to the executor. The worker's continuation calls publishSearch, which drops a result
// whose ticket or generation is out of date. searchedFrom_ remembers the view and selection from
// before the search, so that endSearch can return to them.
bool blank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Seconds of each age filter.
std::chrono::seconds ageOf(AgeFilter age) {
    // The lengths are whole days of 86,400 seconds: 30, 182 and 365. filters() skips the call for
    // any, so the 0 below never shifts a cut-off.
    switch (age) {
    case AgeFilter::month: return std::chrono::seconds(2'592'000);
    case AgeFilter::sixMonths: return std::chrono::seconds(15'724'800);
    case AgeFilter::year: return std::chrono::seconds(31'536'000);
    case AgeFilter::any: break;
    }
    return std::chrono::seconds(0);
}

int64_t wholeMilliseconds(std::chrono::nanoseconds span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

}  // namespace find_search

// ---- Inputs.

QString FindModel::query() const {
    // Trims spaces and tabs at both ends only: " ab " gives from 1 and to 3, so mid(1, 2) is "ab".
    // The second loop stops at from, so blank text gives an empty query.
    qsizetype from = 0, to = text_.size();
    while (from < to && find_search::blank(text_[from])) ++from;
    while (to > from && find_search::blank(text_[to - 1])) --to;
    return text_.mid(from, to - from);
}

// Text of blanks alone is no search. The kind and size filters count by being set, so a minimum
// size of 0 bytes still is one.
bool FindModel::isSearching() const {
    return !query().isEmpty() || kindFilter_ || sizeFilter_ || ageFilter_ != AgeFilter::any ||
           typeFilter_ != SearchFilters::ItemType::any;
}

SearchFilters FindModel::filters() const {
    SearchFilters filters;
    filters.kind = kindFilter_;
    filters.minimumSize = sizeFilter_;
    if (ageFilter_ != AgeFilter::any) filters.modifiedBefore = services_.now() - find_search::ageOf(ageFilter_);
    filters.type = typeFilter_;
    return filters;
}

void FindModel::setText(const QString& text) {
    if (text == text_) return;
    // Read before the field changes: inputChanged compares it with the state afterwards to see
    // whether a search began or ended.
    const bool was = isSearching();
    text_ = text;
    Q_EMIT textChanged();
    inputChanged(was);
}

void FindModel::setKindFilter(std::optional<Kind> kind) {
    if (kind == kindFilter_) return;
    const bool was = isSearching();
    kindFilter_ = kind;
    Q_EMIT kindFilterChanged();
    inputChanged(was);
}

void FindModel::setSizeFilter(std::optional<int64_t> bytes) {
    if (bytes == sizeFilter_) return;
    const bool was = isSearching();
    sizeFilter_ = bytes;
    Q_EMIT sizeFilterChanged();
    inputChanged(was);
}

void FindModel::setAgeFilter(AgeFilter age) {
    if (age == ageFilter_) return;
    const bool was = isSearching();
    ageFilter_ = age;
    Q_EMIT ageFilterChanged();
    inputChanged(was);
}

void FindModel::setTypeFilter(SearchFilters::ItemType type) {
    if (type == typeFilter_) return;
    const bool was = isSearching();
    typeFilter_ = type;
    Q_EMIT typeFilterChanged();
    inputChanged(was);
}

void FindModel::announceSearching(bool wasSearching) {
    if (isSearching() != wasSearching) Q_EMIT searchingChanged();
}

void FindModel::inputChanged(bool wasSearching) {
    // The origin is noted only on the step from no search to a search, so further typing keeps the
    // first one, and before setExplore below changes the view. Emptying the inputs by hand forgets
    // it.
    if (!isSearching()) searchedFrom_.reset();
    else if (!wasSearching) searchedFrom_ = SearchedFrom{explore_, map_.selected(), map_.generation()};
    announceSearching(wasSearching);
    // A search is on show only in Map & Outline: the user's edit brings it there.
    if (isSearching() && explore_ != ExploreView::mapAndOutline) setExplore(ExploreView::mapAndOutline);
    restartSearch();
}

void FindModel::endSearch() {
    // Taken out first, because clearSearch resets searchedFrom_.
    const std::optional<SearchedFrom> from = std::exchange(searchedFrom_, std::nullopt);
    clearSearch();
    if (!from) return;
    setExplore(from->view);
    const bool list = from->view == ExploreView::largestFiles || from->view == ExploreView::unusedApps;
    // A selection noted under another generation may not fit the present map, so it is dropped
    // then.
    if (list && from->generation == map_.generation()) map_.selectAll(from->chosen);
}

void FindModel::clearSearch() {
    searchedFrom_.reset();
    // All at once: emptied one by one, a filter still set after the text
    // would keep a search active and switch a view just chosen back to
    // Map & Outline.
    const bool was = isSearching();
    bool changed = false;
    if (!text_.isEmpty()) {
        text_.clear();
        changed = true;
        Q_EMIT textChanged();
    }
    if (kindFilter_) {
        kindFilter_.reset();
        changed = true;
        Q_EMIT kindFilterChanged();
    }
    if (sizeFilter_) {
        sizeFilter_.reset();
        changed = true;
        Q_EMIT sizeFilterChanged();
    }
    if (ageFilter_ != AgeFilter::any) {
        ageFilter_ = AgeFilter::any;
        changed = true;
        Q_EMIT ageFilterChanged();
    }
    if (typeFilter_ != SearchFilters::ItemType::any) {
        typeFilter_ = SearchFilters::ItemType::any;
        changed = true;
        Q_EMIT typeFilterChanged();
    }
    // Text of blanks alone counts as a change and restarts, though announceSearching stays silent
    // because no search was active.
    if (!changed) return;
    announceSearching(was);
    restartSearch();
}

// ---- The search.

void FindModel::restartSearch() {
    if (searchCancellation_) searchCancellation_->cancel();
    stopWatching();
    // Raised even when no new search follows, so a result still on its way fails the ticket check
    // in publishSearch.
    const int64_t ticket = ++tickets_.search;
    if (!isSearching() || !finder_) {
        setSearchReport(std::nullopt);
        setResults(nullptr);
        searchCancellation_.reset();
        // In another view the light belongs to that view.
        if (explore_ == ExploreView::mapAndOutline) handBackLight();
        return;
    }
    // A fresh flag for each search: the old one must stay cancelled for the worker that still
    // holds it.
    auto cancellation = std::make_shared<SearchCancellation>();
    searchCancellation_ = cancellation;
    const std::chrono::nanoseconds start = clock_.continuous();
    watchTicket_ = ticket;
    probe_->start();
    // The model may be destroyed while the worker runs; the pointer is then null and the
    // continuation does nothing.
    QPointer<FindModel> self(this);
    executor_.start([self, finder = finder_, text = text_.toStdString(), filters = filters(), cancellation,
                     home = home_, ticket, generation = generation_, start, gone = trashed_]() -> Executor::Continuation {
        const auto began = std::chrono::steady_clock::now();
        SearchResults found = finder->finder.search(text, filters, searchLimit, cancellation.get());
        // Superseded: the restart that cancelled it also stopped its probe.
        if (cancellation->isCancelled()) return [] {};
        // What this window moved to the Trash has left the results.
        found.nodes = withoutGone(*finder->index, std::move(found.nodes), gone, &found.total);
        auto list = std::make_shared<FoundList>();
        // Covers the search and the removal of trashed items, not the building of rows and light
        // below.
        list->elapsed = std::chrono::steady_clock::now() - began;
        list->id = QUuid::createUuid();
        list->rows = rows(*finder->index, found.nodes, home);
        list->total = found.total;
        list->truncated = found.truncated;
        auto light = std::make_shared<const MapLight>(found.nodes, finder->index);
        return [self, list = std::shared_ptr<const FoundList>(std::move(list)), light = std::move(light), ticket,
                generation, start] {
            if (self) self->publishSearch(ticket, generation, list, light, start);
        };
    });
}

void FindModel::publishSearch(int64_t ticket, int64_t generation, std::shared_ptr<const FoundList> list,
                              std::shared_ptr<const MapLight> light, std::chrono::nanoseconds start) {
    if (ticket != tickets_.search || generation != generation_) {
        // Stops the watch only if it belongs to this result: when ticket 4 arrives while 5 is
        // watched, the probe must keep running for 5.
        if (watchTicket_ == ticket) stopWatching();
        return;
    }
    // Read now, because the list is moved into setResults below.
    const int64_t count = int64_t(list->rows.size());
    const bool truncated = list->truncated;
    // The old list's report goes first: the new list shows with none.
    setSearchReport(std::nullopt);
    setResults(std::move(list));
    // An empty result is lit too: everything dims.
    showOwned(std::move(light), searchCaption());
    announcer_.announce(announcement(count, truncated));
    // Taken after the hand-over, so it includes the time spent in slots that the signals call
    // directly.
    const std::chrono::nanoseconds shown = clock_.continuous() - start;
    // Drops the previous publication's connection; otherwise one timeout would run both reports.
    // The probe runs on through the delay, so stalls just after publication count too.
    reportTimer_->disconnect(this);
    connect(reportTimer_, &QTimer::timeout, this, [this, ticket, shown] { report(ticket, shown); });
    reportTimer_->start(services_.reportDelay);
}

void FindModel::report(int64_t ticket, std::chrono::nanoseconds shown) {
    const std::chrono::nanoseconds waited = probe_->stop();
    if (ticket != tickets_.search) return;
    setSearchReport(reportLine(shown, waited));
}

void FindModel::stopWatching() {
    probe_->stop();
    reportTimer_->stop();
    watchTicket_ = -1;
}

void FindModel::setResults(std::shared_ptr<const FoundList> list) {
    // Compares pointers, not rows: a new search with equal rows still signals, while clearing
    // twice signals once.
    if (list == results_) return;
    results_ = std::move(list);
    Q_EMIT resultsChanged();
}

void FindModel::setSearchReport(std::optional<QString> report) {
    if (report == searchReport_) return;
    searchReport_ = std::move(report);
    Q_EMIT searchReportChanged();
}

QString FindModel::announcement(int64_t rows, bool truncated) {
    if (rows == 0) return QStringLiteral("No results");
    // Counts the listed rows in the locale's format: 1200 rows of a truncated list read "1,200 or
    // more results" in US English.
    QString text = QLocale().toString(qlonglong(rows));
    if (truncated) text += QStringLiteral(" or more");
    text += rows == 1 ? QStringLiteral(" result") : QStringLiteral(" results");
    return text;
}

// Both spans are cut to whole milliseconds, not rounded: 48.7 ms and 3.2 ms read as 48 and 3.
QString FindModel::reportLine(std::chrono::nanoseconds shown, std::chrono::nanoseconds waited) {
    return QStringLiteral("shown %1 ms after the last change \u00B7 main thread waited at most %2 ms")
        .arg(find_search::wholeMilliseconds(shown))
        .arg(find_search::wholeMilliseconds(waited));
}

}  // namespace varnel
