#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>

// Long work off the window's thread, and the window's questions asked back on it.
namespace ui {

// Runs `work` on a thread of its own and waits for it while the window's events go on (it
// repaints, answers the desktop and assistive technology); a failure thrown by `work` is thrown
// here again. Called off the window's thread, runs `work` in place.
void run_in_worker(const std::function<void()>& work);

template <class Work>
auto in_worker(Work&& work) -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        run_in_worker(work);
    } else {
        std::optional<Result> result;
        run_in_worker([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// Runs `ask` on the thread of `window` (where every widget lives) and returns its answer; from a
// worker, that thread runs it while the worker waits.
template <class Ask>
auto on_window_thread(QObject* window, Ask&& ask) -> std::invoke_result_t<Ask&>
{
    using Result = std::invoke_result_t<Ask&>;
    if (QThread::currentThread() == window->thread())
        return ask();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(window, [&] { ask(); }, Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> answer;
        QMetaObject::invokeMethod(window, [&] { answer.emplace(ask()); }, Qt::BlockingQueuedConnection);
        return std::move(*answer);
    }
}

}  // namespace ui
