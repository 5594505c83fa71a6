#include "Varnel/Outline/OutlineWarmUp.h"

#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <QThreadPool>

namespace varnel::OutlineWarmUp {

void start() {
    QThreadPool::globalInstance()->start(
        [] {
            QThread::currentThread()->setPriority(QThread::LowPriority);
            const QDateTime now = QDateTime::currentDateTime();
            const QLocale locale;
            (void)locale.toString(now.date(), QStringLiteral("d MMM yyyy"));
            (void)locale.toString(now, QLocale::ShortFormat);
        },
        -1);
}

}  // namespace varnel::OutlineWarmUp
