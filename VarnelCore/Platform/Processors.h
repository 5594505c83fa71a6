#pragma once
// How many threads the work of a scan may use: the processors this process
// may run on (its affinity, so a scan confined to two cores uses two).

namespace varnel::Processors {

// Processors in the affinity mask of this process, at least 1.
int active();

}  // namespace varnel::Processors
