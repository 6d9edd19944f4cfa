#pragma once
// The worker behind FFDecoder::getVideoFrameAsync: one thread per decoder that serves the newest
// queued request only, so a burst of requests (a scrub) costs one decode. A request that overtook
// another and must be decoded is first answered with the nearest frame already decoded; a request
// overtaken by a newer one while it was decoded is not answered at all. It reaches its decoder only
// through the two functions it is given. Owned by its decoder; post and stop from any thread,
// callbacks run on the worker thread.

#include "playerlib/decode/videoframe.h"
#include "playerlib/rational.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class RefreshAsync {
public:
    using FrameCallback = std::function<void(std::shared_ptr<zr::VFrameCtx>)>;
    // The picture for t reduced by divide, or null.
    using PictureSource = std::function<std::shared_ptr<zr::VFrameCtx>(const zr::Rational& t, int divide)>;

    struct Task {
        zr::Rational t;
        int divide = 1;
        FrameCallback callback;
        bool overtook = false; // posted while another request waited or was served
    };

    // nearestReady: the decoded picture nearest to t while t itself is not decoded, never decoding;
    // decode: the picture for t, decoded as needed.
    RefreshAsync(PictureSource nearestReady, PictureSource decode);
    ~RefreshAsync();

    // Replaces whatever request still waits.
    void post(Task task);
    // Drops the waiting request and joins the thread; a callback under way finishes first.
    void stop();

private:
    bool stopping();
    // A newer request waits.
    bool superseded();
    void run();

    const PictureSource m_nearestReady;
    const PictureSource m_decode;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Task> m_queue;
    bool m_stop = false;
    bool m_serving = false; // a request is being served
    std::thread m_thread;
};
