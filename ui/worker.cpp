#include "ui/worker.h"

#include <utility>

#include <QCoreApplication>
#include <QEventLoop>

namespace ui {

namespace {

// The thread of the last work while it runs what it left to run after its result; only the
// window's thread touches this.
QThread* lingering = nullptr;

// Runs an event loop until `thread` has ended, then waits for it to be done and deletes it.
void finish(QThread* thread)
{
    if (!thread->isFinished()) {
        QEventLoop loop;
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Ended between the look and the connection: its signal has gone by.
        if (!thread->isFinished())
            loop.exec();
    }
    // Where no loop could run (the application has quit), simply waited for.
    thread->wait();
    delete thread;
}

}  // namespace

void wait_for_worker()
{
    if (QThread* thread = std::exchange(lingering, nullptr))
        finish(thread);
}

void run_in_worker(const std::function<void()>& work, const std::function<void()>& after)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        struct After {
            const std::function<void()>& after;
            ~After()
            {
                try {
                    if (after)
                        after();
                } catch (...) {
                }
            }
        } then{after};
        work();
        return;
    }
    wait_for_worker();
    std::exception_ptr failure;
    QEventLoop loop;
    QThread* thread = QThread::create([&work, &failure, &loop, after] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!after)
            return;
        // The result is handed back now; what follows is no longer waited for.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        try {
            after();
        } catch (...) {
            // Nothing waits for it to tell.
        }
    });
    if (!after)
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    // Returns once the work has ended: with `after`, when the thread says so; else once its
    // finished signal has come back to this thread.
    loop.exec();
    if (after) {
        // Another work's, left while this one ran (started from a question it asked).
        wait_for_worker();
        lingering = thread;
    } else {
        thread->wait();
        delete thread;
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace ui
