#pragma once
// The explore model of one scan window: which of the window's four views is
// on show (`ExploreView`), the inputs and results of its background jobs
// (name search, largest files, quick wins and unused apps), and the light
// on the map that it put there itself. The scan model makes one over the
// window's MapState and tells it about every index it shows; the find pane,
// the found tables, the quick-wins page, the sidebar's explore rows, the
// search field and the explore commands follow its signals and write the
// user's choices back.
//
// Jobs. Each job has a ticket, raised before it starts; its work runs on the
// executor's pool on values captured at the start (the index with its
// finder, the inputs, the home folder, the ticket, the generation of the
// map's content) and builds everything the views need there: the rows with
// their locations (one path per parent folder) and the light. Back on the
// GUI thread a result is published in one step, and only while its ticket
// and the map's generation are still the ones it started with; otherwise it
// is dropped without trace. A search is also cancelled when superseded.
//
// Lights. The model lights the map through MapState::show and remembers the
// light serial that followed (`ownedLight`); handing back clears the map's
// light only while that serial is still current, so a light that someone
// else set since (a kind from the sidebar) stays. A light built for a list
// that exists already (a view shown again) is a deferred light: it is shown
// only if no ticket, the view, the model's own light requests and the map's
// light all stayed as they were when it was asked for.
//
// Searching. Every change of an input cancels the running search and starts
// a new one at once; `clearSearch` empties all inputs and restarts once, and
// only a user's edit of an input switches back to Map & Outline; `endSearch`
// (Escape) goes back to the view the search was typed in. A published
// search lights its matches, announces its count and, a moment later,
// reports how quickly it appeared and how long the GUI thread was busy
// meanwhile (a probe that ticks every 5 ms and measures its own lateness).
//
// Index changes. A new index (a rescan, a reopen after edits: the map's
// content generation changed) makes the node ids of every list meaningless:
// the lists are dropped at once (their totals stay until the new ones
// come) and the jobs that had them run again. The quick wins and the
// installed apps with their dates are read on every index change, whatever
// view is on show, so the sidebar's totals and the quick-wins page are
// ready; a change of the unused span filters the dates already read again
// and reads none.
//
// Threading: GUI thread only, except the jobs' work, which touches nothing
// but what it captured; the index's columns are only read, by any number of
// jobs at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "VarnelCore/Find/AppDates.h"
#include "VarnelCore/Find/Cleanup.h"
#include "VarnelCore/Find/IndexFinder.h"
#include "VarnelCore/Find/Search.h"
#include "VarnelCore/Find/UnusedApps.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Paths/HomePlaces.h"

class QTimer;

