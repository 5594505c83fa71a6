#pragma once
// Tells when anything is mounted, unmounted or changed in this process's
// mount namespace (a rename of a volume is a remount with a new label): the
// kernel marks /proc/self/mountinfo with POLLPRI on each change. Main thread.

#include <QObject>

class QSocketNotifier;

namespace varnel {

class MountWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountWatcher(QObject* parent = nullptr);
    ~MountWatcher() override;
    bool isWatching() const { return fd_ >= 0; }

Q_SIGNALS:
    void changed();

private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace varnel
