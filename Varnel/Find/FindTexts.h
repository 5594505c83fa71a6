#pragma once
// The words of the find panes: headings, chip titles and menu items, the
// timing lines and the messages in place of a list. The same words name
// kinds, ages, types and spans in the chips and in the found tables. Pure
// functions of their arguments; counts and sizes in the locale's form.

#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>

#include "Varnel/Model/FindModel.h"
#include "VarnelCore/Find/Search.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel::FindTexts {

// "Any" for no kind.
QString kindLabel(std::optional<Kind> kind);
QString ageLabel(AgeFilter age);
// "Type: Any", "Type: Files", "Type: Folders".
QString typeChipTitle(SearchFilters::ItemType type);
// "Files and folders", "Files only", "Folders only".
QString typeMenuLabel(SearchFilters::ItemType type);
QString spanLabel(UnusedSpan span);
// "Over 1 GB".
QString sizeLabel(int64_t bytes);

QString kindChipTitle(std::optional<Kind> kind);
// "Size: Any" or "Size: Over 1 GB".
QString sizeChipTitle(std::optional<int64_t> bytes);
QString ageChipTitle(AgeFilter age);
// "Show: Top 1,000".
QString showChipTitle(int64_t limit);
// "Top 500".
QString topLabel(int64_t limit);

// The results pane's heading for the trimmed query: "Searching for “x”"
// while nothing is published, else "5,000+ results for “x”" (a truncated
// list), "1 result", "0 results".
QString resultsHeading(const FoundList* results, const QString& query);
// The search's timing line: its report when there is one, else
// "found in <n> ms" of the list's own query time.
QString searchTiming(const std::optional<QString>& report, std::chrono::nanoseconds elapsed);
// "found in <n> ms".
QString foundIn(std::chrono::nanoseconds elapsed);

// "Not opened in 6 months".
QString spanChipTitle(UnusedSpan span);
// "No apps in this scan have gone unopened for 6 months."
QString noUnusedApps(UnusedSpan span);
// The unused-apps footer's summary: "2 selected · 3.2 GB" while apps of the
// list are chosen, else "1 app · 80 MB" or "14 apps · 3.2 GB" (plain digits).
QString unusedSummary(int64_t chosen, int64_t chosenBytes, int64_t rows, int64_t total);

// The sizes, ages, kinds, limits and spans the chips offer, in menu order.
inline constexpr int64_t sizeSteps[] = {100'000'000, 1'000'000'000, 10'000'000'000};
inline constexpr int64_t limitSteps[] = {100, 500, 1000};

inline const QString runningPlaceholder =
    QStringLiteral("Search, Quick Wins, Largest Files and Unused Apps work once the scan ends.");
inline const QString searching = QStringLiteral("Searching\u2026");
inline const QString nothingMatches = QStringLiteral("Nothing matches.");
inline const QString findingLargest = QStringLiteral("Finding the largest files\u2026");
inline const QString largestTitle = QStringLiteral("Largest files");
// No note: only a folder another system made a package (an .app copied
// from a Mac) counts as one file, which a Linux home hardly holds, and an
// AppImage is one file already: nothing here needs saying.
inline const QString largestNote;
inline const QString unusedTitle = QStringLiteral("Unused apps");
inline const QString unusedNote =
    QStringLiteral("Flatpak apps, AppImages and apps in /opt you haven't opened, by when Linux last saw them run.");
inline const QString readingApps = QStringLiteral("Reading when your apps were last opened\u2026");
inline const QString revealApps = QStringLiteral("Show in File Manager");
inline const QString trashApps = QStringLiteral("Move to Trash\u2026");

}  // namespace varnel::FindTexts
