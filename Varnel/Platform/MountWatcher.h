#pragma once
// Tells when anything is mounted, unmounted or changed in this process's
// mount namespace (a rename of a volume is a remount with a new label): the
// kernel marks /proc/self/mountinfo with POLLPRI on each change. A burst of
// changes (a desktop mounting a disk's partitions, containers starting)
// is told once, `settle` after its first change, so that each change does
// not cost a refresh of its own. Main thread.

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace varnel {

class MountWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMilliseconds = 300;

    explicit MountWatcher(QObject* parent = nullptr);
    ~MountWatcher() override;
    bool isWatching() const { return fd_ >= 0; }

Q_SIGNALS:
    void changed();

private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* settle_ = nullptr;
};

}  // namespace varnel
