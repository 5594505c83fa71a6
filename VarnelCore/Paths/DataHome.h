#pragma once
// Where the user's data lives, after the XDG base directory rules: the data
// home, and the home Trash inside it that the deleter fills and the quick
// wins look at. Reads the environment on every call; safe from any thread as
// long as nobody changes the environment meanwhile.

#include <string>

namespace varnel::DataHome {

// $XDG_DATA_HOME when it is an absolute path, else `home` + "/.local/share";
// empty when neither is known (no such variable and an empty `home`).
std::string folder(const std::string& home);

// The freedesktop.org home Trash: folder(home) + "/Trash"; empty when the
// data home is unknown.
std::string trash(const std::string& home);

// $HOME when it is an absolute path, else the home folder of the real user
// in the password database; empty when neither gives one.
std::string currentHome();

}  // namespace varnel::DataHome
