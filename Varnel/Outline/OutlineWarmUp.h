#pragma once
// Formats a date once with the outline's formats on a pool thread at
// start-up, so the locale data is loaded before the first outline shows.
// Returns at once; nothing waits for it.

namespace varnel::OutlineWarmUp {

void start();

}  // namespace varnel::OutlineWarmUp
