#pragma once
// Reading a walk back: every recorded row with its full path, and an
// independent listing of the same tree (readdir + lstat) to check it against.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexPart.h"

namespace varnel::test {

struct Row {
    uint64_t id = 0;
    uint64_t parent = 0;
    std::string path;
    uint8_t flags = 0;
    uint8_t category = 0;
    int64_t allocated = 0;
    int64_t logical = 0;
    uint32_t modified = 0;
    uint32_t owner = 0;
};

// Rows of all parts keyed by path. Fails the current test when a part's
// rows do not number 0..count-1 or a parent is not a recorded folder.
std::map<std::string, Row> readRows(const std::vector<IndexPart>& parts, const std::string& root);

struct Listed {
    uint8_t flags = 0;  // type, mount point and hard-linked bits
    int64_t allocated = 0;
    int64_t logical = 0;
    uint32_t modified = 0;
    uint32_t owner = 0;
    bool operator==(const Listed&) const = default;
};

// Everything below `root`, without following links or entering other devices.
std::map<std::string, Listed> listTree(const std::string& root);

}  // namespace varnel::test
