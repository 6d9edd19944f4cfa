#pragma once
// Lock wrappers of the player library: a plain and a recursive mutex behind one interface, and a
// condition that waits on the plain one. Any thread.

#include "playerlib/playerlib_global.h"

#include <condition_variable>
#include <mutex>

namespace zr {

class PLAYERLIB_EXPORT AbstractMutex {
public:
    virtual ~AbstractMutex();
    virtual void lock() = 0;
    virtual bool trylock() = 0;
    virtual void unlock() = 0;
};

class PLAYERLIB_EXPORT Mutex : public AbstractMutex {
public:
    void lock() override;
    bool trylock() override;
    void unlock() override;

private:
    friend class Condition;
    std::mutex m_mutex;
};

class PLAYERLIB_EXPORT MutexRecursive : public AbstractMutex {
public:
    void lock() override;
    bool trylock() override;
    void unlock() override;

private:
    std::recursive_mutex m_mutex;
};

class PLAYERLIB_EXPORT Condition {
public:
    // The caller holds the mutex; it is held again on return.
    void wait(Mutex* mutex);
    // Returns false when ms passed without a wake-up.
    bool wait_timeout(Mutex* mutex, int ms);
    void wake_one();
    void wake_all();

private:
    std::condition_variable m_cond;
};

// Scoped lock for any of the wrappers.
class Locker {
public:
    explicit Locker(AbstractMutex* m) : m_mutex(m) { m_mutex->lock(); }
    ~Locker() { m_mutex->unlock(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    AbstractMutex* m_mutex;
};

} // namespace zr
