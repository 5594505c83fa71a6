#pragma once
// Folders handed to the application from outside: the command line (a
// desktop entry's %U gives paths or file:// URLs) and a second instance.
// They are outside input: only an absolute path or a file:// URL of this
// machine is taken; whether it is an existing folder is decided by whoever
// scans it. Pure functions.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace varnel::OpenEvents {

// The raw path an argument names, or nothing: relative paths, options,
// other URL schemes, URLs of other hosts and empty text give nothing.
// Percent escapes of a URL are undone byte for byte; a trailing "/" is
// dropped (except for "/").
std::optional<std::string> path(const QString& argument);

// Every argument that names a path, in order.
std::vector<std::string> paths(const QStringList& arguments);

}  // namespace varnel::OpenEvents
