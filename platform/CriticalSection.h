// A recursive lock in place of a critical section: the same thread may enter
// again (callbacks re-enter). Usable with std::lock_guard / std::scoped_lock.
#pragma once
#include <mutex>

namespace platform {

class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

}  // namespace platform
