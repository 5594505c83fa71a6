#pragma once
// Paths as text that any byte string survives: every byte except letters,
// digits, "-", "_", ".", "~" and "/" is written "%XX", as a URL path is
// escaped. A newline or "=" in a name can never make a new line or key of a
// record, and bytes that are not UTF-8 come back unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace varnel::PercentEncoding {

std::string encode(std::string_view path);
// The reverse; absent when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> decode(std::string_view encoded);

}  // namespace varnel::PercentEncoding
