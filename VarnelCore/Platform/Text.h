#pragma once
// Text services the core needs, on ICU. Names are raw bytes everywhere; these
// repair or transform them only for rules and display.

#include <string>
#include <string_view>

namespace varnel::Text {

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// Full Unicode lower-casing with the root locale (never the user's), after
// repair. ASCII input takes a fast path.
std::string lowercased(std::string_view bytes);

// Length in Unicode scalar values of (repaired) UTF-8 text.
size_t characterCount(std::string_view bytes);

}  // namespace varnel::Text
