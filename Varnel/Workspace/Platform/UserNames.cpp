#include "Varnel/Workspace/Platform/UserNames.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QMetaObject>

namespace varnel {

namespace {

// Taken empty before a lookup is handed to the pool and first thing in the
// lookup, so the hand-over is ordered under a lock the thread sanitizer sees.
std::mutex ownerNamesHandOver;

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

OwnerNames::OwnerNames(QObject* parent) : QObject(parent) {
    // One lookup at a time: a hung directory server then holds one thread,
    // and answers arrive in the order they were asked for.
    pool_.setMaxThreadCount(1);
}

OwnerNames::~OwnerNames() {
    // Lookups not started are dropped; one under way posts to this object,
    // which must still exist until it has finished.
    pool_.clear();
    pool_.waitForDone();
    // The pool's own wait is invisible to the thread sanitizer: taking the
    // inbox's lock once orders the lookup's last steps before the object goes.
    std::lock_guard held(inboxLock_);
}

std::optional<QString> OwnerNames::text(uint32_t uid) {
    if (auto at = known_.find(uid); at != known_.end()) return at->second;
    if (asked_.insert(uid).second) {
        { std::lock_guard<std::mutex> hold(ownerNamesHandOver); }
        pool_.start([this, uid] {
            { std::lock_guard<std::mutex> hold(ownerNamesHandOver); }
            QString text = UserNames::ownerText(uid, UserNames::loginName(uid));
            std::lock_guard held(inboxLock_);
            inbox_.emplace_back(uid, std::move(text));
            // Posted under the lock that the destructor takes after the
            // pool's wait, so this last use of the object is seen to come first.
            QMetaObject::invokeMethod(this, "takeAnswers", Qt::QueuedConnection);
        });
    }
    return std::nullopt;
}

void OwnerNames::takeAnswers() {
    std::vector<std::pair<uint32_t, QString>> answers;
    {
        std::lock_guard held(inboxLock_);
        answers.swap(inbox_);
    }
    for (auto& [uid, text] : answers) {
        known_[uid] = std::move(text);
        asked_.erase(uid);
        Q_EMIT arrived(uid);
    }
}

}  // namespace varnel
