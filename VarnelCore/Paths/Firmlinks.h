#pragma once
// Translation between file-system (data-volume) paths and the paths users see.
// The list is text of "system TAB data" lines; Linux has none, so current()
// is empty and every path passes through unchanged. Immutable value.

#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class Firmlinks {
public:
    struct Link {
        std::string system;  // absolute path users see, e.g. /Users
        std::string data;    // path relative to the data volume, e.g. Users
        bool operator==(const Link&) const = default;
    };
    static constexpr std::string_view dataVolume = "/System/Volumes/Data";

    Firmlinks() = default;
    explicit Firmlinks(std::string text);
    // The running system's list: empty on Linux.
    static Firmlinks current();

    std::string dataPath(std::string_view displayPath) const;
    std::string displayPath(std::string_view dataPath) const;

    const std::string& text() const { return text_; }
    // Sorted by the length of `data`, longest first; ties keep text order.
    const std::vector<Link>& links() const { return links_; }
    bool empty() const { return links_.empty(); }

private:
    std::string text_;
    std::vector<Link> links_;
};

}  // namespace varnel
