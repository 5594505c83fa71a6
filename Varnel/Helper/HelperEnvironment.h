#pragma once
// What the helper client reaches the helper through: the socket, the
// authorization service that asks for the administrator password, the
// launch hash the current helper must report, and the waits. The installed
// program uses installed(); tests put a helper in a child process, their own
// authority and short waits in its place.
//
// Thread rule: the pointed-to objects are shared by every operation; both are
// safe to use from several threads at once.

#include <string>

#include "Varnel/Helper/HelperLink.h"
#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/Rights.h"

namespace varnel {

struct HelperEnvironment {
    Connector* connector = nullptr;
    Authority* authority = nullptr;
    std::string expectedHash;
    HelperTimings timings;

    // The helper's socket, polkit, and the hash of the installed helper
    // executable read now.
    static HelperEnvironment installed();
};

// The sentence for a helper that could not be verified, shared by the
// delete and the administrator scan.
inline constexpr const char* helperDidNotAnswer =
    "The helper did not start or answer. In Settings (File › Settings…), choose Set Up Again under Privileged helper, and "
    "give the administrator password if the system asks.";

}  // namespace varnel
