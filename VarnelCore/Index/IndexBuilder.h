#pragma once
// Turns the parts of a finished walk into one index file: numbers every node,
// counts shared storage once, orders the tree and streams the columns from
// the mapped part files. Stateless; runs on the caller's thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexPart.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Index/RootInfo.h"

namespace varnel::IndexBuilder {

// Thrown by `write` when its caller asked it to stop.
struct Stopped : std::exception {
    const char* what() const noexcept override { return "the index build was stopped"; }
};

// Writes the index at `path` (atomically). Throws IndexError (a part file
// unreadable or inconsistent, or writing failed) or Stopped when `stopped`
// turns true; no file is left behind then. `stopped` is asked on the
// calling thread only, between every step and every column, so a stop
// takes effect within one column's time. `partsRead` is called
// once the part files are read and unmapped, while the index is still being
// written; `whileSyncing` runs once the file is complete, before it
// replaces `path` (FileWriter::commit).
void write(const std::string& path, const RootInfo& root, const std::vector<IndexPart>& parts,
           const std::unordered_map<uint64_t, int64_t>& privateSizes, const Firmlinks& firmlinks,
           const std::function<bool()>& stopped = [] { return false; },
           const std::function<void()>& partsRead = {}, const FileWriter::WhileSyncing& whileSyncing = {});

// The bytes of huge pages a build of `entries` entries takes before it
// gives any back (HugePagePool): those of its arrays a huge page long or
// longer. Read ahead of a build, to have that many pages ready.
size_t hugePagesTaken(uint64_t entries);

// The strings block: each string as a u32 byte length and its bytes.
std::vector<uint8_t> encodeStrings(const std::vector<std::string>& strings);

}  // namespace varnel::IndexBuilder
