#include "VarnelCore/Saved/SavedScan.h"

#include <limits.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "VarnelCore/Platform/Checksum.h"
#include "VarnelCore/Paths/PercentEncoding.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

using json = nlohmann::json;

// The longest path the system takes: PATH_MAX counts the terminating NUL.
constexpr size_t longestPath = PATH_MAX - 1;
// A volume identity: a UUID text, and for a bind mount or a subvolume ":"
// and the root within the file system, a path.
constexpr size_t longestVolumeID = 64 + longestPath;

// The member that keeps a text's exact bytes when they are not UTF-8.
std::string bytesKey(const char* key) { return std::string(key) + "Bytes"; }

constexpr int64_t secondsPerDay = 86400;
constexpr int64_t earliestDate = -62167219200;  // 0000-01-01T00:00:00Z
constexpr int64_t latestDate = 253402300799;    // 9999-12-31T23:59:59Z

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms; exact for every year here).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month, day;
};

Civil civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    return {int64_t(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned daysInMonth(int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

std::string formatDate(int64_t seconds) {
    seconds = std::clamp(seconds, earliestDate, latestDate);
    int64_t days = seconds / secondsPerDay;
    int64_t within = seconds % secondsPerDay;
    if (within < 0) {
        within += secondsPerDay;
        days -= 1;
    }
    const Civil date = civilFromDays(days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year), date.month, date.day,
                  int(within / 3600), int(within / 60 % 60), int(within % 60));
    return text;
}

std::optional<int64_t> parseDate(std::string_view text) {
    if (text.size() < 20) return std::nullopt;
    const auto number = [&](size_t at, size_t count) -> int {
        int value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 0 || text[4] != '-' || month < 1 || month > 12 || text[7] != '-' || day < 1 ||
        unsigned(day) > daysInMonth(year, unsigned(month)) || text[10] != 'T' || hour < 0 || hour > 23 ||
        text[13] != ':' || minute < 0 || minute > 59 || text[16] != ':' || second < 0 || second > 59)
        return std::nullopt;
    size_t at = 19;
    if (text[at] == '.') {
        const size_t digits = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == digits) return std::nullopt;
    }
    if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
    return daysFromCivil(year, unsigned(month), unsigned(day)) * secondsPerDay + hour * 3600 + minute * 60 + second;
}

bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool readString(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// A text member written by writeText: its exact bytes from "<key>Bytes" when
// that is there (it must then decode), else the member itself. At most
// `longest` bytes.
bool readText(const json& object, const char* key, size_t longest, std::string& out) {
    if (!readString(object, key, out)) return false;
    if (auto bytes = object.find(bytesKey(key)); bytes != object.end()) {
        if (!bytes->is_string()) return false;
        auto decoded = PercentEncoding::decode(bytes->get_ref<const std::string&>());
        if (!decoded) return false;
        out = std::move(*decoded);
    }
    return out.size() <= longest;
}

// Missing and null both read as absent (and "<key>Bytes" is then ignored).
bool readOptionalText(const json& object, const char* key, size_t longest, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    std::string text;
    if (!readText(object, key, longest, text)) return false;
    out = std::move(text);
    return true;
}

// JSON text holds only UTF-8: a text that is not (a folder named in another
// encoding) is written repaired, which every reader takes, and also byte for
// byte in "<key>Bytes", which this reader prefers.
void writeText(json& object, const char* key, const std::string& text) {
    std::string repaired = Text::repairedUTF8(text);
    if (repaired != text) object[bytesKey(key)] = PercentEncoding::encode(text);
    object[key] = std::move(repaired);
}

bool readDate(const json& object, const char* key, int64_t& out) {
    std::string text;
    if (!readString(object, key, text)) return false;
    auto seconds = parseDate(text);
    if (!seconds) return false;
    out = *seconds;
    return true;
}

}  // namespace

namespace {

// A check's sum as 16 lower-case hex digits.
std::string sumText(uint64_t sum) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum));
    return text;
}

// The record's members but "check", sorted by name at every level
// (nlohmann::json keeps object members in a std::map).
json membersOf(const SavedScan& scan) {
    json object = json::object();
    object["id"] = scan.id;
    writeText(object, "rootPath", scan.rootPath);
    writeText(object, "displayPath", scan.displayPath);
    if (scan.volumeUUID) writeText(object, "volumeUUID", *scan.volumeUUID);
    if (scan.volumeName) writeText(object, "volumeName", *scan.volumeName);
    writeText(object, "pathInVolume", scan.pathInVolume);
    object["scanned"] = formatDate(scan.scanned);
    object["updated"] = formatDate(scan.updated);
    object["asAdministrator"] = scan.asAdministrator;
    object["items"] = scan.items;
    object["summary"] = scan.summary.toJSON();
    if (scan.namesCheck) {
        object["namesCheck"] = {{"bytes", scan.namesCheck->bytes},
                                {"nodes", scan.namesCheck->nodes},
                                {"sum", sumText(scan.namesCheck->sum)}};
    }
    for (const auto& [key, check] :
         {std::pair{"sizesCheck", &scan.sizesCheck}, std::pair{"columnsCheck", &scan.columnsCheck}}) {
        if (*check) object[key] = {{"nodes", (*check)->nodes}, {"sum", sumText((*check)->sum)}};
    }
    return object;
}

