/*
 * Works out the path users see for a child folder, asking the firmlinks only while a translation
 * may still begin further down.
 */
#include "VarnelCore/Walk/PendingFolder.h"

namespace varnel {

std::pair<std::string, bool> PendingFolder::childDisplay(const std::string& childPath, std::string_view name,
                                                         const Firmlinks& firmlinks) const {
    if (named) {
        std::string display;
        display.reserve(displayPath.size() + 1 + name.size());
        display = displayPath;
        // A display path of "/" already ends in a slash: with "usr" it gives "/usr", not "//usr".
        if (display.empty() || display.back() != '/') display += '/';
        display += name;
        return {std::move(display), true};
    }
    std::string display = firmlinks.displayPath(childPath);
    if (display != childPath) return {std::move(display), true};
    return {std::move(display), !firmlinks.mayTranslate(childPath)};
}

}  // namespace varnel
