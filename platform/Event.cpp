/*
 * A flag guarded by a mutex, with a condition variable for waiters. Set wakes every waiter of a
 * manual event and one waiter of an auto event. A successful Wait on an auto event clears the flag
 * under the lock.
 */
#include "platform/Event.h"

#include <chrono>

namespace platform {

void Event::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return m_set; };
    if (timeoutMs == 0xFFFFFFFFu)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    // Clearing the flag under the lock ensures that only one waiter passes each Set.
    if (!m_manual)
        m_set = false;
    return true;
}

}  // namespace platform
