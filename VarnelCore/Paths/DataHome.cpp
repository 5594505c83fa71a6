/*
 * Takes a folder from the environment if it is set to an absolute path, else from a fallback; an
 * empty result of folder passes through trash, so no bare "/Trash" arises.
 */
#include "VarnelCore/Paths/DataHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace varnel::DataHome {

std::string folder(const std::string& home) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string trash(const std::string& home) {
    std::string data = folder(home);
    return data.empty() ? data : data + "/Trash";
}

std::string currentHome() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 also covers a user without an entry, so found is tested too.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

}  // namespace varnel::DataHome
