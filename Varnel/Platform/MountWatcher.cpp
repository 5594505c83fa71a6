#include "Varnel/Platform/MountWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

namespace varnel {

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // The kernel's poll of mountinfo reports POLLPRI | POLLERR once per change
    // and records that it was seen, so no read is needed to re-arm it.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(settleMilliseconds);
    connect(settle_, &QTimer::timeout, this, &MountWatcher::changed);
    // Changes while the timer runs are told with the first.
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (!settle_->isActive()) settle_->start();
    });
}

MountWatcher::~MountWatcher() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace varnel
