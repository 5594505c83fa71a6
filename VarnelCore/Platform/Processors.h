#pragma once
// How many threads the work of a scan may use: the processors this process
// may run on (its affinity, so a scan confined to two cores uses two).

#include <cstddef>
#include <cstdint>

namespace varnel::Processors {

// Processors in the affinity mask of this process, at least 1.
int active();

// Threads for one pass over `nodes` nodes: 1 below 65,536 nodes, where
// starting threads costs more than it saves; else the active processors, at
// most `most`.
size_t forNodes(uint64_t nodes, size_t most);

}  // namespace varnel::Processors
