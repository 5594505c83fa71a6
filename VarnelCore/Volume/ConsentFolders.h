#pragma once
// The folders of each home folder that a scan without Full Disk Access skips,
// recording them as unreadable instead of entering them.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Platform/Accounts.h"

namespace varnel::ConsentFolders {

// Relative to a home folder, in this order.
inline constexpr std::array<std::string_view, 6> names{
    "Desktop", "Documents", "Downloads", "Music", "Movies/TV", "Library/Caches/com.apple.Music"};

using Account = Accounts::Account;

// `current`, then the home folders of people's accounts in ascending byte
// order without repeats: uid 1000 or more, an absolute home other than "/"
// and "/nonexistent". `current` may appear again among them; callers work on
// sets.
std::vector<std::string> homes(const std::string& current, const std::vector<Account>& accounts);
// The same over the password database (which may take a moment with a
// network directory service). Not safe against other users of getpwent.
std::vector<std::string> homes(const std::string& current);

// Every consent folder of `homes` strictly below `root`. Under the data
// volume the paths are translated with the firmlinks first, so they compare
// with the walker's folder paths. A consent folder that is the root or lies
// above it is not included: scanning it directly reads it.
std::set<std::string> paths(const std::vector<std::string>& homes, const std::string& root,
                            const Firmlinks& firmlinks);

}  // namespace varnel::ConsentFolders
