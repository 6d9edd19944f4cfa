/*
 * Starts a fixed number of workers. When asked, each worker lowers its own priority, then loops
 * taking tasks from one queue under one mutex. Stopping sets the flag, moves the queue into a
 * local, wakes every worker and joins them. A worker finishes the task it is running before it
 * sees the flag.
 */
#include "plugins/common/threadpool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zr {

ThreadPool::ThreadPool(int threads, int niceness)
{
    for (int i = 0; i < threads; ++i) {
        m_workers.emplace_back([this, niceness] {
            // Linux gives each thread its own nice value; threads it starts inherit it.
            if (niceness > 0)
                setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceness);
            run();
        });
    }
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopped || !m_tasks.empty(); });
            // The flag is checked before the queue, so a stopped worker returns even with tasks
            // left.
            if (m_stopped)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop();
        }
        task();
    }
}

void ThreadPool::stop()
{
    std::queue<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        // Dropped tasks are destroyed when the function returns, after the joins, and their
        // futures then report a broken promise.
        dropped.swap(m_tasks);
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    // A second stop, such as the destructor's after an explicit one, finds no workers to join.
    m_workers.clear();
}

} // namespace zr
