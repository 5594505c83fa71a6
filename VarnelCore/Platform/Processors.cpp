/*
 * Counts usable processors from the affinity mask, or from those online if that call fails; an
 * error of -1 becomes 1.
 */
#include "VarnelCore/Platform/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace varnel::Processors {

int active() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace varnel::Processors
