#include "production/gui_synchronizer.h"

#include <QMetaObject>
#include <QThread>

void QtGuiSynchronizer::Synchronize(const std::function<void()>& fn) {
    if (QThread::currentThread() == target_.thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(&target_, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}
