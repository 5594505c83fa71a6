/*
 * Converts a scan summary to a JSON object and back. The target and the access state travel as
 * words, the counts as signed 64-bit integers, and the bytes per kind as an array that may be
 * absent. Reading is strict: the first required member that is missing, mistyped or out of range
 * ends it with nothing, so a caller gets a complete summary or none. Members with unknown names
 * are ignored.
 */
#include "VarnelCore/Scan/ScanSummary.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace varnel {
namespace {

using json = nlohmann::json;

// A JSON integer within the signed 64-bit range; 1.0 and 1e3 are not integers.
bool readInteger(const json& value, int64_t& out) {
    // Must come before the general integer test, which unsigned numbers pass too.
    // 9223372036854775808, one above the signed maximum, is refused here instead of wrapping to a
    // negative count.
    if (value.is_number_unsigned()) {
        const uint64_t raw = value.get<uint64_t>();
        if (raw > uint64_t(std::numeric_limits<int64_t>::max())) return false;
        out = int64_t(raw);
        return true;
    }
    if (!value.is_number_integer()) return false;
    out = value.get<int64_t>();
    return true;
}

// A missing key and an unfit value both give false, and `out` then keeps its old value.
bool readMember(const json& object, const char* key, int64_t& out) {
    auto it = object.find(key);
    return it != object.end() && readInteger(*it, out);
}

// The pointer refers into `object`, so it holds only while that lives unchanged.
const std::string* stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

std::string_view toString(ScanSummary::Target target) {
    switch (target) {
    case ScanSummary::Target::startupDisk: return "startupDisk";
    case ScanSummary::Target::volume: return "volume";
    case ScanSummary::Target::folder: return "folder";
    }
    return "folder";
}

// The inverse of toString, so the spellings must stay in step. The match is exact: "Folder" gives
// nothing.
std::optional<ScanSummary::Target> scanTargetFromString(std::string_view raw) {
    if (raw == "startupDisk") return ScanSummary::Target::startupDisk;
    if (raw == "volume") return ScanSummary::Target::volume;
    if (raw == "folder") return ScanSummary::Target::folder;
    return std::nullopt;
}

// Nothing means there is no breakdown at all, which differs from a kind with 0 bytes.
std::optional<int64_t> ScanSummary::bytes(Kind kind) const {
    if (!kindBytes) return std::nullopt;
    return (*kindBytes)[static_cast<size_t>(kind)];
}

json ScanSummary::toJSON() const {
    json object = json::object();
    object["target"] = std::string(toString(target));
    object["fullDiskAccess"] = std::string(toString(fullDiskAccess));
    object["scannedBytes"] = scannedBytes;
    object["wholeBytes"] = wholeBytes;
    object["systemVolumeBytes"] = systemVolumeBytes;
    object["otherVolumesBytes"] = otherVolumesBytes;
    object["unaccountedBytes"] = unaccountedBytes;
    object["needsFullDiskAccess"] = needsFullDiskAccess;
    object["needsAdministrator"] = needsAdministrator;
    object["otherErrors"] = otherErrors;
    object["cloudOnlyItems"] = cloudOnlyItems;
    object["cloudOnlyBytes"] = cloudOnlyBytes;
    // The position in the array is the number of the Kind, so reordering kinds changes what
    // written summaries mean.
    if (kindBytes) object["kindBytes"] = *kindBytes;
    return object;
}

std::optional<ScanSummary> ScanSummary::fromJSON(const json& object) {
    if (!object.is_object()) return std::nullopt;
    ScanSummary summary;

    const std::string* target = stringMember(object, "target");
    const std::string* access = stringMember(object, "fullDiskAccess");
    if (target == nullptr || access == nullptr) return std::nullopt;
    auto targetValue = scanTargetFromString(*target);
    auto accessValue = fullDiskAccessFromString(*access);
    if (!targetValue || !accessValue) return std::nullopt;
    summary.target = *targetValue;
    summary.fullDiskAccess = *accessValue;

    // Stops at the first failure; the half-filled summary is local and is dropped.
    if (!readMember(object, "scannedBytes", summary.scannedBytes) ||
        !readMember(object, "wholeBytes", summary.wholeBytes) ||
        !readMember(object, "systemVolumeBytes", summary.systemVolumeBytes) ||
        !readMember(object, "otherVolumesBytes", summary.otherVolumesBytes) ||
        !readMember(object, "unaccountedBytes", summary.unaccountedBytes) ||
        !readMember(object, "needsFullDiskAccess", summary.needsFullDiskAccess) ||
        !readMember(object, "needsAdministrator", summary.needsAdministrator) ||
        !readMember(object, "otherErrors", summary.otherErrors) ||
        !readMember(object, "cloudOnlyItems", summary.cloudOnlyItems) ||
        !readMember(object, "cloudOnlyBytes", summary.cloudOnlyBytes))
        return std::nullopt;

    // An absent member and an explicit null are both accepted as no breakdown.
    auto kinds = object.find("kindBytes");
    if (kinds != object.end() && !kinds->is_null()) {
        // Another length cannot be matched to kinds by position, so it fails the whole summary.
        if (!kinds->is_array() || kinds->size() != kindCount) return std::nullopt;
        std::array<int64_t, kindCount> values{};
        for (size_t i = 0; i < values.size(); ++i) {
            if (!readInteger((*kinds)[i], values[i])) return std::nullopt;
        }
        summary.kindBytes = values;
    }
    return summary;
}

}  // namespace varnel
