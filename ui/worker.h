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
// here again. `after`, where given, runs on that thread once `work` has ended and its result is
// back here, without being waited for: the next work, and wait_for_worker(), wait for it first; it
// asks nothing and whatever it throws is dropped. Called off the window's thread, runs `work` and
// then `after` in place.
void run_in_worker(const std::function<void()>& work, const std::function<void()>& after = {});

// Waits until what the last work left to run after its result has ended, the window's events
// going on meanwhile; returns at once where there is nothing.
void wait_for_worker();

template <class Work>
auto in_worker(Work&& work, const std::function<void()>& after = {}) -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        run_in_worker(work, after);
    } else {
        std::optional<Result> result;
        run_in_worker([&] { result.emplace(work()); }, after);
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
