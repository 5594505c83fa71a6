#pragma once
// A path as a shell word that gives back its exact bytes when pasted into a
// POSIX shell: quoted as GNU ls quotes names (`--quoting-style=shell-escape`
// in a UTF-8 locale), and only when the path needs it. Copy Path puts such
// a word on the clipboard only for a path a plain paste cannot carry
// (`copied`); any other path it copies as it stands.
//
//   plain.txt          -> plain.txt
//   a b                -> 'a b'
//   it's               -> "it's"
//   a<LF>b             -> 'a'$'\n''b'
//   bad<0xFF>          -> 'bad'$'\377'
//
// Characters a terminal cannot show as themselves are written as escapes
// inside $'...': control characters, separators of lines and paragraphs,
// unassigned code points and bytes that are not UTF-8, and also the marks
// that reorder text (bidirectional embeddings, overrides, isolates and
// marks), which ls leaves as they are but which would reorder the line the
// path is pasted into. Any thread; no state.

#include <string>
#include <string_view>

namespace varnel::ShellQuote {

std::string word(std::string_view path);

// The path as Copy Path gives it: as it stands, as a file manager's Copy
// Location gives it ("/home/ada/Ferien עברית", "/home/ada/it's"), for a
// file dialog, a browser or a terminal alike; its shell `word` only when a
// plain paste cannot carry its bytes: a control character (a line feed, a
// tab, an escape), a line or paragraph separator, bytes that are not UTF-8.
std::string copied(std::string_view path);

}  // namespace varnel::ShellQuote
