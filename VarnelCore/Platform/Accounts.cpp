/*
 * Copies the uid and home of each password entry out of the shared getpwent cursor, then, in a
 * separate step that touches no system state, narrows such a list to distinct home folders.
 */
#include "VarnelCore/Platform/Accounts.h"

#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace varnel::Accounts {

std::vector<Account> all() {
    static std::mutex cursor;
    std::vector<Account> accounts;
    std::lock_guard lock(cursor);
    ::setpwent();
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    while (true) {
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        // An entry that does not fit is asked for again with twice the room, from 16 KiB up to 1
        // MiB; at that size ERANGE ends the walk like other errors.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) break;
        accounts.push_back({uint32_t(found->pw_uid), found->pw_dir != nullptr ? found->pw_dir : ""});
    }
    ::endpwent();
    return accounts;
}

std::vector<std::string> peopleHomes(const std::vector<Account>& accounts) {
    std::vector<std::string> homes;
    for (const Account& account : accounts) {
        const std::string& home = account.home;
        if (account.uid < 1000 || home.empty() || home[0] != '/' || home == "/" || home == "/nonexistent") continue;
        homes.push_back(home);
    }
    std::sort(homes.begin(), homes.end());
    // unique drops only equal neighbours, hence the sort before it.
    homes.erase(std::unique(homes.begin(), homes.end()), homes.end());
    return homes;
}

}  // namespace varnel::Accounts
