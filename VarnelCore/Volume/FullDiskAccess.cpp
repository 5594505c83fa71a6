/*
 * Converts the access state to and from its stored text, and derives the current state from one
 * environment variable, with granted as the answer unless that variable holds a recognised yes.
 */
#include "VarnelCore/Volume/FullDiskAccess.h"

#include <cstdlib>
#include <string>

#include "VarnelCore/Platform/Text.h"

namespace varnel {

std::string_view toString(FullDiskAccess access) {
    switch (access) {
    case FullDiskAccess::granted: return "granted";
    case FullDiskAccess::denied: return "denied";
    case FullDiskAccess::unknown: return "unknown";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "unknown";
}

std::optional<FullDiskAccess> fullDiskAccessFromString(std::string_view raw) {
    if (raw == "granted") return FullDiskAccess::granted;
    if (raw == "denied") return FullDiskAccess::denied;
    if (raw == "unknown") return FullDiskAccess::unknown;
    return std::nullopt;
}

FullDiskAccess checkFullDiskAccess() {
    const char* value = std::getenv("VarnelAssumeNoFullDiskAccess");
    if (value != nullptr) {
        // Lower-casing lets "TRUE" and "Yes" count too.
        const std::string setting = Text::lowercased(value);
        if (setting == "1" || setting == "true" || setting == "yes") return FullDiskAccess::denied;
    }
    return FullDiskAccess::granted;
}

}  // namespace varnel
