/*
 * Builds the set of folder paths a scan leaves out: first the home folders are gathered, then each
 * home is joined with each fixed name and kept if it lies below the scan root. No step here checks
 * that a folder exists.
 */
#include "VarnelCore/Volume/ConsentFolders.h"

namespace varnel::ConsentFolders {

std::vector<std::string> homes(const std::string& current, const std::vector<Account>& accounts) {
    const std::vector<std::string> people = Accounts::peopleHomes(accounts);
    std::vector<std::string> result;
    result.reserve(people.size() + 1);
    result.push_back(current);
    result.insert(result.end(), people.begin(), people.end());
    return result;
}

std::vector<std::string> homes(const std::string& current) { return homes(current, Accounts::all()); }

std::set<std::string> paths(const std::vector<std::string>& homes, const std::string& root,
                            const Firmlinks& firmlinks) {
    const bool translate = Firmlinks::onDataVolume(root);
    // The final slash makes the match end at a whole path component: root "/home/a" becomes
    // "/home/a/", which matches "/home/a/Music" but not "/home/ab/Music".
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
