#pragma once
// The numbers shown next to the map of a finished scan: what was scanned, how
// many bytes were found against how many the volume says are used, why
// folders were unreadable, what is cloud-only and how the bytes split by
// kind. Made once per scan, stored under "summary" in the saved scan's JSON.
// A plain value.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Volume/FullDiskAccess.h"
#include "VarnelCore/Volume/VolumeSpace.h"

namespace varnel {

class ScanIndex;

struct ScanSummary {
    // Raw values "startupDisk", "volume", "folder" are stored.
    enum class Target {
        startupDisk,  // the root is the startup disk's data volume ("/")
        volume,       // the root is the mount point of its volume
        folder,       // any other root
    };

    Target target = Target::folder;
    FullDiskAccess fullDiskAccess = FullDiskAccess::unknown;  // what the scan ran with
    int64_t scannedBytes = 0;       // total size of the root
    int64_t wholeBytes = 0;         // what the map shows as 100 %
    int64_t systemVolumeBytes = 0;  // startup disk only
    int64_t otherVolumesBytes = 0;  // startup disk only
    int64_t unaccountedBytes = 0;   // used bytes the scan did not find
    int64_t needsFullDiskAccess = 0;  // unreadable with EPERM, or a skipped consent folder
    int64_t needsAdministrator = 0;   // unreadable with EACCES
    int64_t otherErrors = 0;
    int64_t cloudOnlyItems = 0;
    int64_t cloudOnlyBytes = 0;  // their logical sizes
    // File bytes by Kind raw value; absent in summaries stored before kinds
    // were counted. Stored as saved scans have always held them: files only,
    // so they fall short of scannedBytes by the folders' and links' own
    // blocks. A legend that sets a folder's kinds beside the whole scan's
    // takes both from ScanIndex::kindTotals, which counts every node.
    std::optional<std::array<int64_t, kindCount>> kindBytes;

    bool operator==(const ScanSummary&) const = default;

    std::optional<int64_t> bytes(Kind kind) const;

    // What a scan of `root` covers, `volume` being the space of the volume
    // holding it: the startup disk when the root is its data volume
    // (Firmlinks::dataVolume, "/" on Linux), a volume when the root is its
    // volume's mount point, else a folder.
    static Target targetOf(const std::string& root, const std::optional<VolumeSpace>& volume);

    // Condenses a finished scan; `space` is VolumeSpace::read for every
    // caller but tests. Defined with the index code it walks, in its own file.
    static ScanSummary make(const ScanIndex& index, FullDiskAccess fullDiskAccess,
                            const std::function<std::optional<VolumeSpace>(const std::string&)>& space);

    // A JSON object of the fields by name; "kindBytes" only when present. The
    // object type keeps keys sorted, as saved scans are written.
    nlohmann::json toJSON() const;
    // Absent when a member other than "kindBytes" is missing, a count is not a
    // JSON integer that fits 64 bits, a raw value is unknown, or "kindBytes"
    // is neither null nor an array of six integers. Unknown members are ignored.
    static std::optional<ScanSummary> fromJSON(const nlohmann::json& object);
};

std::string_view toString(ScanSummary::Target target);
std::optional<ScanSummary::Target> scanTargetFromString(std::string_view raw);

}  // namespace varnel
