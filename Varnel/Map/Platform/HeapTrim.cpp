#include "Varnel/Map/Platform/HeapTrim.h"

#include <malloc.h>

namespace varnel {

void keepHeapTop() {
    // Setting the threshold also stops glibc from moving it (and the mmap
    // threshold) on its own, so the value holds for the process's life.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace varnel
