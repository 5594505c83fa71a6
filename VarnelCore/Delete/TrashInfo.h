#pragma once
// The pure parts of a Trash record: how a former path is written into a
// .trashinfo file and how a free name in the Trash is made up.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::TrashInfo {

// A former path as the record's Path key holds it: PercentEncoding, so that a
// newline or "=" in a name can never make a new line or key of the record.
std::string encodePath(std::string_view path);
// The reverse; absent when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> decodePath(std::string_view encoded);

// The name to try as the `number`th choice (1, 2, 3...) for `name`:
// "notes.txt", "notes 2.txt", "notes 3.txt"; a name without a short
// extension gets the number at the end ("Photos 2"). Never longer than
// `limit` bytes: a long name is cut before its number and extension,
// without splitting a UTF-8 sequence.
std::string candidateName(const std::string& name, int number, size_t limit);
// Whether `candidate` is one of the names `candidateName` gives for `name`
// and `limit`, whatever its number.
bool isCandidateName(const std::string& candidate, const std::string& name, size_t limit);

}  // namespace varnel::TrashInfo
