/*
 * Shows what the find model holds, one page at a time: search results, largest files, unused apps,
 * a blank page, or a placeholder during a run. Control goes round through the model: a chip sets a
 * filter there, the model signals, and the pane reads the new state back into its chips, headings
 * and lists. The results and largest lists are made when there is first something to show, so code
 * that uses them must allow for null. Two flags carry keyboard focus over the time a list is away,
 * one for a list that lost it and one for a list that was asked to take it.
 */
#include "Varnel/Find/FindPane.h"

#include <functional>
#include <utility>

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Varnel/Design/Chip.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitLayout.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Find/FindPaneParts.h"
#include "Varnel/Find/FindTexts.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Find/UnusedAppsPane.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"

namespace varnel {

namespace find_pane {
namespace {

// The first choice has no kind and stands for no filter; the others follow in the order of
// allKinds.
std::vector<Choice<std::optional<Kind>>> kindChoices() {
    std::vector<Choice<std::optional<Kind>>> list{{FindTexts::kindLabel(std::nullopt), std::nullopt}};
    for (Kind kind : allKinds) list.push_back({FindTexts::kindLabel(kind), kind});
    return list;
}

}  // namespace
}  // namespace find_pane

// `find` and `map` are held by reference and must outlive the pane. `storage` may be null, and the
// measurements then stay off.
FindPane::FindPane(FindModel& find, MapState& map, AppStorage* storage, QWidget* parent)
    : QWidget(parent), find_(find), map_(map), storage_(storage), pages_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("find pane"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(pages_);

    // centred() sets placeholder_ and returns the widget that holds it; showPage() finds that page
    // again as the label's parent.
    QWidget* placeholder = find_pane::centred(placeholder_, pages_);
    placeholder_->setText(FindTexts::runningPlaceholder);
    placeholder->setObjectName(QStringLiteral("find placeholder"));
    pages_->addWidget(placeholder);
    empty_ = new QWidget(pages_);
    empty_->setObjectName(QStringLiteral("find empty"));
    pages_->addWidget(empty_);
    buildResults();
    buildLargest();
    // The pane gets its table through makeTable(), so that the table's signals reach the same
    // places as those of the other two lists.
    unused_ = new UnusedAppsPane(find_, map_, [this] { return makeTable(false, QStringLiteral("Unused apps"), true); },
                                 pages_);
    pages_->addWidget(unused_);
    connect(unused_, &UnusedAppsPane::revealRequested, this, &FindPane::revealRequested);
    connect(unused_, &UnusedAppsPane::deleteRequested, this, &FindPane::deleteRequested);

    connect(&find_, &FindModel::exploreChanged, this, &FindPane::showPage);
    // A keystroke changes the text at once and the list later: the list is
    // shown once, when it comes. Until a first list names the query, the
    // heading follows the text.
    connect(&find_, &FindModel::resultsChanged, this, &FindPane::showResults);
    connect(&find_, &FindModel::searchReportChanged, this, &FindPane::showTiming);
    // Once there are results the heading belongs to them, and typing leaves it alone until
    // showResults() runs.
    connect(&find_, &FindModel::textChanged, this, [this] {
        if (!find_.results()) resultsHeading_->setText(FindTexts::resultsHeading(nullptr, find_.query()));
    });
    // One slot serves these signals because showChips() reads the whole filter state again,
    // whichever part of it changed.
    for (auto changed : {&FindModel::kindFilterChanged, &FindModel::sizeFilterChanged, &FindModel::ageFilterChanged,
                         &FindModel::typeFilterChanged, &FindModel::largestKindChanged,
                         &FindModel::largestLimitChanged}) {
        connect(&find_, changed, this, &FindPane::showChips);
    }
    connect(&find_, &FindModel::largestChanged, this, &FindPane::showLargest);
    // What a delete takes away hands the choice to the row after it.
    connect(&find_, &FindModel::leaving, this, [this](const std::vector<uint32_t>& nodes) {
        for (FoundTable* table : {resultsTable_, largestTable_, unused_->table()})
            if (table) table->chooseAfter(nodes);
    });
    // The unused apps' pane fills its table on the same signal, connected first.
    connect(&find_, &FindModel::unusedAppsChanged, this, [this] {
        // An earlier focusTable() found no list and left its wish; it is tried again now that the
        // apps have changed.
        if (focusWanted_) focusTable();
    });
    if (storage_) {
        // Only the measurements setting matters here. It decides whether the timings show, so both
        // are brought up to date.
        connect(storage_, &AppStorage::changed, this, [this](const QString& key) {
            if (key != StorageKeys::showMeasurements) return;
            showTiming();
            showLargest();
        });
    }
    // Signals tell only of changes, so the state the model already has is shown once by hand. This
    // needs the pages built above, whose labels and chips it fills.
    showChips();
    showResults();
    showLargest();
    showPage();
}

// Builds the page around its list: a header line, a row of filter chips, and a stack that starts
// with just a message. Texts and chip titles are left empty here, for showResults() and
// showChips() to fill.
void FindPane::buildResults() {
    results_ = new QWidget(pages_);
    results_->setObjectName(QStringLiteral("results pane"));
    auto* column = new QVBoxLayout(results_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 0);
    header->setSpacing(8);
    resultsHeading_ = new KitText(QString(), Font::varnelHeadline(), Palette::ink, 1, Qt::AlignLeft, results_);
    resultsHeading_->setObjectName(QStringLiteral("results heading"));
    resultsHeading_->setHeading(true);
    resultsHeading_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The heading has the stretch, so it takes the spare width while the total and the timing keep
    // to their fixed policy.
    header->addWidget(resultsHeading_, 1);
    resultsTotal_ = new KitText(QString(), Font::varnelCallout(), Palette::inkMuted, 1, Qt::AlignLeft, results_);
    resultsTotal_->setObjectName(QStringLiteral("results total"));
    resultsTotal_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(resultsTotal_);
    header->addStretch(0);
    header->addSpacing(8);
    resultsTiming_ = find_pane::caption(QStringLiteral("search timing"), results_);
    resultsTiming_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(resultsTiming_);
    column->addLayout(header);

    // The chips scroll sideways when the pane is narrow, without a bar.
    auto* scroll = new QScrollArea(results_);
    scroll->setObjectName(QStringLiteral("results chips"));
    // Only a holder: Tab goes to the chips in it, which it scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent yet: setWidget() below makes the scroll area its owner.
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(row);
    chips->setContentsMargins(12, 8, 12, 8);
    chips->setSpacing(8);
    using find_pane::Choice;
    // Each chip gets a reader and a writer for its filter and no value of its own, so the model
    // stays the one place where the choice is kept.
    kindChip_ = new Chip(QString(), false,
                         find_pane::choices<std::optional<Kind>>(
                             QStringLiteral("Kind"), find_pane::kindChoices(), [this] { return find_.kindFilter(); },
                             [this](std::optional<Kind> kind) { find_.setKindFilter(kind); }),
                         row);
    kindChip_->setObjectName(QStringLiteral("kind chip"));
    // The empty optional stands for no limit, and is kept apart from a limit of 0 bytes.
    std::vector<Choice<std::optional<int64_t>>> sizes{{QStringLiteral("Any"), std::nullopt}};
    for (int64_t bytes : FindTexts::sizeSteps) sizes.push_back({FindTexts::sizeLabel(bytes), bytes});
    sizeChip_ = new Chip(QString(), false,
                         find_pane::choices<std::optional<int64_t>>(
                             QStringLiteral("Size"), std::move(sizes), [this] { return find_.sizeFilter(); },
                             [this](std::optional<int64_t> bytes) { find_.setSizeFilter(bytes); }),
                         row);
    sizeChip_->setObjectName(QStringLiteral("size chip"));
    std::vector<Choice<AgeFilter>> ages;
    for (AgeFilter age : {AgeFilter::any, AgeFilter::month, AgeFilter::sixMonths, AgeFilter::year})
        ages.push_back({FindTexts::ageLabel(age), age});
    ageChip_ = new Chip(QString(), false,
                        find_pane::choices<AgeFilter>(
                            QStringLiteral("Modified"), std::move(ages), [this] { return find_.ageFilter(); },
                            [this](AgeFilter age) { find_.setAgeFilter(age); }),
                        row);
    ageChip_->setObjectName(QStringLiteral("modified chip"));
    std::vector<Choice<SearchFilters::ItemType>> types;
    for (auto type : {SearchFilters::ItemType::any, SearchFilters::ItemType::files, SearchFilters::ItemType::folders})
        types.push_back({FindTexts::typeMenuLabel(type), type});
    typeChip_ = new Chip(QString(), false,
                         find_pane::choices<SearchFilters::ItemType>(
                             QStringLiteral("Type"), std::move(types), [this] { return find_.typeFilter(); },
                             [this](SearchFilters::ItemType type) { find_.setTypeFilter(type); }),
                         row);
    typeChip_->setObjectName(QStringLiteral("type chip"));
    for (Chip* chip : {kindChip_, sizeChip_, ageChip_, typeChip_}) chips->addWidget(chip);
    chips->addStretch(1);
    scroll->setWidget(row);
    // The scroll area fills its widget with the window colour; the chips
    // stand on the pane's surface instead.
    row->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // The chip's height plus the row's margins of 8 above and 8 below; change them together, or
    // the chips are cut off or can scroll up and down.
    scroll->setFixedHeight(Chip::height + 16);
    column->addWidget(scroll);

    resultsContent_ = new QStackedWidget(results_);
    // The message must be added first: showResults() and message() know it as index 0.
    resultsContent_->addWidget(find_pane::centred(resultsMessage_, resultsContent_));
    column->addWidget(resultsContent_, 1);
    pages_->addWidget(results_);
}

// The same plan as the results page, with the chips in the header line. The kind chosen here is
// separate from the search's kind filter, so changing one leaves the other as it was.
void FindPane::buildLargest() {
    largest_ = new QWidget(pages_);
    largest_->setObjectName(QStringLiteral("largest pane"));
    auto* column = new QVBoxLayout(largest_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title and note are already in the layout that comes back; the timing and the chips are
    // added after them.
    QHBoxLayout* header = find_pane::titledHeader(FindTexts::largestTitle, FindTexts::largestNote,
                                                  QStringLiteral("largest heading"), largest_);
    largestTiming_ = find_pane::caption(QStringLiteral("largest timing"), largest_);
    largestTiming_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(largestTiming_, 0, Qt::AlignVCenter);
    largestKindChip_ = new Chip(QString(), false,
                                find_pane::choices<std::optional<Kind>>(
                                    QStringLiteral("Kind"), find_pane::kindChoices(),
                                    [this] { return find_.largestKind(); },
                                    [this](std::optional<Kind> kind) { find_.setLargestKind(kind); }),
                                largest_);
    largestKindChip_->setObjectName(QStringLiteral("largest kind chip"));
    header->addWidget(largestKindChip_, 0, Qt::AlignVCenter);
    std::vector<find_pane::Choice<int64_t>> limits;
    for (int64_t limit : FindTexts::limitSteps) limits.push_back({FindTexts::topLabel(limit), limit});
    showChip_ = new Chip(QString(), false,
                         find_pane::choices<int64_t>(
                             QStringLiteral("Show"), std::move(limits), [this] { return find_.largestLimit(); },
                             [this](int64_t limit) { find_.setLargestLimit(limit); }),
                         largest_);
    showChip_->setObjectName(QStringLiteral("show chip"));
    header->addWidget(showChip_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    largestContent_ = new QStackedWidget(largest_);
    // Index 0 again, which showLargest() and message() count on.
    largestContent_->addWidget(find_pane::centred(largestMessage_, largestContent_));
    column->addWidget(largestContent_, 1);
    pages_->addWidget(largest_);
}

// Makes a list and joins its signals. No parent is passed: the stacked widget that a results or
// largest list is added to becomes its owner.
FoundTable* FindPane::makeTable(bool ranked, const QString& name, bool opened) {
    auto* table = new FoundTable(map_, ranked, opened, name);
    // This request goes straight to the model; the ones below are passed on as the pane's own
    // signals, for its owner to answer.
    connect(table, &FoundTable::showInOutlineRequested, &find_, &FindModel::showInOutline);
    connect(table, &FoundTable::contextMenuRequested, this, &FindPane::contextMenuRequested);
    connect(table, &FoundTable::quickLookRequested, this, &FindPane::quickLookRequested);
    connect(table, &FoundTable::chosenChanged, this, &FindPane::chosenChanged);
    return table;
}

bool FindPane::measurements() const {
    return storage_ && storage_->boolean(StorageKeys::showMeasurements, false);
}

// A run hides the pages behind the placeholder and also counts as busy for the unused apps. An
// unchanged value returns early, since showPage() would drop a waiting focus wish.
void FindPane::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    showPage();
    showUnusedBusy();
}

void FindPane::setDeleting(bool deleting) {
    if (deleting == deleting_) return;
    deleting_ = deleting;
    showUnusedBusy();
}

void FindPane::setReadOnly(bool readOnly) { unused_->setReadOnly(readOnly); }

// Either cause is enough: when a run ends during a delete, the unused apps stay busy until the
// delete ends too.
void FindPane::showUnusedBusy() { unused_->setBusy(running_ || deleting_); }

// Read from the stack, not kept in a field of its own, so the answer can't differ from what is on
// show.
FindPane::Page FindPane::page() const {
    QWidget* shown = pages_->currentWidget();
    if (shown == results_) return Page::results;
    if (shown == largest_) return Page::largest;
    if (shown == unused_) return Page::unused;
    if (shown == empty_) return Page::empty;
    return Page::placeholder;
}

void FindPane::showPage() {
    QWidget* wanted = empty_;
    // A run comes before the chosen view. The view is read again when the run ends, so a choice
    // made meanwhile takes effect then.
    if (running_) {
        wanted = placeholder_->parentWidget();
    } else {
        switch (find_.explore()) {
        case ExploreView::mapAndOutline: wanted = results_; break;
        case ExploreView::largestFiles: wanted = largest_; break;
        case ExploreView::cleanup: wanted = empty_; break;
        case ExploreView::unusedApps: wanted = unused_; break;
        }
    }
    pages_->setCurrentWidget(wanted);
    // Another page: a focus wished for the last one's list is dropped.
    focusWanted_ = false;
}

void FindPane::showChips() {
    kindChip_->setTitle(FindTexts::kindChipTitle(find_.kindFilter()));
    // A chip is on when its filter narrows the list, so an empty optional or the `any` value
    // leaves it off.
    kindChip_->setOn(find_.kindFilter().has_value());
    sizeChip_->setTitle(FindTexts::sizeChipTitle(find_.sizeFilter()));
    sizeChip_->setOn(find_.sizeFilter().has_value());
    ageChip_->setTitle(FindTexts::ageChipTitle(find_.ageFilter()));
    ageChip_->setOn(find_.ageFilter() != AgeFilter::any);
    typeChip_->setTitle(FindTexts::typeChipTitle(find_.typeFilter()));
    typeChip_->setOn(find_.typeFilter() != SearchFilters::ItemType::any);
    largestKindChip_->setTitle(FindTexts::kindChipTitle(find_.largestKind()));
    largestKindChip_->setOn(find_.largestKind().has_value());
    // The limit is a choice of length, never a filter: never on.
    showChip_->setTitle(FindTexts::showChipTitle(find_.largestLimit()));
}

// Brings the results page in line with the model, in three cases. Null results mean that a search
// is still going, an empty list that nothing matched, and rows that the table is shown. If the
// table had the keyboard when a search began, that is remembered until the answer comes: rows give
// the keyboard back to the table, no rows send it to the search field.
void FindPane::showResults() {
    const auto& results = find_.results();
    resultsHeading_->setText(FindTexts::resultsHeading(results.get(), find_.query()));
    resultsTotal_->setVisible(results != nullptr);
    if (results) resultsTotal_->setText(Formats::bytes(results->total));
    showTiming();
    if (!results || results->rows.empty()) {
        // The list held the keyboard and its last match went: the search
        // field takes it, not the first widget Qt finds after the list.
        const QWidget* focus = window()->focusWidget();
        const bool held = resultsHeldKeyboard_ ||
                          (resultsTable_ && focus && resultsContent_->currentWidget() == resultsTable_ &&
                           (focus == resultsTable_ || resultsTable_->isAncestorOf(focus)));
        resultsMessage_->setText(results ? FindTexts::nothingMatches : FindTexts::searching);
        resultsContent_->setCurrentIndex(0);
        // Kept only while the answer is outstanding. With an empty answer the search field is
        // asked to take the keyboard instead, and the flag is cleared.
        resultsHeldKeyboard_ = held && !results;
        if (held && results) find_.requestSearchFocus();
        // Sent on this path as well as after a filled list, so a listener hears of each update,
        // empty or not.
        Q_EMIT resultsShown();
        return;
    }
    // Made for the first results that have rows, then kept and filled again by later ones.
    if (!resultsTable_) {
        resultsTable_ = makeTable(false, QStringLiteral("Search results"));
        resultsContent_->addWidget(resultsTable_);
        // Made after the rest of the window: Tab reaches it after the chips
        // above it, not after everything else.
        QWidget::setTabOrder(typeChip_, resultsTable_);
    }
    resultsTable_->show(results);
    resultsContent_->setCurrentWidget(resultsTable_);
    // After the switch, so the table is the current page when it takes focus. The exchange clears
    // the flag, or each later update would pull the keyboard back to the list.
    if (std::exchange(resultsHeldKeyboard_, false)) resultsTable_->setFocus(Qt::OtherFocusReason);
    Q_EMIT resultsShown();
}

void FindPane::showTiming() {
    const auto& results = find_.results();
    // Needs both a result to time and the setting; without results the old text stays in the
    // hidden label.
    resultsTiming_->setVisible(results && measurements());
    if (results) resultsTiming_->setText(FindTexts::searchTiming(find_.searchReport(), results->elapsed));
}

// Unlike the search results, only a missing list shows the message here; a list without rows still
// goes to the table.
void FindPane::showLargest() {
    const auto& largest = find_.largest();
    largestTiming_->setVisible(largest && measurements());
    if (!largest) {
        largestMessage_->setText(FindTexts::findingLargest);
        largestContent_->setCurrentIndex(0);
        return;
    }
    largestTiming_->setText(FindTexts::foundIn(largest->elapsed));
    if (!largestTable_) {
        largestTable_ = makeTable(true, QStringLiteral("Largest files"));
        largestContent_->addWidget(largestTable_);
        // Qt puts a late widget at the end of the Tab order, so it is moved to follow the last
        // chip in the header.
        QWidget::setTabOrder(showChip_, largestTable_);
    }
    // An empty list is an empty table, without a message.
    largestTable_->show(largest);
    largestContent_->setCurrentWidget(largestTable_);
    // Answers a focusTable() that came while the files were still being looked for. It has to
    // follow the switch above, since table() counts a list only when it is the current one.
    if (focusWanted_) focusTable();
}

// The list now on show, or null while a message stands in its place or the page has none. The
// unused apps' pane answers for itself, and its table may be null too.
FoundTable* FindPane::table() const {
    if (page() == Page::results && resultsTable_ && resultsContent_->currentWidget() == resultsTable_)
        return resultsTable_;
    if (page() == Page::largest && largestTable_ && largestContent_->currentWidget() == largestTable_)
        return largestTable_;
    if (page() == Page::unused) return unused_->table();
    return nullptr;
}

// Gives the keyboard to the list on show, or leaves a wish that is met when the list comes. Call
// it after changing the view, not before: showPage() drops the wish.
void FindPane::focusTable() {
    FoundTable* shown = table();
    focusWanted_ = !shown;
    if (shown) shown->focusResults();
}

void FindPane::addShowInOutline(QMenu& menu, const std::vector<uint32_t>& nodes) {
    // With no list on show the menu is left as it is.
    if (FoundTable* shown = table()) shown->addShowInOutline(menu, nodes);
}

// The results heading changes with the query and is read from its label; the other two titles are
// fixed. The placeholder and the blank page have none.
QString FindPane::heading() const {
    switch (page()) {
    case Page::results: return resultsHeading_->text();
    case Page::largest: return FindTexts::largestTitle;
    case Page::unused: return FindTexts::unusedTitle;
    default: return {};
    }
}

QString FindPane::message() const {
    switch (page()) {
    case Page::placeholder: return placeholder_->text();
    // Index 0 is the message. With the table on top the label still holds its last text, which
    // must not be reported.
    case Page::results: return resultsContent_->currentIndex() == 0 ? resultsMessage_->text() : QString();
    case Page::largest: return largestContent_->currentIndex() == 0 ? largestMessage_->text() : QString();
    case Page::unused: return unused_->message();
    case Page::empty: return {};
    }
    return {};
}

QString FindPane::total() const {
    // The hidden label keeps the total of an earlier search, so the model is asked whether there
    // are results at all.
    return page() == Page::results && find_.results() ? resultsTotal_->text() : QString();
}

QString FindPane::timing() const {
    // isHidden() looks at the label's own flag, so the answer holds even while the window is not
    // on screen; isVisible() would be false then.
    if (page() == Page::results && !resultsTiming_->isHidden()) return resultsTiming_->text();
    if (page() == Page::largest && !largestTiming_->isHidden()) return largestTiming_->text();
    return {};
}

// The chips of the page on show, from left to right; an empty list on the placeholder and the
// blank page.
std::vector<Chip*> FindPane::chips() const {
    if (page() == Page::results) return {kindChip_, sizeChip_, ageChip_, typeChip_};
    if (page() == Page::largest) return {largestKindChip_, showChip_};
    if (page() == Page::unused) return {unused_->spanChip()};
    return {};
}

void FindPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the card's surface is painted here; the area outside its rounded corners is left to
    // whatever lies behind the pane.
    painter.fillPath(Shapes::continuousRoundedRect(rect(), radius), Palette::surface());
}

void FindPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Done after each change of size, and with the radius that paintEvent() uses, so that the
    // pages and the painted card keep the same corners.
    clipToCard(*pages_, *this, radius);
}

}  // namespace varnel
