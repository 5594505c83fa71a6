#pragma once
// Whether the process may read every user's private data. Linux keeps no
// consent database, so access is always granted, unless the environment
// variable VarnelAssumeNoFullDiskAccess (1, true or yes) asks the scan to act
// as if it were denied; the application sets it from its own setting.

#include <optional>
#include <string_view>

namespace varnel {

// Raw values "granted", "denied", "unknown" are stored in saved scans.
enum class FullDiskAccess { granted, denied, unknown };

std::string_view toString(FullDiskAccess access);
// Absent for any text but the three raw values (case matters).
std::optional<FullDiskAccess> fullDiskAccessFromString(std::string_view raw);

// Never fails; reads the environment, so do not call it while another thread
// changes the environment.
FullDiskAccess checkFullDiskAccess();

}  // namespace varnel
