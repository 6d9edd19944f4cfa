#include "playerlib/decode/refreshasync.h"

RefreshAsync::RefreshAsync(PictureSource nearestReady, PictureSource decode)
    : m_nearestReady(std::move(nearestReady)), m_decode(std::move(decode)), m_thread(&RefreshAsync::run, this)
{
}

RefreshAsync::~RefreshAsync()
{
    stop();
}

bool RefreshAsync::stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

bool RefreshAsync::superseded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_queue.empty();
}

void RefreshAsync::post(Task task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stop) {
        task.overtook = m_serving || !m_queue.empty();
        m_queue.clear();
        m_queue.push_back(std::move(task));
    }
    m_cond.notify_all();
}

void RefreshAsync::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        m_cond.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void RefreshAsync::run()
{
    zr::Rational shown(-1, 1); // the time of the frame last handed to a callback
    auto show = [&](const Task& task, const std::shared_ptr<zr::VFrameCtx>& frame) {
        if (!frame || !task.callback || stopping())
            return;
        shown = frame->time;
        task.callback(frame);
    };
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            m_serving = true;
        }
        // A request that overtook another is a scrub: what is nearest to it shows at once. A lone
        // request (the next frame of playback) waits for its own, not the one before it again.
        if (task.overtook) {
            std::shared_ptr<zr::VFrameCtx> near = m_nearestReady(task.t, task.divide);
            if (near && !(near->time == shown))
                show(task, near);
        }
        std::shared_ptr<zr::VFrameCtx> frame = m_decode(task.t, task.divide);
        // Overtaken while it was decoded: the newer request shows what is nearest to it instead.
        if (!superseded())
            show(task, frame);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serving = false;
    }
}
