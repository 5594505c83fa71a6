#pragma once
// Mesa's software rasteriser (llvmpipe) allocates and frees its vertex
// buffers for every instance of an instanced draw. With glibc's default trim
// threshold each free at the top of the heap gives the memory back to the
// kernel and the next allocation faults it in again: measured on a 50,000-tile
// map at 1280 × 800, a frame took 270-400 ms that way and 40-50 ms with the
// top of the heap kept. Any thread; affects the whole process.

namespace varnel {

// Keeps up to 64 MiB of freed memory at the top of the heap instead of
// returning it at once. Idempotent.
void keepHeapTop();

}  // namespace varnel
