#pragma once
// What a scan window is asked to do when it is shown, and the changes on disk
// one scan window tells the others about. Plain values.

#include <cstdint>
#include <string>
#include <variant>

namespace varnel {

struct ScanIntent {
    enum class Case { scan, scanAsAdministrator, open };
    Case which = Case::open;
    std::string title;  // scan and scanAsAdministrator: the card's name, else the folder's last component
    int64_t used = 0;   // bytes: the card's used bytes, 0 when the target is no card's volume

    static ScanIntent scan(std::string title, int64_t used) { return {Case::scan, std::move(title), used}; }
    static ScanIntent scanAsAdministrator(std::string title, int64_t used) {
        return {Case::scanAsAdministrator, std::move(title), used};
    }
    static ScanIntent open() { return {}; }

    bool operator==(const ScanIntent&) const = default;
};

// Paths as users see them.
struct PathChange {
    struct Removed {
        std::string path;
        bool operator==(const Removed&) const = default;
    };
    struct Moved {
        std::string from;
        std::string toFolder;
        std::string name;
        bool operator==(const Moved&) const = default;
    };
    std::variant<Removed, Moved> change;
    bool operator==(const PathChange&) const = default;
};

}  // namespace varnel
