/*
 * Thin wrappers over std::mutex, std::recursive_mutex and std::condition_variable; Condition
 * reaches Mutex's std::mutex as a friend.
 */
#include "playerlib/locks.h"

#include <chrono>

namespace zr {

AbstractMutex::~AbstractMutex() = default;

void Mutex::lock() { m_mutex.lock(); }
bool Mutex::trylock() { return m_mutex.try_lock(); }
void Mutex::unlock() { m_mutex.unlock(); }

void MutexRecursive::lock() { m_mutex.lock(); }
bool MutexRecursive::trylock() { return m_mutex.try_lock(); }
void MutexRecursive::unlock() { m_mutex.unlock(); }

void Condition::wait(Mutex* mutex)
{
    // Adopts the lock the caller already holds; release() afterwards keeps the unique_lock's
    // destructor from unlocking it.
    std::unique_lock<std::mutex> lock(mutex->m_mutex, std::adopt_lock);
    m_cond.wait(lock);
    lock.release();
}

bool Condition::wait_timeout(Mutex* mutex, int ms)
{
    std::unique_lock<std::mutex> lock(mutex->m_mutex, std::adopt_lock);
    // Steady clock, so a wall-clock change does not stretch the wait; a spurious wake-up also
    // counts as woken.
    const bool woken =
        m_cond.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) ==
        std::cv_status::no_timeout;
    lock.release();
    return woken;
}

void Condition::wake_one() { m_cond.notify_one(); }
void Condition::wake_all() { m_cond.notify_all(); }

} // namespace zr