bool readCount(const json& object, const char* key, int64_t& out) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_number_unsigned() ||
        member->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    out = int64_t(member->get<uint64_t>());
    return true;
}

// A check's "sum": 16 lower-case hex digits.
bool readSum(const json& check, uint64_t& out) {
    std::string sum;
    if (!readString(check, "sum", sum) || sum.size() != 16) return false;
    out = 0;
    for (char c : sum) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'a' && c <= 'f')) return false;
        out = (out << 4) | uint64_t(digit ? c - '0' : c - 'a' + 10);
    }
    return true;
}

// Absent members read as a record without the check; a member that is there
// must be whole.
bool readNamesCheck(const json& object, std::optional<SavedScan::NamesCheck>& out) {
    auto member = object.find("namesCheck");
    if (member == object.end()) return true;
    if (!member->is_object()) return false;
    SavedScan::NamesCheck check;
    if (!readCount(*member, "bytes", check.bytes) || !readCount(*member, "nodes", check.nodes) ||
        !readSum(*member, check.sum))
        return false;
    out = check;
    return true;
}

// {"nodes": a count; "sum"}, as the names check is read.
bool readNodesCheck(const json& object, const char* key, std::optional<SavedScan::SizesCheck>& out) {
    auto member = object.find(key);
    if (member == object.end()) return true;
    if (!member->is_object()) return false;
    SavedScan::SizesCheck check;
    if (!readCount(*member, "nodes", check.nodes) || !readSum(*member, check.sum)) return false;
    out = check;
    return true;
}

// "check": the CRC-32C of the record's other members written compactly, as
// eight hex digits. It is taken of what was read, written again, so that
// only a change of what the record says fails it. A record written before it
// has none and is read unchecked.
std::string checkOf(const json& members) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  unsigned(Checksum::crc32c(members.dump(-1, ' ', false, json::error_handler_t::replace))));
    return text;
}

}  // namespace

std::string toJSON(const SavedScan& scan) {
    json object = membersOf(scan);
    object["check"] = checkOf(object);
    return object.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<SavedScan> fromJSON(std::string_view text) {
    if (text.size() > SavedScan::longestRecord) return std::nullopt;
    const json object = json::parse(text.begin(), text.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;

    SavedScan scan;
    if (!readString(object, "id", scan.id) || !isUUIDText(scan.id) ||
        !readText(object, "rootPath", longestPath, scan.rootPath) ||
        !readText(object, "displayPath", longestPath, scan.displayPath) ||
        !readOptionalText(object, "volumeUUID", longestVolumeID, scan.volumeUUID) ||
        !readOptionalText(object, "volumeName", longestPath, scan.volumeName) ||
        !readText(object, "pathInVolume", longestPath, scan.pathInVolume) ||
        !readDate(object, "scanned", scan.scanned) || !readDate(object, "updated", scan.updated))
        return std::nullopt;

    auto administrator = object.find("asAdministrator");
    if (administrator == object.end() || !administrator->is_boolean()) return std::nullopt;
    scan.asAdministrator = administrator->get<bool>();

    auto items = object.find("items");
    if (items == object.end()) return std::nullopt;
    if (items->is_number_unsigned()) {
        if (items->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        scan.items = int64_t(items->get<uint64_t>());
    } else if (items->is_number_integer()) {
        scan.items = items->get<int64_t>();
    } else {
        return std::nullopt;
    }

    auto summary = object.find("summary");
    if (summary == object.end()) return std::nullopt;
    auto decoded = ScanSummary::fromJSON(*summary);
    if (!decoded) return std::nullopt;
    scan.summary = std::move(*decoded);
    if (!readNamesCheck(object, scan.namesCheck) || !readNodesCheck(object, "sizesCheck", scan.sizesCheck) ||
        !readNodesCheck(object, "columnsCheck", scan.columnsCheck))
        return std::nullopt;
    if (auto check = object.find("check"); check != object.end()) {
        if (!check->is_string() || check->get<std::string>() != checkOf(membersOf(scan))) return std::nullopt;
    }
    return scan;
}

}  // namespace varnel
