/*
 * Turns sizes, counts, dates, errors and names into the text the interface shows. Decimal and
 * binary sizes share one scaling loop and differ only in its base. The wording of a relative date
 * and the time until it changes read the same table of steps, so a change to one calculation has
 * to be matched in the other. Where ICU does the formatting and reports a failure, a QLocale text
 * takes its place. File names and paths pass through `display` before they are shown.
 */
#include "Varnel/Design/Formats.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include <QRegularExpression>
#include <QTimeZone>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/ScanTime.h"
#include "VarnelCore/Saved/SavedScan.h"
#include "VarnelCore/Scan/ScanError.h"

namespace varnel::Formats {
namespace {

// `prefixed` points to six unit names, indexed by how often the value was divided by the base,
// less one.
struct Units {
    QString one, many;  // the byte word, singular and plural
    const char* const* prefixed;
};

const Units& unitsOf(const QLocale& locale) {
    static const char* const english[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const char* const french[] = {"ko", "Mo", "Go", "To", "Po", "Eo"};
    static const Units en{QStringLiteral("byte"), QStringLiteral("bytes"), english};
    static const Units de{QStringLiteral("Byte"), QStringLiteral("Byte"), english};
    static const Units fr{QStringLiteral("octet"), QStringLiteral("octets"), french};
    // Only the language counts, not the country; languages other than German and French get the
    // English words.
    switch (locale.language()) {
    case QLocale::German: return de;
    case QLocale::French: return fr;
    default: return en;
    }
}

// The number with at most `decimals` decimals, trailing zeros dropped.
QString trimmed(double value, int decimals, const QLocale& locale) {
    QString text = locale.toString(value, 'f', decimals);
    // Only zeros behind a decimal point may go: "1.50" becomes "1.5" and "2.00" becomes "2", while
    // "100" stays whole.
    if (decimals > 0) {
        const QString point = locale.decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0'))) text.chop(1);
            if (text.endsWith(point)) text.chop(point.size());
        }
    }
    return text;
}

QString scaled(int64_t count, double base, const QLocale& locale) {
    const Units& units = unitsOf(locale);
    // The absolute value is taken as a double because the lowest int64 has no positive
    // counterpart.
    const double magnitude = std::fabs(double(count));
    if (magnitude < base) {
        const QString number = locale.toString(qlonglong(count));
        // French counts 0 and 1 as singular, English and German only 1.
        const bool singular = locale.language() == QLocale::French ? magnitude < 2 : magnitude == 1;
        return number + QLatin1Char(' ') + (singular ? units.one : units.many);
    }
    int unit = 0;
    double value = magnitude / base;
    while (true) {
        // Larger units show more decimals: 12,345 bytes is "12 KB", 1,234,567 is "1.2 MB" and
        // 1,234,567,890 is "1.23 GB" in English.
        const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
        const double factor = std::pow(10.0, decimals);
        // Decide the unit after rounding: 999,999 bytes is "1 MB", not "1000 KB".
        const double rounded = std::round(value * factor) / factor;
        // For 999,999 the first round gives 1000, which is not below the base, so the loop divides
        // again and gets 1.0 in MB. The test for unit 5 ends the loop at the last name in the
        // table.
        if (rounded < base || unit == 5) {
            QString number = trimmed(count < 0 ? -rounded : rounded, decimals, locale);
            return number + QLatin1Char(' ') + QString::fromLatin1(units.prefixed[unit]);
        }
        value /= base;
        ++unit;
    }
}

// The C locale (no LANG set) is English without ICU's plural rules, which
// would give "1 seconds ago": it is read as US English.
icu::Locale icuLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return icu::Locale("en_US");
    return icu::Locale(locale.name().toLatin1().constData());
}

// Both sides hold UTF-16, so the units are copied as they are. The length is passed because ICU's
// buffer need not end in a null.
QString fromICU(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString quoted(const std::string& text) {
    return QLatin1Char('"') + display(text) + QLatin1Char('"');
}

// The C library's English description of an errno (never localised, so
// the texts stay those tests and reports quote); empty for an unknown code.
QString systemDescription(int32_t code) {
    // Zero and negative codes are no errno values and get no lookup; the function itself returns
    // null for a number it does not know.
    const char* text = code > 0 ? ::strerrordesc_np(code) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

// The units of relative dates, largest first: a distance of at least
// `from` seconds is counted in whole `unitSeconds`.
struct RelativeStep {
    qint64 from;
    qint64 unitSeconds;
    URelativeDateTimeUnit unit;
};
// The order matters: the lookup takes the first step that fits, and `relativeDateNextChange`
// expects the next larger unit just before each entry. The last entry starts at 0, so it catches
// the short distances. Months count as 30 days and years as 365.
constexpr RelativeStep relativeSteps[] = {
    {365 * 86400, 365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, 30 * 86400, UDAT_REL_UNIT_MONTH},
    {7 * 86400, 7 * 86400, UDAT_REL_UNIT_WEEK},     {86400, 86400, UDAT_REL_UNIT_DAY},
    {3600, 3600, UDAT_REL_UNIT_HOUR},               {60, 60, UDAT_REL_UNIT_MINUTE},
    {0, 1, UDAT_REL_UNIT_SECOND},
};

// A distance of 90,000 seconds is below a week and at least 86,400, so it is counted in days. The
// return after the loop is reached only by a negative distance.
const RelativeStep* relativeStepOf(qint64 distance) {
    for (const RelativeStep& step : relativeSteps) {
        if (distance >= step.from) return &step;
    }
    return &relativeSteps[std::size(relativeSteps) - 1];
}

}  // namespace

QString bytes(int64_t count, const QLocale& locale) { return scaled(count, 1000.0, locale); }

QString memory(int64_t count, const QLocale& locale) { return scaled(count, 1024.0, locale); }

// Gives the milliseconds until `relativeDate` would word the same date differently, for a caller
// that wants to refresh the text no more often than needed. At 90,500 ms the distance is 90 s,
// counted in minutes; the next whole minute is at 120 s, so the result is 29,500. It is above zero
// for any past date, as `next` lies beyond the elapsed whole seconds.
qint64 relativeDateNextChange(const QDateTime& date, const QDateTime& now) {
    const qint64 elapsed = date.msecsTo(now);
    // A date ahead is rare (a clock set back): looked at again each second.
    if (elapsed < 0) return 1000;
    const qint64 distance = elapsed / 1000;
    const RelativeStep* step = relativeStepOf(distance);
    // The next whole unit, or the next larger unit's start where that comes first.
    qint64 next = (distance / step->unitSeconds + 1) * step->unitSeconds;
    // At 28 days the next whole week would be day 35, but months start at day 30, so that comes
    // first. The largest unit has no entry before it, hence the check.
    if (step != &relativeSteps[0]) next = std::min(next, (step - 1)->from);
    return next * 1000 - elapsed;
}

QString relativeDate(const QDateTime& date, const QDateTime& now, const QLocale& locale) {
    const qint64 seconds = now.secsTo(date);  // negative in the past
    const qint64 distance = seconds < 0 ? -seconds : seconds;
    const int sign = seconds < 0 ? -1 : 1;
    const RelativeStep* step = relativeStepOf(distance);
    // Whole units are cut, not rounded: 3 hours 50 minutes ago is 13,800 s, which gives -3 and "3
    // hours ago". ICU reads the sign as past or future.
    const double amount = double(sign * (distance / step->unitSeconds));
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) formatter.format(amount, step->unit, text, status);
    // Covers a failure to build the formatter as well as one while formatting, since both report
    // through `status`.
    if (U_FAILURE(status)) return locale.toString(date, QLocale::ShortFormat);
    return fromICU(text);
}

QString shortDate(uint32_t seconds, const QDateTime& now, const QLocale& locale) {
    // Tested first, so that zero shows as a dash and not as the first day of 2001.
    if (seconds == 0) return QStringLiteral("\u2014");
    if (std::optional<QString> beyond = scanTimeBeyondRange(seconds)) return *beyond;
    // Scan times count from 2001-01-01 00:00 UTC, 978,307,200 s after 1970.
    const QDate day = QDateTime::fromSecsSinceEpoch(978307200 + int64_t(seconds), now.timeZone()).date();
    const QDate today = now.date();
    if (day == today) return QStringLiteral("Today");
    if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
    // Day and abbreviated month in the order the locale writes its dates.
    const QString numeric = locale.dateFormat(QLocale::ShortFormat);
    // A short format such as "M/d/yy" puts the month first and gives "Mar 5", while "dd.MM.yy"
    // gives "5 Mar". The year is added only when it differs from the current one: "Mar 5, 2020" or
    // "5 Mar 2020".
    const bool monthFirst = numeric.indexOf(QLatin1Char('M')) < numeric.indexOf(QLatin1Char('d'));
    QString pattern = monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM");
    if (day.year() != today.year()) pattern += monthFirst ? QStringLiteral(", yyyy") : QStringLiteral(" yyyy");
    return locale.toString(day, pattern);
}

QString number(double value, int fractionDigits, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !format) return locale.toString(value, 'f', fractionDigits);
    // Equal minimum and maximum fix the number of decimals, so 1.5 with two digits shows as 1.50
    // and longer fractions are rounded.
    format->setMinimumFractionDigits(fractionDigits);
    format->setMaximumFractionDigits(fractionDigits);
    format->setGroupingUsed(true);
    icu::UnicodeString text;
    format->format(value, text);
    return fromICU(text);
}