namespace varnel {

class Announcer;
class MainThreadProbe;
class Executor;
class MapLight;
class MapState;
class ScanClock;

// The views of a scan window, in the order of their commands (Ctrl+1..4).
enum class ExploreView : uint8_t { mapAndOutline, largestFiles, cleanup, unusedApps };

// The search's modification-age filter, in the order the menu lists it.
enum class AgeFilter : uint8_t { any, month, sixMonths, year };

// The span after which an app counts as unused, in menu order.
enum class UnusedSpan : uint8_t { threeMonths, sixMonths, year };

// One row of a found list; a list holds each node at most once.
struct FoundRow {
    uint32_t id = 0;
    int64_t rank = 0;   // from 1, in list order
    std::string name;   // UTF-8, repaired
    int64_t bytes = 0;  // the subtree's total; an app's bytes for app rows
    Kind kind = Kind::other;
    bool isFolder = false;
    // The folder that holds it as the user reads it: its display path, the
    // home folder as "~"; empty for the root.
    std::string location;
    // Seconds since 2001-01-01 00:00 UTC as stored; 0 is no date.
    uint32_t modified = 0;
    // App rows only: when the app was last opened, in the same seconds.
    std::optional<uint32_t> lastOpened;
    // App rows only: the icon its desktop entry names, a theme name or an
    // absolute path; empty for none.
    std::string icon;
    bool operator==(const FoundRow&) const = default;
};

// One published list. Views tell a new list from the same one by `id`.
struct FoundList {
    QUuid id;
    std::vector<FoundRow> rows;
    int64_t total = 0;       // bytes
    bool truncated = false;  // the search stopped at its limit
    std::chrono::nanoseconds elapsed{0};  // the index query's time
};

// A quick-wins suggestion as the page shows it.
struct CleanupRow {
    CleanupSuggestion suggestion;
    bool needsAdministrator = false;
    // It needs an administrator and the helper cannot act for one now: this
    // user cannot clear it here, and the safe total leaves it out.
    bool outOfReach = false;
};

class FindModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Executor* executor = nullptr;  // a pool of its own when null; must outlive the model
        const ScanClock* clock = nullptr; // the system's when null
        Announcer* announcer = nullptr;   // Announcer::accessible() when null
        // The home folder for "~" locations, asked at each index change;
        // homeFolder() when empty.
        std::function<std::string()> home;
        // The wall clock the age filter counts back from; the system's when empty.
        std::function<std::chrono::system_clock::time_point()> now;
        // From a search's publication to its report, and the probe's tick.
        std::chrono::milliseconds reportDelay{300};
        std::chrono::milliseconds probeTick{5};
        // Where the apps' dates and names come from; the system's when null.
        std::shared_ptr<const AppDates> appDates;
        // The places of a home folder, asked on a worker; placesOf when empty.
        std::function<HomePlaces(const std::string& home)> places;
        // The user whose items need no administrator; the real user id of
        // the process (getuid) when absent: the helper acts for that user.
        std::optional<uint32_t> user;
    };

    // Rows asked of a search, and how many of the largest files are lit.
    static constexpr int64_t searchLimit = 5000;
    static constexpr size_t largestLit = 10;

    explicit FindModel(MapState& map, QObject* parent = nullptr);
    FindModel(MapState& map, Services services, QObject* parent = nullptr);
    ~FindModel() override;

    MapState& map() const { return map_; }

    // ---- The view on show. Writing another view hands the model's light
    // back, ends a search when leaving Map & Outline and shows the new
    // view's list (starting its job when it has none).
    ExploreView explore() const { return explore_; }
    void setExplore(ExploreView view);

    // ---- Search inputs; an edit that leaves a search active switches to
    // Map & Outline, and every edit restarts the search.
    const QString& text() const { return text_; }
    void setText(const QString& text);
    const std::optional<Kind>& kindFilter() const { return kindFilter_; }
    void setKindFilter(std::optional<Kind> kind);
    const std::optional<int64_t>& sizeFilter() const { return sizeFilter_; }
    void setSizeFilter(std::optional<int64_t> bytes);
    AgeFilter ageFilter() const { return ageFilter_; }
    void setAgeFilter(AgeFilter age);
    SearchFilters::ItemType typeFilter() const { return typeFilter_; }
    void setTypeFilter(SearchFilters::ItemType type);
    // The four filters as the index search takes them, the age cut-off
    // counted back from now.
    SearchFilters filters() const;
    // The text without spaces and tabs at either end.
    QString query() const;
    // Text or a filter is set.
    bool isSearching() const;
    // Empties all five inputs at once and restarts the search once; the
    // view on show stays.
    void clearSearch();
    // Escape in the search field: clears the search, then shows again the
    // view the search was typed in (a search begun in Largest Files goes
    // back there, not to Map & Outline); a list's view gets back what was
    // chosen in it then, so the inspector describes what its list shows
    // chosen. In Map & Outline what was chosen among the results stays.
    void endSearch();

    // ---- Largest files.
    int64_t largestLimit() const { return largestLimit_; }
    void setLargestLimit(int64_t limit);
    const std::optional<Kind>& largestKind() const { return largestKind_; }
    void setLargestKind(std::optional<Kind> kind);

    // ---- Published results (null: none).
    const std::shared_ptr<const FoundList>& results() const { return results_; }
    const std::optional<QString>& searchReport() const { return searchReport_; }
    const std::shared_ptr<const FoundList>& largest() const { return largest_; }

    // ---- Quick wins, in the catalogue's order (largest first), and the
    // bytes of those that are safe to clear (neither review nor removed in
    // a tool). The ticked ones are selected on the map while the page shows.
    const std::optional<std::vector<CleanupRow>>& cleanup() const { return cleanup_; }
    const std::optional<int64_t>& cleanupTotal() const { return cleanupTotal_; }
    // The safe total less what a move to the Trash just put there: the bytes
    // of `moved` (nodes of the index on show) that the list's Trash now
    // holds. Those were cleared once already; they are not still to clear.
    std::optional<int64_t> cleanupTotalBeyond(const std::vector<uint32_t>& moved) const;
    const std::set<std::string>& cleanupSelection() const { return cleanupSelection_; }
    void setCleanupSelection(std::set<std::string> ids);
    // The identity of the index file the quick wins were found in, which a
    // delete of their nodes carries; absent without a list.
    const std::optional<IndexIdentity>& cleanupGeneration() const { return cleanupGeneration_; }
    // Whether the privileged helper can act for an administrator now (the
    // scan model follows the helper); while it cannot, suggestions that
    // need one are out of reach. True until told otherwise.
    bool administratorReady() const { return administratorReady_; }
    void setAdministratorReady(bool ready);
    // Set by the scan model when a scan ends; the next quick-wins result
    // that is published reads it (and clears it): it opens the page once.
    bool opensOnQuickWins = false;

    // ---- Unused apps, oldest last use first.
    UnusedSpan unusedSpan() const { return unusedSpan_; }
    void setUnusedSpan(UnusedSpan span);
    const std::shared_ptr<const FoundList>& unusedApps() const { return unusedApps_; }
    const std::optional<int64_t>& unusedTotal() const { return unusedTotal_; }
    // Every installed app of the scan with its dates; absent until read.
    const std::optional<std::vector<AppUse>>& appUses() const { return appUses_; }
    // Why an installed app's delete actions are disabled (a Flatpak app is
    // removed with the software manager); empty for any other node.
    QString appDeleteRefusal(uint32_t node) const;
    // The span in seconds: 91, 182 or 365 days.
    static std::chrono::seconds spanSeconds(UnusedSpan span);

    // ---- Keyboard focus to the search field: each request raises the count.
    int64_t searchFocusRequests() const { return searchFocusRequests_; }
    void requestSearchFocus();

    // ---- From the scan model.
    // Forgets the scan on show: no index, every list and ticket gone, back
    // to Map & Outline. The map's light is the caller's.
    void reset();
    // The index of the scan on show (also the same scan reopened after edits).
    void indexChanged(std::shared_ptr<const ScanIndex> index);
    const std::shared_ptr<const ScanIndex>& index() const { return index_; }

    // ---- From the window's deletes.
    // A delete or a move to the Trash took `nodes` (of the index on show)
    // away; what it moved now lies at `trashed` (full paths in a Trash the
    // scan holds). The lists leave them out from now on, wherever they lie,
    // and the tables on show choose the row after them (`leaving`).
    void itemsLeft(const std::vector<uint32_t>& nodes, const std::vector<std::string>& trashed);
    // A put-back returned the items that lay at `trashed`: they may be
    // listed again.
    void itemsBack(const std::vector<std::string>& trashed);
    // From a list of `index`, in list order: the nodes that are not, and do
    // not lie below, an item at one of the `gone` paths; `bytes` (when given)
    // loses the totals of those left out. For any thread.
    static std::vector<uint32_t> withoutGone(const ScanIndex& index, std::vector<uint32_t> nodes,
                                             const std::vector<std::string>& gone, int64_t* bytes = nullptr);

    // Shows a listed node in the map and outline: ends the search, goes back
    // to Map & Outline, zooms out to the top unless the node lies inside the
    // folder the map shows, and selects it.
    void showInOutline(uint32_t node);

    // The user's home folder: in a development build VarnelTestHome when it
    // is an absolute path, else $HOME.
    static std::string homeFolder();
    // The places of `home`: for $HOME as the environment and user-dirs.dirs
    // say (HomePlaces::of, which reads a file), for any other home (a test
    // home) the defaults.
    static HomePlaces placesOf(const std::string& home);

    // The rows of `nodes` in list order (ranks from 1), for any thread: one
    // display path per parent folder, the home folder as "~".
    static std::vector<FoundRow> rows(const ScanIndex& index, const std::vector<uint32_t>& nodes,
                                      const std::string& home);
    // "~" for `home`, "~/rest" below it, else `path`.
    static std::string homeRelative(const std::string& path, const std::string& home);
    // What a published search says: "1 result", "5,000 or more results",
    // "No results", with the locale's digit grouping.
    static QString announcement(int64_t rows, bool truncated);
    // The report line: "shown 12 ms after the last change · main thread
    // waited at most 3 ms"; milliseconds truncated.
    static QString reportLine(std::chrono::nanoseconds shown, std::chrono::nanoseconds waited);

    // Captions of the lights this model sets.
    static const QString& searchCaption();
    static const QString& largestCaption();
    static const QString& cleanupCaption();
    static const QString& unusedCaption();

