#pragma once
// Translation between file-system (data-volume) paths and the paths users see.
// The list is text of "system TAB data" lines, `data` relative to the data
// volume. On Linux the startup disk's data volume is "/" and there is no
// list, so current() is empty and every path passes through unchanged; a
// table given as text (stored with an index) translates below "/". Every
// comparison with the data volume goes through this type. Immutable value.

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
    // Where the startup disk's data volume is mounted: a scan of it is a scan
    // of the startup disk.
    static constexpr std::string_view dataVolume = "/";
    // Whether `path` is the data volume or lies on it, by its text: the
    // paths a link may translate.
    static bool onDataVolume(std::string_view path);

    Firmlinks() = default;
    explicit Firmlinks(std::string text);
    // The running system's list: empty on Linux.
    static Firmlinks current();

    std::string dataPath(std::string_view displayPath) const;
    std::string displayPath(std::string_view dataPath) const;
    // Whether a link may still translate the folder at `dataPath` or a path
    // below it. When not, the display path of everything below is the
    // folder's own display path plus the names on the way.
    bool mayTranslate(std::string_view dataPath) const { return !links_.empty() && onDataVolume(dataPath); }

    const std::string& text() const { return text_; }
    // Sorted by the length of `data`, longest first; ties keep text order.
    const std::vector<Link>& links() const { return links_; }
    bool empty() const { return links_.empty(); }

private:
    std::string text_;
    std::vector<Link> links_;
};

}  // namespace varnel
