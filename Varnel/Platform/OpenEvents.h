#pragma once
// Folders handed to the application from outside: the command line (a
// desktop entry's %U gives paths or file:// URLs; a shell gives paths
// relative to its working folder too) and a second instance. They are
// outside input: only a path or a file:// URL of this machine is taken;
// whether it is an existing folder is decided by whoever scans it, which
// also resolves its links. Arguments are raw bytes, as the kernel passed
// them, so a name that is not UTF-8 still names its folder. Pure functions,
// but for `workingFolder`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::OpenEvents {

// The absolute raw path an argument names, or nothing. A relative path is
// taken below `workingFolder` (an absolute path); without one it gives
// nothing. Options (a leading "-"), other URL schemes, URLs of other hosts
// or with a query or fragment, NUL bytes and empty text give nothing.
// Percent escapes of a URL are undone byte for byte; a trailing "/" is
// dropped (except for "/").
std::optional<std::string> path(std::string_view argument, std::string_view workingFolder = {});

// Every argument that names a path, in order.
std::vector<std::string> paths(const std::vector<std::string>& arguments, std::string_view workingFolder = {});

// The process's working folder as the kernel has it (raw bytes); empty when
// it cannot be read (removed, or too long).
std::string workingFolder();

}  // namespace varnel::OpenEvents