Q_SIGNALS:
    void exploreChanged();
    void textChanged();
    void kindFilterChanged();
    void sizeFilterChanged();
    void ageFilterChanged();
    void typeFilterChanged();
    // isSearching() changed.
    void searchingChanged();
    void largestLimitChanged();
    void largestKindChanged();
    void resultsChanged();
    void searchReportChanged();
    void largestChanged();
    void cleanupChanged();
    void cleanupTotalChanged();
    void cleanupSelectionChanged();
    void unusedSpanChanged();
    void unusedAppsChanged();
    void unusedTotalChanged();
    void searchFocusRequestsChanged();
    // Listed nodes are about to leave the lists (itemsLeft).
    void leaving(const std::vector<uint32_t>& nodes);

private:
    struct Tickets {
        int64_t search = 0, largest = 0, cleanup = 0;
        bool operator==(const Tickets&) const = default;
    };
    // The index with the finder that searches it: the finder keeps its cache
    // of folded names for as long as the index is shown.
    struct Finder {
        explicit Finder(std::shared_ptr<const ScanIndex> shown) : index(std::move(shown)), finder(*index) {}
        std::shared_ptr<const ScanIndex> index;
        IndexFinder finder;
    };

    // Each input setter: store, announce, then this.
    void inputChanged(bool wasSearching);
    void announceSearching(bool wasSearching);
    void exploreChangedTo();
    void restartSearch();
    void publishSearch(int64_t ticket, int64_t generation, std::shared_ptr<const FoundList> list,
                       std::shared_ptr<const MapLight> light, std::chrono::nanoseconds start);
    void report(int64_t ticket, std::chrono::nanoseconds shown);
    void stopWatching();
    void runLargest();
    void runCleanup();
    void publishCleanup(std::vector<CleanupRow> rows, std::shared_ptr<const MapLight> light);
    // Marks the rows out of reach; the safe total of what is left.
    int64_t settleReach(std::vector<CleanupRow>& rows) const;
    // Selects the nodes of the ticked suggestions while the page shows.
    void selectSuggestions();
    void runUnused();
    // Filters the dates read by the span, publishes the list and lights it.
    void showUnused();
    void showLargestLight();
    // Shows a light this model made, and owns it.
    void showOwned(std::shared_ptr<const MapLight> light, const QString& caption);
    void handBackLight();
    void deferredLight(std::vector<uint32_t> nodes, QString caption);
    // The lists, and with `totals` their totals too. The totals name no
    // node, so a new index keeps them until its own arrive: the sidebar's
    // badges and the page's headline do not blink at every reopen.
    void dropLists(bool totals);
    void setResults(std::shared_ptr<const FoundList> list);
    void setSearchReport(std::optional<QString> report);
    void setLargest(std::shared_ptr<const FoundList> list);

    MapState& map_;
    Services services_;
    std::unique_ptr<Executor> ownExecutor_;
    Executor& executor_;
    const ScanClock& clock_;
    Announcer& announcer_;

    ExploreView explore_ = ExploreView::mapAndOutline;
    // The view on show when the search began, with what was chosen then in
    // the index of that generation; none without a search.
    struct SearchedFrom {
        ExploreView view;
        std::vector<uint32_t> chosen;
        int64_t generation;
    };
    std::optional<SearchedFrom> searchedFrom_;
    QString text_;
    std::optional<Kind> kindFilter_;
    std::optional<int64_t> sizeFilter_;
    AgeFilter ageFilter_ = AgeFilter::any;
    SearchFilters::ItemType typeFilter_ = SearchFilters::ItemType::any;
    int64_t largestLimit_ = 100;
    std::optional<Kind> largestKind_;
    std::set<std::string> cleanupSelection_;
    std::shared_ptr<const FoundList> results_;
    std::optional<QString> searchReport_;
    int64_t searchFocusRequests_ = 0;
    std::shared_ptr<const FoundList> largest_;
    std::optional<std::vector<CleanupRow>> cleanup_;
    std::optional<int64_t> cleanupTotal_;
    UnusedSpan unusedSpan_ = UnusedSpan::sixMonths;
    std::shared_ptr<const FoundList> unusedApps_;
    std::optional<int64_t> unusedTotal_;
    std::optional<std::vector<AppUse>> appUses_;
    int64_t unusedTicket_ = 0;
    std::optional<IndexIdentity> cleanupGeneration_;
    // Where the items this window moved to the Trash lie now: the lists
    // leave them out.
    std::vector<std::string> trashed_;
    bool administratorReady_ = true;

    std::shared_ptr<const ScanIndex> index_;
    std::shared_ptr<const Finder> finder_;
    // The map's content generation the lists belong to.
    int64_t generation_ = -1;
    std::string home_;
    std::shared_ptr<SearchCancellation> searchCancellation_;
    Tickets tickets_;
    std::optional<int64_t> ownedLight_;
    // Raised by every light this model shows, hands back or defers: a
    // deferred light is shown only while it is the latest such step.
    int64_t lightRequests_ = 0;
    // The running search's probe and its report, which belong to `watchTicket_`.
    MainThreadProbe* probe_;
    QTimer* reportTimer_;
    int64_t watchTicket_ = -1;
};

}  // namespace varnel
