// A critical-section lock object (recursive). Usable with std::lock_guard.
#pragma once
#include "platform/CriticalSection.h"

class QeLock {
public:
    QeLock() = default;
    virtual ~QeLock() = default;
    QeLock(const QeLock&) = delete;
    QeLock& operator=(const QeLock&) = delete;

    void Lock() { m_section.Enter(); }
    void Unlock() { m_section.Leave(); }
    // Lowercase lock and unlock are the names std::lock_guard and std::unique_lock call; each only
    // forwards to Lock or Unlock on the critical section.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    platform::CriticalSection m_section;
};