// Takes a fraction, not a percentage: 0.256 becomes "26%". ICU multiplies by 100 and places the
// sign as the locale writes it; the fallback has to do both by hand.
QString percent(double fraction, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !format) return locale.toString(qRound(fraction * 100)) + QLatin1Char('%');
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(fraction, text);
    return fromICU(text);
}

QString count(int64_t value, const QLocale& locale) {
    if (value > -1'000'000 && value < 1'000'000) return locale.toString(qlonglong(value));
    // Rounded to tenths of a million before formatting: 12,345,678 gives 123.46, then 123, then
    // "12.3M". Below a million, the branch above shows the number in full.
    const double millions = std::round(double(value) / 100'000.0) / 10.0;
    return locale.toString(millions, 'f', 1) + QLatin1Char('M');
}

// Tries the program's own error types first, as their texts carry the path and code, then the
// standard library's, and last the plain `what()`. The texts for scan and index errors are fixed
// and not localised.
QString errorText(const std::exception& error) {
    if (const auto* scan = dynamic_cast<const ScanError*>(&error)) {
        switch (scan->which()) {
        case ScanError::Case::unreadableRoot:
            return QStringLiteral("unreadableRoot(path: %1, code: %2)").arg(quoted(scan->path())).arg(scan->code());
        case ScanError::Case::notAFolder: return QStringLiteral("notAFolder(path: %1)").arg(quoted(scan->path()));
        case ScanError::Case::indexNotWritten: return QStringLiteral("indexNotWritten(code: %1)").arg(scan->code());
        case ScanError::Case::networkVolume: return QStringLiteral("networkVolume(path: %1)").arg(quoted(scan->path()));
        case ScanError::Case::cancelled: return QStringLiteral("cancelled");
        }
    }
    if (const auto* index = dynamic_cast<const IndexError*>(&error)) {
        switch (index->which()) {
        case IndexError::Case::write:
            return QStringLiteral("write(path: %1, code: %2)").arg(quoted(index->path())).arg(index->code());
        case IndexError::Case::open:
            return QStringLiteral("open(path: %1, code: %2)").arg(quoted(index->path())).arg(index->code());
        case IndexError::Case::damaged:
            return QStringLiteral("damaged(path: %1, reason: %2)").arg(quoted(index->path()), quoted(index->reason()));
        case IndexError::Case::outdated:
            return QStringLiteral("outdated(path: %1, version: %2)").arg(quoted(index->path())).arg(index->version());
        }
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Takes the code's own message, because `what()` may put the thrower's words in front of
        // it.
        return QString::fromLocal8Bit(system->code().message());
    }
    return QString::fromLocal8Bit(error.what());
}

QString kindName(uint8_t raw) {
    switch (raw) {
    case 0: return QStringLiteral("Other");
    case 1: return QStringLiteral("Apps");
    case 2: return QStringLiteral("Media");
    case 3: return QStringLiteral("Documents");
    case 4: return QStringLiteral("Developer");
    // Catches every number above 4, so an unknown kind reads as "System" too.
    default: return QStringLiteral("System");
    }
}

QString dateAndTime(const QDateTime& moment, const QLocale& locale) {
    const QDateTime when = moment.toLocalTime();
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Drops the weekday with its comma and space: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and
    // the next step shortens the month to "MMM". The final trim removes a space left where the
    // weekday stood last.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    // The short time without seconds, which some locales' short form keeps.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(when.date(), format) + QStringLiteral(", ") + locale.toString(when.time(), time);
}

// An empty result means the stored number lies within the range and may be turned into a date;
// otherwise the text stands in for the date.
std::optional<QString> scanTimeBeyondRange(uint32_t stored) {
    if (ScanTime::isBeforeRange(stored)) return QStringLiteral("before 2001");
    if (ScanTime::isPastRange(stored)) return QStringLiteral("2137 or later");
    return std::nullopt;
}

QString notReadReason(int32_t code, bool yours) {
    switch (code) {
    case EACCES:
        // An administrator reads another's folder; one's own only lacks the
        // permission its owner gave it.
        return yours ? QStringLiteral("Permission denied: its read permission is off")
                     : QStringLiteral("Permission denied: needs an administrator scan");
    case EPERM: return QStringLiteral("Operation not permitted");
    case -1: return QStringLiteral("Left unopened: a protected folder");
    default: break;
    }
    // Codes without wording of their own keep their number beside the system's description: EIO
    // gives "Could not be read: Input/output error (error 5)". An unknown code shows the number
    // alone.
    const QString described = systemDescription(code);
    const QString number = QStringLiteral("(error ") + QString::number(code) + QLatin1Char(')');
    if (described.isEmpty()) return QStringLiteral("Could not be read ") + number;
    return QStringLiteral("Could not be read: ") + described + QLatin1Char(' ') + number;
}

QString notReadCause(int32_t code) {
    switch (code) {
    case EACCES: return QStringLiteral("permission denied");
    case EPERM: return QStringLiteral("operation not permitted");
    case -1: return QStringLiteral("left unopened");
    default: break;
    }
    QString described = systemDescription(code);
    if (described.isEmpty()) return QStringLiteral("error ") + QString::number(code);
    // The lower-case start lets the cause follow other words in a sentence, as in "input/output
    // error". The check above guarantees a first character to change.
    described[0] = described[0].toLower();
    return described;
}

QString display(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    // Goes through UTF-16 units and replaces one for one, so the length stays the same. Surrogate
    // pairs fall outside the tested ranges and pass unchanged.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The control pictures (U+2400 on) are in none of the fonts a
        // desktop installs by default: line feed and tab take arrows the
        // common fonts all have, any other control the replacement mark.
        if (u == '\n') {
            shown.push_back(QChar(char16_t(0x21B5)));  // ↵
        } else if (u == '\t') {
            shown.push_back(QChar(char16_t(0x21E5)));  // ⇥
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) ||
                   (u >= 0x2066 && u <= 0x2069)) {
            // The embeddings, overrides and isolates reorder what follows
            // them; the marks (U+200E, U+200F, U+061C) only set the
            // direction of the spaces and digits beside them, as an Arabic or
            // Hebrew name often asks, and stay the name's own.
            shown.push_back(QChar(char16_t(0xFFFD)));
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

// Bytes that are not valid UTF-8 become replacement marks, so a badly encoded name still shows.
// The explicit size keeps text behind a null byte.
QString display(const std::string& bytes) { return display(QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))); }

QString savedScanName(const SavedScan& saved, const std::string& startupName) {
    // A scan rooted at the data volume takes the startup volume's name instead of the last part of
    // its path.
    if (saved.rootPath == Firmlinks::dataVolume) return display(startupName);
    return display(Paths::lastComponent(saved.displayPath));
}

}  // namespace varnel::Formats
