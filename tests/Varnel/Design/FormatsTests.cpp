// Each formatter pinned by a table in three locales.

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include <QRawFont>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Scan/ScanError.h"

namespace varnel {
namespace {

const QLocale en(QLocale::English, QLocale::UnitedStates);
const QLocale de(QLocale::German, QLocale::Germany);
const QLocale fr(QLocale::French, QLocale::France);

struct Row {
    int64_t value;
    const char *en, *de, *fr;
};

void check(QString (*format)(int64_t, const QLocale&), const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(format(row.value, en), QString::fromUtf8(row.en)) << row.value;
        EXPECT_EQ(format(row.value, de), QString::fromUtf8(row.de)) << row.value;
        EXPECT_EQ(format(row.value, fr), QString::fromUtf8(row.fr)) << row.value;
    }
}

TEST(Formats, bytesInTheDecimalFileStyle) {
    check(&Formats::bytes, {
        {0, "0 bytes", "0 Byte", "0 octet"},
        {1, "1 byte", "1 Byte", "1 octet"},
        {999, "999 bytes", "999 Byte", "999 octets"},
        {1000, "1 KB", "1 KB", "1 ko"},
        {1499, "1 KB", "1 KB", "1 ko"},
        {1500, "2 KB", "2 KB", "2 ko"},
        {999'499, "999 KB", "999 KB", "999 ko"},
        {999'999, "1 MB", "1 MB", "1 Mo"},  // the unit is chosen after rounding
        {12'345'678, "12.3 MB", "12,3 MB", "12,3 Mo"},
        {20'000'000, "20 MB", "20 MB", "20 Mo"},
        {1'250'000'000, "1.25 GB", "1,25 GB", "1,25 Go"},
        {2'000'000'000, "2 GB", "2 GB", "2 Go"},
        {999'999'999, "1 GB", "1 GB", "1 Go"},
        {4'000'787'030'016, "4 TB", "4 TB", "4 To"},
        {-1500, "-2 KB", "-2 KB", "-2 ko"},
        {INT64_MAX, "9.22 EB", "9,22 EB", "9,22 Eo"},
    });
}

TEST(Formats, memoryInTheBinaryStyle) {
    check(&Formats::memory, {
        {1023, "1,023 bytes", "1.023 Byte", "1\u202F023 octets"},
        {1024, "1 KB", "1 KB", "1 ko"},
        {1536, "2 KB", "2 KB", "2 ko"},
        {1'572'864, "1.5 MB", "1,5 MB", "1,5 Mo"},
        {1'073'741'824, "1 GB", "1 GB", "1 Go"},
    });
}

TEST(Formats, counts) {
    check(&Formats::count, {
        {0, "0", "0", "0"},
        {999'999, "999,999", "999.999", "999\u202F999"},
        {1'000'000, "1.0M", "1,0M", "1,0M"},
        {12'549'999, "12.5M", "12,5M", "12,5M"},
    });
}

TEST(Formats, percentages) {
    const struct {
        double fraction;
        const char *en, *de, *fr;
    } rows[] = {
        // German and French keep the sign off the number with a no-break space.
        {0.0, "0%", "0\u00A0%", "0\u00A0%"},
        {0.42, "42%", "42\u00A0%", "42\u00A0%"},
        {0.996, "100%", "100\u00A0%", "100\u00A0%"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Formats::percent(row.fraction, en), QString::fromUtf8(row.en));
        EXPECT_EQ(Formats::percent(row.fraction, de), QString::fromUtf8(row.de));
        EXPECT_EQ(Formats::percent(row.fraction, fr), QString::fromUtf8(row.fr));
    }
}

// Fixed fraction digits, grouped, ties to the even neighbour.
TEST(Formats, numbersWithFixedDigits) {
    const struct {
        double value;
        int digits;
        const char *en, *de;
    } rows[] = {
        {2.5, 0, "2", "2"},       {3.5, 0, "4", "4"},           {9.6, 0, "10", "10"},
        {0.0, 1, "0.0", "0,0"},   {99.96, 1, "100.0", "100,0"}, {999.999, 0, "1,000", "1.000"},
        {45.6, 1, "45.6", "45,6"}, {2000, 0, "2,000", "2.000"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Formats::number(row.value, row.digits, en), QString::fromUtf8(row.en)) << row.value;
        EXPECT_EQ(Formats::number(row.value, row.digits, de), QString::fromUtf8(row.de)) << row.value;
    }
}

TEST(Formats, relativeDatesInNamedForm) {
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    const struct {
        qint64 seconds;  // from now
        const char *en, *de, *fr;
    } rows[] = {
        {0, "now", "jetzt", "maintenant"},
        {-45, "45 seconds ago", "vor 45 Sekunden", "il y a 45 secondes"},
        {-3 * 3600, "3 hours ago", "vor 3 Stunden", "il y a 3 heures"},
        {-86400, "yesterday", "gestern", "hier"},
        {-2 * 86400, "2 days ago", "vorgestern", "avant-hier"},
        {-10 * 86400, "last week", "letzte Woche", "la semaine derni\u00E8re"},
        {-45 * 86400, "last month", "letzten Monat", "le mois dernier"},
        {-3 * 365 * 86400, "3 years ago", "vor 3 Jahren", "il y a 3 ans"},
        {2 * 3600, "in 2 hours", "in 2 Stunden", "dans 2 heures"},
    };
    for (const auto& row : rows) {
        const QDateTime date = now.addSecs(row.seconds);
        EXPECT_EQ(Formats::relativeDate(date, now, en), QString::fromUtf8(row.en)) << row.seconds;
        EXPECT_EQ(Formats::relativeDate(date, now, de), QString::fromUtf8(row.de)) << row.seconds;
        EXPECT_EQ(Formats::relativeDate(date, now, fr), QString::fromUtf8(row.fr)) << row.seconds;
    }
}

// When a relative date reads otherwise: the next whole unit, or the next
// larger unit where that comes first. The oracle is relativeDate itself,
// a millisecond before and at the moment named.
TEST(Formats, relativeDatesChangeWhenTheNextChangeSays) {
    const QDateTime date(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    const struct {
        qint64 elapsedMs;
        qint64 next;
    } rows[] = {
        {0, 1000},
        {58'300, 700},                            // "58 seconds ago" until 59
        {59'999, 1},                              // then "1 minute ago"
        {60'000, 60'000},                         // minutes tick each minute
        {3'599'000, 1000},                        // the last minute's end: "1 hour ago"
        {3 * 3600'000 + 5, 3600'000 - 5},         // hours
        {29 * 86400'000LL, 86400'000},            // weeks end at 30 days, where months begin
        {364 * 86400'000LL, 86400'000},           // months end at 365 days
        {3 * 365 * 86400'000LL, 365 * 86400'000LL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.elapsedMs);
        const QDateTime now = date.addMSecs(row.elapsedMs);
        const qint64 next = Formats::relativeDateNextChange(date, now);
        EXPECT_EQ(next, row.next);
        const QString shown = Formats::relativeDate(date, now, en);
        EXPECT_EQ(Formats::relativeDate(date, now.addMSecs(next - 1), en), shown);
        EXPECT_NE(Formats::relativeDate(date, now.addMSecs(next), en), shown);
    }
    EXPECT_EQ(Formats::relativeDateNextChange(date, date.addSecs(-5)), 1000) << "a date ahead: each second";
}

TEST(Formats, errorTextNamesTheCaseAndItsValues) {
    const struct {
        std::exception_ptr error;
        const char* text;
    } rows[] = {
        {std::make_exception_ptr(ScanError::unreadableRoot("/home/ann", 13)), "unreadableRoot(path: \"/home/ann\", code: 13)"},
        {std::make_exception_ptr(ScanError::notAFolder("/etc/passwd")), "notAFolder(path: \"/etc/passwd\")"},
        {std::make_exception_ptr(ScanError::indexNotWritten(54)), "indexNotWritten(code: 54)"},
        {std::make_exception_ptr(ScanError::networkVolume("/mnt/nas")), "networkVolume(path: \"/mnt/nas\")"},
        {std::make_exception_ptr(ScanError::cancelled()), "cancelled"},
        {std::make_exception_ptr(IndexError::write("/a.varnel", 28)), "write(path: \"/a.varnel\", code: 28)"},
        {std::make_exception_ptr(IndexError::open("/a.varnel", 2)), "open(path: \"/a.varnel\", code: 2)"},
        {std::make_exception_ptr(IndexError::damaged("/a.varnel", "the header is short")),
         "damaged(path: \"/a.varnel\", reason: \"the header is short\")"},
        {std::make_exception_ptr(IndexError::outdated("/a.varnel", 3)), "outdated(path: \"/a.varnel\", version: 3)"},
        {std::make_exception_ptr(std::system_error(ENOENT, std::generic_category())), "No such file or directory"},
    };
    for (const auto& row : rows) {
        try {
            std::rethrow_exception(row.error);
        } catch (const std::exception& error) {
            // The same in every locale: no grouping of codes.
            for (const QLocale& locale : {en, de, fr}) {
                QLocale::setDefault(locale);
                EXPECT_EQ(Formats::errorText(error), QString::fromUtf8(row.text));
            }
        }
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace varnel

// Every view names kinds through this one table; a raw value beyond the
// known ones (a newer index, a damaged byte) reads as System, never out of range.
TEST(Formats, KindNamesByRawValue) {
    const char* expected[] = {"Other", "Apps", "Media", "Documents", "Developer", "System", "System", "System"};
    const uint8_t raws[] = {0, 1, 2, 3, 4, 5, 6, 255};
    for (size_t i = 0; i < std::size(raws); ++i) EXPECT_EQ(varnel::Formats::kindName(raws[i]), QString::fromLatin1(expected[i]));
}

// Names as shown: every control character becomes a mark the program's own
// fonts can draw (a missing glyph would show as an empty box, as hidden as
// the character itself), and the controls that reorder text become U+FFFD;
// the direction marks of right-to-left names stay.
TEST(Formats, NamesShowMarksTheProgramsFontsHave) {
    struct Case {
        std::string bytes;
        QString shown;
    };
    const std::vector<Case> cases{
        {"new\nline", QStringLiteral("new\u21B5line")},
        {"tab\there", QStringLiteral("tab\u21E5here")},
        {"cr\rhere", QStringLiteral("cr\uFFFDhere")},
        {std::string("nul\0x", 5), QStringLiteral("nul\uFFFDx")},
        {"esc\x1B[31m", QStringLiteral("esc\uFFFD[31m")},
        {"del\x7F", QStringLiteral("del\uFFFD")},
        {"rtl\u202Etxt.exe", QStringLiteral("rtl\uFFFDtxt.exe")},
        {"lre\u202Ax\u202Cy", QStringLiteral("lre\uFFFDx\uFFFDy")},
        {"iso\u2066x\u2069", QStringLiteral("iso\uFFFDx\uFFFD")},
        // A direction mark in an ordinary Hebrew or Arabic name moves no
        // text: it is the name's own and shows as it is.
        {"\u05E9\u05DC\u05D5\u05DD\u200F 2024.txt", QStringLiteral("\u05E9\u05DC\u05D5\u05DD\u200F 2024.txt")},
        {"\u0645\u0644\u0641\u200E (1).pdf", QStringLiteral("\u0645\u0644\u0641\u200E (1).pdf")},
        {"\u0645\u0644\u0641\u061C 3", QStringLiteral("\u0645\u0644\u0641\u061C 3")},
        {"bad\xFFutf", QStringLiteral("bad\uFFFDutf")},
        {"caf\xC3\xA9 ok", QStringLiteral("caf\u00E9 ok")},
    };
    for (const Case& c : cases) EXPECT_EQ(varnel::Formats::display(c.bytes), c.shown) << c.bytes;

    // Each mark is in the font itself, not only in some fallback font.
    for (const QFont& font : {varnel::Font::system(13), varnel::Font::system(13, QFont::Bold),
                              varnel::Font::varnelPath()}) {
        const QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid()) GTEST_SKIP() << "no font for " << font.family().toStdString();
        for (char16_t u = 0; u < 0x20; ++u) {
            const QString shown = varnel::Formats::display(QString(QChar(u)));
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(raw.supportsCharacter(shown.front()))
                << font.family().toStdString() << " lacks U+" << std::hex << int(shown.front().unicode());
        }
    }
}
