/*
 * Finds both parts by text alone: trailing slashes go first, then the last remaining slash splits
 * the name from its folder.
 */
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel::Paths {
namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string lastComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return std::string(path);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentFolder(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    // Trims again for doubled slashes: /a//b is cut to /a/ and then to /a.
    return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

}  // namespace varnel::Paths
