#pragma once
// Private sizes of partly cloned files: the bytes only that file holds. The
// walk notes the folders holding such files; this pass lists just those again
// and asks for the private sizes. Never fails: what cannot be read adds
// nothing.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnel::PrivateSizePass {

// File id -> private bytes, for partial clones only. Blocks until its threads
// (at most one per folder) have ended.
std::unordered_map<uint64_t, int64_t> run(const std::vector<std::string>& folders, int threads);

}  // namespace varnel::PrivateSizePass
