#pragma once
// The password dialog's message for a delete as root, made by the helper
// from the very paths it is about to delete rather than taken from the
// client that asks: the administrator reads what goes.
//
// The paths are raw bytes from the client. Each is shown on a line of its
// own, so nothing in a name can pass for a second path or for the sentence
// above it. In a shown path
//   - a byte that is not part of well-formed UTF-8, and an ASCII control
//     character, is "\xNN";
//   - every other control character, line or paragraph separator, format
//     character (bidirectional embeddings, overrides and isolates, marks,
//     zero-width characters, tags), private-use character and unassigned
//     code point is "\u{XXXX}", so a name can neither reorder the text around
//     it, nor hide part of itself, nor trip the message bus, which refuses
//     noncharacters;
//   - a backslash is "\\", so no escape can be forged;
//   - the "$" of "$(" is "\x24": polkit replaces "$(key)" in a message with
//     one of the check's details, and an unclosed "$(" swallows the rest.
// Everything else, letters of every script and spaces included, is shown as
// it is.
//
// Stateless: both functions may run on any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::DeletePrompt {

// Paths named one by one, at most; the rest are counted.
inline constexpr size_t shownPaths = 10;
// Lines that count the rest, at most.
inline constexpr size_t shownFolders = 10;
// A longer path is never named (no system call takes it): it is counted
// under a folder above it.
inline constexpr size_t longestNamed = 4096;

// The whole message: one sentence with the number of items, then the first
// shownPaths full paths in the order they are deleted, one a line, then
// every other item counted under a folder that holds it, one line a folder
// ("and 412 more items in /var/cache/apt/archives"). An item is counted
// under the deepest folder shown that holds it; when the others lie in more
// than shownFolders folders, folders are counted under the folders above
// them, the deepest first, until they fit. A path that is not a full path
// is counted on a line of its own ("and 2 more items that are no full
// path"). So every item is named or counted with where it is, and the
// message has at most 1 + shownPaths + shownFolders + 1 lines.
std::string message(const std::vector<std::string>& paths);

// One path as the message shows it: valid UTF-8 without any of the
// characters above.
std::string shown(std::string_view path);

}  // namespace varnel::DeletePrompt
