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

// Case- and diacritic-insensitive folding without locale, as UTF-8: NFD,
// non-spacing marks dropped, case folded, NFC, after repair. Plain ASCII
// takes a fast path (only A-Z change). "Résumé" folds to "resume", "Straße"
// to "strasse".
std::string folded(std::string_view bytes);

// `text` without leading and trailing blanks (u_isblank: spaces and tabs,
// not line breaks).
std::string trimmed(std::string_view text);

// The order people expect of names in a file manager: digit runs compare by
// value, case and accents matter only to break ties. Negative, 0 or
// positive like strcmp.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace varnel::Text
