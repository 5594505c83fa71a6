#pragma once
// The code identity of a program: the SHA-256 of its executable file as 64
// lower-case hexadecimal digits. The helper takes its own once at start and
// reports it; the application hashes the helper it installed and asks a helper
// whose launch hash differs to quit, so an updated helper replaces an old one.
//
// Three words stand in when there is no hash; none of them can equal a hash.
// Stateless: every function may run on any thread.

#include <string>
#include <string_view>

namespace varnel::CodeIdentity {

// The running program's own executable could not be read.
inline constexpr std::string_view unknownWord = "unknown";
// No regular file could be opened and read at the given path.
inline constexpr std::string_view missingWord = "missing";
// The file is empty: there is no code to identify. Linux executables carry no
// signature, so this is the only case left for the word.
inline constexpr std::string_view unsignedWord = "unsigned";

// The identity of the running program, read through /proc/self/exe (which
// opens the very file that was executed, even after it was replaced or
// removed); unknownWord when that fails, unsignedWord for an empty file.
std::string runningHash();

// The identity of the program at `path` (symbolic links followed); missingWord
// when it is no regular file or cannot be read to its end, unsignedWord when it
// is empty.
std::string hash(const std::string& path);

}  // namespace varnel::CodeIdentity
