#pragma once
// The texts every window shows numbers in, formatted for a locale (the
// user's by default). Pure functions; any thread.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace varnel {
struct SavedScan;
}

namespace varnel::Formats {

// File sizes, decimal units (1 KB = 1000 bytes), the unit chosen by size:
// "0 bytes", "999 bytes", "1 KB", "12.3 MB", "1.25 GB". Kilobytes show no
// decimals, megabytes one, larger units two; trailing zeros are dropped.
// Negative counts keep their sign.
QString bytes(int64_t count, const QLocale& locale = QLocale());

// Memory, binary units (1 KB = 1024 bytes), otherwise as `bytes`.
QString memory(int64_t count, const QLocale& locale = QLocale());

// A past or future moment relative to `now`, in named form where the
// language has one ("yesterday", "last week", "in 2 hours"), by the largest
// whole unit of the distance: seconds, minutes, hours, days, weeks (from 7
// days), months (from 30 days), years (from 365 days).
QString relativeDate(const QDateTime& date, const QDateTime& now, const QLocale& locale = QLocale());

// Milliseconds from `now` until relativeDate of `date` may read otherwise
// (the next whole unit, or the next larger unit), at least 1; each second
// for a date ahead of `now`.
qint64 relativeDateNextChange(const QDateTime& date, const QDateTime& now);

// A moment in the local time zone as the inspector and the preview show it:
// the locale's long date without its weekday, the month abbreviated, and
// the short time without seconds: "Dec 15, 2026, 6:33 PM", "15 Dec 2026, 18:33".
QString dateAndTime(const QDateTime& moment, const QLocale& locale = QLocale());

// A stored modification time (whole seconds since 2001-01-01 00:00 UTC) as
// the outline and the found tables write it: "Today", "Yesterday", else day
// and abbreviated month in the locale's order, with the year outside the
// year of `now`; 0 (no date) gives "—".
QString shortDate(uint32_t seconds, const QDateTime& now, const QLocale& locale = QLocale());

// The text of a stored scan time that names no exact moment (ScanTime):
// "before 2001" for any time before 2001-01-01, "2137 or later" for one past
// the last second a scan can store; none for no date (0) and for an exact
// date, which each view words its own way.
std::optional<QString> scanTimeBeyondRange(uint32_t stored);

// A number in the locale's form with exactly `fractionDigits` digits after
// the point, grouped, rounded half to even: (2.5, 0) -> "2", (3.5, 0) ->
// "4", (1000, 1) -> "1,000.0".
QString number(double value, int fractionDigits, const QLocale& locale = QLocale());

// A fraction as a whole percentage in the locale's form: 0.42 -> "42%".
QString percent(double fraction, const QLocale& locale = QLocale());

// Item counts: grouped digits below a million ("999,999"), then millions
// with one decimal ("1.0M", "12.5M").
QString count(int64_t count, const QLocale& locale = QLocale());

// The name of a kind's raw value, as every view writes it: 0 "Other",
// 1 "Apps", 2 "Media", 3 "Documents", 4 "Developer"; 5 and every unlisted
// value "System" (as Palette::kind colours them).
QString kindName(uint8_t raw);

// The plain textual form of an error, appended after a colon in messages:
// for the program's own errors the case name, then in parentheses each
// labelled value as "label: value" joined by ", ", text in double quotes
// ("unreadableRoot(path: \"/x\", code: 13)"); for a system error the
// system's description; otherwise the exception's own text.
QString errorText(const std::exception& error);

// Why the scan could not read a folder, by the code of its read error
// (an errno, or -1 for a folder the scan's options leave unopened), in the
// system's words: 13 "Permission denied: needs an administrator scan" (for
// a folder of another owner), or, for one of the user's own (`yours`),
// "Permission denied: its read permission is off", which its owner can turn
// on; 1 "Operation not permitted", -1 "Left unopened: a protected folder",
// others "Could not be read: <the system's description> (error <code>)",
// or "Could not be read (error <code>)" for a code the system has no words for.
QString notReadReason(int32_t code, bool yours = false);
// The same cause as a short lower-case phrase that follows "Not read: ":
// "permission denied", "operation not permitted", "left unopened", else
// the system's description ("input/output error") or "error <code>".
QString notReadCause(int32_t code);

// A name or path as raw bytes on screen: read as UTF-8, bad bytes repaired
// (U+FFFD), and nothing in it able to deceive: a line feed shows as "↵"
// ("new\nline" shows "new↵line"), a tab as "⇥", every other control
// character as U+FFFD, and so do the controls that reorder text
// (bidirectional embeddings, overrides and isolates), so "rtl\u202Etxt.exe"
// never reads as "rtlexe.txt". The direction marks (U+200E, U+200F,
// U+061C), which an Arabic or Hebrew name may hold and which move no text,
// stay as they are. Every mark is in the common fonts. Only for showing: a
// path that touches the disk keeps its bytes.
QString display(const std::string& bytes);
QString display(const QString& text);

// What a saved scan is called on screen: the startup volume's name for a
// scan of the startup disk, else the last component of its display path.
QString savedScanName(const SavedScan& saved, const std::string& startupName);

}  // namespace varnel::Formats
