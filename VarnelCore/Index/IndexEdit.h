#pragma once
// One change to a saved scan, recorded in its edit journal and replayed into
// the mapped index in memory: an item removed, moved (and maybe renamed),
// put back where it was, or given a new modification time (a folder whose
// entries changed).

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

struct IndexEdit {
    // The numbers are the journal's operation codes.
    enum class Operation : uint8_t { remove = 1, move = 2, restore = 3, modified = 6 };

    Operation operation = Operation::remove;
    uint32_t node = 0;
    uint32_t folder = 0xFFFFFFFF;     // move: the target folder
    std::optional<std::string> name;  // move: the new name, absent when kept
    uint32_t time = 0;                // modified: the new time, in scan time (ScanTime.h)

    static IndexEdit remove(uint32_t node) { return {Operation::remove, node, 0xFFFFFFFF, std::nullopt}; }
    static IndexEdit move(uint32_t node, uint32_t folder, std::optional<std::string> name = std::nullopt) {
        return {Operation::move, node, folder, std::move(name)};
    }
    static IndexEdit restore(uint32_t node) { return {Operation::restore, node, 0xFFFFFFFF, std::nullopt}; }
    static IndexEdit modified(uint32_t node, uint32_t time) {
        return {Operation::modified, node, 0xFFFFFFFF, std::nullopt, time};
    }

    bool operator==(const IndexEdit&) const = default;
};

}  // namespace varnel
