#pragma once
// The client of the privileged helper. Until the helper client is built it
// only knows that it has no helper to talk to. Main thread.

#include <QObject>
#include <QString>

namespace varnel {

class PrivilegedHelper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Reads the helper's state afresh.
    void refresh() { ++refreshes_; }
    int refreshes() const { return refreshes_; }
    // Registered and enabled: never, while there is no helper to talk to.
    bool isReady() const { return false; }

private:
    int refreshes_ = 0;
};

}  // namespace varnel
