#include "Varnel/Workspace/Platform/UserNames.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>


namespace varnel {

namespace {

// The lookups of every window, one at a time: a hung directory server then
// holds one thread, and answers arrive in the order they were asked for.
// Never destroyed: closing a window or the program does not wait for a
// lookup that hangs.
QThreadPool* lookups() {
    static QThreadPool* made = PoolExecutor::lastingPool(1);
    return made;
}

}  // namespace

std::optional<std::string> UserNames::loginName(uint32_t uid) {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found);
        // A record longer than the buffer: grow it, within reason.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_name || !*found->pw_name) return std::nullopt;
        return std::string(found->pw_name);
    }
}

QString UserNames::ownerText(uint32_t uid, const std::optional<std::string>& name) {
    if (name) return QString::fromStdString(*name);
    return QStringLiteral("User %1").arg(uid);
}

OwnerNames::OwnerNames(QObject* parent) : QObject(parent), executor_(nullptr, lookups()) {}

OwnerNames::~OwnerNames() = default;

std::optional<QString> OwnerNames::text(uint32_t uid) {
    if (auto at = known_.find(uid); at != known_.end()) return at->second;
    if (asked_.insert(uid).second) {
        executor_.start([this, uid] {
            QString text = UserNames::ownerText(uid, UserNames::loginName(uid));
            return [this, uid, text = std::move(text)] { answer(uid, text); };
        });
    }
    return std::nullopt;
}

void OwnerNames::answer(uint32_t uid, const QString& text) {
    known_[uid] = text;
    asked_.erase(uid);
    Q_EMIT arrived(uid);
}

}  // namespace varnel
