#pragma once
// The rules that give every folder a kind context and every file a kind.
// Pure functions over immutable tables (built once, thread-safe on first
// use); the extension cache belongs to the caller, one per walker thread.
// The one table taken from the machine is the list of home folders the
// password database names outside /home.
//
// Kinds are decided once, while walking, and stored with the scan; opening a
// scan never decides them again, so a change of these rules leaves saved
// scans as they were made and needs no new index version. A folder rescanned
// in place takes today's rules; the path rules hold whatever kind its stored
// parent carries, so the rescanned part agrees with a fresh scan.

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

// Lower-case extension -> kind. Lookups take a string_view without allocating.
struct KindCacheHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using KindCache = std::unordered_map<std::string, Kind, KindCacheHash, std::equal_to<>>;

namespace KindRules {

// `name` is the folder's own name, `displayPath` its path as users see it,
// `parent` the context of the folder holding it.
KindContext context(std::string_view name, std::string_view displayPath, KindContext parent);

// Kind of a regular file from its raw name bytes [begin, end) and its
// folder's context. `begin` may be null for an empty name.
Kind kindOfFile(const uint8_t* begin, const uint8_t* end, KindContext context, KindCache& cache);

// Kind of an already lower-cased extension.
Kind kindOfExtension(std::string_view extension);

// The part of `path` below the home folder holding it, without the "/"
// after the home: a folder directly below /home, /root, or one of
// `otherHomes` (absolute, without a trailing "/", tried in order, so a home
// inside another comes first). Absent for a home itself and outside homes.
std::optional<std::string_view> homeRelative(std::string_view path, const std::vector<std::string>& otherHomes);

}  // namespace KindRules
}  // namespace varnel
