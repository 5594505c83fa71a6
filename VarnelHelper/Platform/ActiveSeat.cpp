/*
 * Asks logind for the uid alone; a negative return, whatever its errno, becomes nullopt.
 */
#include "VarnelHelper/Platform/ActiveSeat.h"

#include <systemd/sd-login.h>

namespace varnel::ActiveSeat {

std::optional<uid_t> user() {
    uid_t uid = 0;
    if (::sd_seat_get_active("seat0", nullptr, &uid) < 0) return std::nullopt;
    return uid;
}

}  // namespace varnel::ActiveSeat
