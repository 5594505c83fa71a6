#pragma once
// Folders handed to the application from outside: the command line (a
// desktop entry's %U gives paths or file:// URLs) and a second instance.
// They are outside input: only an absolute path or a file:// URL of this
// machine is taken; whether it is an existing folder is decided by whoever
// scans it. Arguments are raw bytes, as the kernel passed them, so a name
// that is not UTF-8 still names its folder. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::OpenEvents {

// The raw path an argument names, or nothing: relative paths, options,
// other URL schemes, URLs of other hosts or with a query or fragment, NUL
// bytes and empty text give nothing. Percent escapes of a URL are undone
// byte for byte; a trailing "/" is dropped (except for "/").
std::optional<std::string> path(std::string_view argument);

// Every argument that names a path, in order.
std::vector<std::string> paths(const std::vector<std::string>& arguments);

}  // namespace varnel::OpenEvents
