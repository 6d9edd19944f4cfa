#pragma once
// zr::ThreadPool: a fixed set of worker threads running queued tasks in order. Stopping wakes
// and joins the workers; tasks that have not started by then are dropped (their futures report
// a broken promise), so a stop waits at most for the tasks already running. Any thread.

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zr {

class ThreadPool {
public:
    // niceness > 0 lowers the workers' priority, for work that must never slow the GUI thread.
    explicit ThreadPool(int threads, int niceness = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Throws std::runtime_error("enqueue on stopped ThreadPool") once stopped.
    template <class F>
    std::future<void> enqueue(F&& task)
    {
        auto packaged = std::make_shared<std::packaged_task<void()>>(std::forward<F>(task));
        std::future<void> result = packaged->get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                throw std::runtime_error("enqueue on stopped ThreadPool");
            m_tasks.emplace([packaged] { (*packaged)(); });
        }
        m_wake.notify_one();
        return result;
    }
    void stop();

private:
    void run();

    std::vector<std::thread> m_workers;
    std::queue<std::function<void()>> m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

} // namespace zr
