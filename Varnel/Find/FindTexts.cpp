/*
 * Turns filter values, counts, sizes and times into the words the find panes show. Short labels
 * are the base, and the chip titles and messages put a prefix or a sentence around them, so a
 * change to one label shows up everywhere it is used. Nothing is kept between calls, and the
 * numbers formatted through QLocale follow the default locale at the time of the call.
 */
#include "Varnel/Find/FindTexts.h"

#include <QLocale>

#include "Varnel/Design/Formats.h"

namespace varnel::FindTexts {

QString kindLabel(std::optional<Kind> kind) { return kind ? Formats::kindName(uint8_t(*kind)) : QStringLiteral("Any"); }

QString ageLabel(AgeFilter age) {
    switch (age) {
    case AgeFilter::any: return QStringLiteral("Any");
    case AgeFilter::month: return QStringLiteral("Older than a month");
    case AgeFilter::sixMonths: return QStringLiteral("Older than six months");
    case AgeFilter::year: return QStringLiteral("Older than a year");
    }
    // Reached only by a value outside the enumerators, which gives an empty label. The switch has
    // no default, so compilers can warn when a new enumerator lacks a case.
    return {};
}

QString typeChipTitle(SearchFilters::ItemType type) {
    switch (type) {
    case SearchFilters::ItemType::any: return QStringLiteral("Type: Any");
    case SearchFilters::ItemType::files: return QStringLiteral("Type: Files");
    case SearchFilters::ItemType::folders: return QStringLiteral("Type: Folders");
    }
    return {};
}

QString typeMenuLabel(SearchFilters::ItemType type) {
    switch (type) {
    case SearchFilters::ItemType::any: return QStringLiteral("Files and folders");
    case SearchFilters::ItemType::files: return QStringLiteral("Files only");
    case SearchFilters::ItemType::folders: return QStringLiteral("Folders only");
    }
    return {};
}

// These words are also set inside sentences, after "Not opened in" and "unopened for", so they
// must read well there: hence "a year" in lower case with its article.
QString spanLabel(UnusedSpan span) {
    switch (span) {
    case UnusedSpan::threeMonths: return QStringLiteral("3 months");
    case UnusedSpan::sixMonths: return QStringLiteral("6 months");
    case UnusedSpan::year: return QStringLiteral("a year");
    }
    return {};
}

QString sizeLabel(int64_t bytes) { return QStringLiteral("Over %1").arg(Formats::bytes(bytes)); }

QString kindChipTitle(std::optional<Kind> kind) { return QStringLiteral("Kind: ") + kindLabel(kind); }

// Tests whether a size is present, not its value: a limit of 0 would still read "Over" and not
// "Any".
QString sizeChipTitle(std::optional<int64_t> bytes) {
    return QStringLiteral("Size: ") + (bytes ? sizeLabel(*bytes) : QStringLiteral("Any"));
}

QString ageChipTitle(AgeFilter age) { return QStringLiteral("Modified: ") + ageLabel(age); }

QString topLabel(int64_t limit) { return QStringLiteral("Top %1").arg(QLocale().toString(qlonglong(limit))); }

QString showChipTitle(int64_t limit) { return QStringLiteral("Show: ") + topLabel(limit); }

// A null list means still searching, while an empty list is a finished search and reads "0
// results". With 5,000 rows, a truncated list and the query x, an English locale gives "5,000+
// results for “x”".
QString resultsHeading(const FoundList* results, const QString& query) {
    const QString quoted = QStringLiteral("\u201C") + query + QStringLiteral("\u201D");
    if (!results) return query.isEmpty() ? QStringLiteral("Searching") : QStringLiteral("Searching for ") + quoted;
    const int64_t rows = int64_t(results->rows.size());
    QString heading = QLocale().toString(qlonglong(rows));
    if (results->truncated) heading += QLatin1Char('+');
    heading += rows == 1 ? QStringLiteral(" result") : QStringLiteral(" results");
    if (!query.isEmpty()) heading += QStringLiteral(" for ") + quoted;
    return heading;
}

// The cast drops the fraction: 1,999,999 ns reads "1 ms", and anything under a millisecond "0 ms".
QString foundIn(std::chrono::nanoseconds elapsed) {
    return QStringLiteral("found in %1 ms")
        .arg(qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// A report that is present but empty is still used as it is.
QString searchTiming(const std::optional<QString>& report, std::chrono::nanoseconds elapsed) {
    return report ? *report : foundIn(elapsed);
}

QString spanChipTitle(UnusedSpan span) { return QStringLiteral("Not opened in %1").arg(spanLabel(span)); }

QString noUnusedApps(UnusedSpan span) {
    return QStringLiteral("No apps in this scan have gone unopened for %1.").arg(spanLabel(span));
}

// A selection takes precedence over the totals, and `rows` and `total` are then ignored.
QString unusedSummary(int64_t chosen, int64_t chosenBytes, int64_t rows, int64_t total) {
    if (chosen > 0)
        return QStringLiteral("%1 selected \u00B7 %2").arg(QLocale().toString(qlonglong(chosen)), Formats::bytes(chosenBytes));
    if (rows == 1) return QStringLiteral("1 app \u00B7 %1").arg(Formats::bytes(total));
    // QString::number puts in no group separators: 1200 rows read "1200 apps", where 1200 chosen
    // read "1,200 selected" in an English locale.
    return QStringLiteral("%1 apps \u00B7 %2").arg(QString::number(rows), Formats::bytes(total));
}

}  // namespace varnel::FindTexts
