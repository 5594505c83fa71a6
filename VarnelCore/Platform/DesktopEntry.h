#pragma once
// The fields Varnel reads from a freedesktop.org desktop entry (the
// .desktop file an app installs): its name, and the keys by which a launcher
// is matched with its app (Exec) and shown (Icon).

#include <optional>
#include <string>
#include <string_view>

namespace varnel::DesktopEntry {

// The unlocalised Name of the [Desktop Entry] group of `text`, its escapes
// (\s \n \t \r \\) undone and its ill-formed UTF-8 repaired; absent when the
// group has no non-empty Name. Any bytes are accepted: lines of other shapes
// are skipped, and a later group of the same name does not count.
std::optional<std::string> name(std::string_view text);

// The unlocalised value of `key` in the [Desktop Entry] group of `text`,
// its escapes undone, as raw bytes; absent when the group has no non-empty
// value for it. Same rules of shape as name().
std::optional<std::string> value(std::string_view text, std::string_view key);

// name() of the file at `path`, read only when it is a regular file and
// only its first 256 KiB. Absent when it cannot be read.
std::optional<std::string> nameOfFile(const std::string& path);

}  // namespace varnel::DesktopEntry
