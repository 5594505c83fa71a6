#pragma once
// The accounts of the password database and the home folders of the people
// among them: on Linux, homes are wherever the database says, not only
// below /home.
//
// Threading: all() shares the process's one getpwent cursor and takes a lock
// of its own around it; another caller of getpwent elsewhere in the process
// would disturb it.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::Accounts {

struct Account {
    uint32_t uid = 0;
    std::string home;
};

// Every account, in the database's order. May take a moment with a network
// directory service.
std::vector<Account> all();

// The home folders of people's accounts (uid 1000 or more, an absolute home
// other than "/" and "/nonexistent"), in ascending byte order without
// repeats.
std::vector<std::string> peopleHomes(const std::vector<Account>& accounts);

}  // namespace varnel::Accounts
