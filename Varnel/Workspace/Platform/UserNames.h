#pragma once
// Login names of owner ids from the system's user database.
//
// A lookup goes through the name service switch, which may ask a directory
// server and take seconds, so the GUI thread never makes one: `OwnerNames`
// runs each off the GUI thread and keeps the answers.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <QObject>
#include <QString>

#include "Varnel/Platform/Executor.h"

namespace varnel {

namespace UserNames {

// The login name of `uid` (getpwuid_r), or none when the database has no
// entry or the entry has no name. Blocks; any thread.
std::optional<std::string> loginName(uint32_t uid);

// What the inspector shows for an owner: the login name, else "User <uid>".
QString ownerText(uint32_t uid, const std::optional<std::string>& name);

}  // namespace UserNames

// The owner texts one window has needed. GUI thread only; the lookups run
// through an executor (Executor.h) on a pool of their own, one at a time,
// and their answers come back to the GUI thread; an answer that comes after
// the object has gone is dropped, and nothing waits for a lookup that hangs.
class OwnerNames final : public QObject {
    Q_OBJECT
public:
    explicit OwnerNames(QObject* parent = nullptr);
    ~OwnerNames() override;

    // The text of `uid` when it is known; otherwise starts its lookup (once)
    // and answers none; `arrived(uid)` follows with the text in the cache.
    std::optional<QString> text(uint32_t uid);

Q_SIGNALS:
    void arrived(uint32_t uid);

private:
    void answer(uint32_t uid, const QString& text);

    std::unordered_map<uint32_t, QString> known_;
    std::unordered_set<uint32_t> asked_;
    PoolExecutor executor_;
};

}  // namespace varnel
