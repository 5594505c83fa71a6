#pragma once
// The user at the machine's screen and keyboard, as systemd-logind sees it:
// the owner of the active session of seat0.
//
// Stateless: may be called from any thread.

#include <sys/types.h>

#include <optional>

namespace varnel::ActiveSeat {

// Absent when there is no logind, no seat0, or no active session on it.
std::optional<uid_t> user();

}  // namespace varnel::ActiveSeat
