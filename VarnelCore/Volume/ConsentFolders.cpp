#include "VarnelCore/Volume/ConsentFolders.h"

#include <pwd.h>

#include <algorithm>
#include <mutex>

namespace varnel::ConsentFolders {

std::vector<std::string> homes(const std::string& current, const std::vector<Account>& accounts) {
    std::vector<std::string> people;
    for (const Account& account : accounts) {
        const std::string& home = account.home;
        if (account.uid < 1000 || home.empty() || home[0] != '/' || home == "/" || home == "/nonexistent") continue;
        people.push_back(home);
    }
    std::sort(people.begin(), people.end());
    people.erase(std::unique(people.begin(), people.end()), people.end());

    std::vector<std::string> result;
    result.reserve(people.size() + 1);
    result.push_back(current);
    result.insert(result.end(), people.begin(), people.end());
    return result;
}

std::vector<std::string> homes(const std::string& current) {
    // getpwent keeps one cursor per process.
    static std::mutex cursor;
    std::vector<Account> accounts;
    {
        std::lock_guard lock(cursor);
        ::setpwent();
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        while (true) {
            const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
            if (error == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (error != 0 || found == nullptr) break;
            accounts.push_back({uint32_t(found->pw_uid), found->pw_dir != nullptr ? found->pw_dir : ""});
        }
        ::endpwent();
    }
    return homes(current, accounts);
}

std::set<std::string> paths(const std::vector<std::string>& homes, const std::string& root,
                            const Firmlinks& firmlinks) {
    const bool translate = Firmlinks::onDataVolume(root);
    const std::string prefix = root.ends_with("/") ? root : root + "/";

    std::set<std::string> result;
    for (const std::string& home : homes) {
        for (std::string_view name : names) {
            std::string path = home;
            if (!path.ends_with("/")) path += "/";
            path += name;
            if (translate) path = firmlinks.dataPath(path);
            if (path.starts_with(prefix)) result.insert(std::move(path));
        }
    }
    return result;
}

}  // namespace varnel::ConsentFolders
