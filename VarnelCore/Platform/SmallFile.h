#pragma once
// Reading a small text file that someone else controls (a configuration
// file, an app's desktop entry) without trusting what is at its path: only a
// regular file is read, opened without blocking so a FIFO put in its place
// cannot hang the caller, and only its first `limit` bytes.

#include <cstddef>
#include <optional>
#include <string>

namespace varnel::SmallFile {

// The file's first `limit` bytes (symbolic links followed); absent when it
// cannot be opened or is no regular file.
std::optional<std::string> read(const std::string& path, size_t limit);

}  // namespace varnel::SmallFile
