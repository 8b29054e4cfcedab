#include "ui/worker.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace ui {

void run_in_worker(const std::function<void()>& work)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QThread* thread = QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    // Returns once the thread's finished signal has come back to this thread.
    loop.exec();
    thread->wait();
    delete thread;
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace ui
