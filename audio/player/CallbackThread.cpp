/*
 * Runs a worker that takes queued messages in order and calls the application function with the
 * lock released. Post, EndWithin and the worker coordinate through the queue, flags, mutex and
 * condition variable in Shared.
 */
#include "audio/player/CallbackThread.h"
#include "platform/CrashHandler.h"

#include <chrono>

CallbackThread::CallbackThread(libQEAudio::QEAudio* player, libQEAudio::CallbackFunc function, std::uintptr_t user,
                               std::atomic<int>* lastResult)
    : m_shared(std::make_unique<Shared>())
{
    m_shared->player = player;
    m_shared->function = function;
    m_shared->user = user;
    m_shared->lastResult = lastResult;
    // The thread gets a pointer to Shared, which keeps its address and lives until the destructor
    // has joined the thread.
    m_thread = std::thread([shared = m_shared.get()] {
        platform::CrashAltStack altStack;  // a stack overflow here is still dumped
        Run(*shared);
    });
    m_id = m_thread.get_id();
}

CallbackThread::~CallbackThread()
{
    EndWithin(0);
    m_thread.join();
}

bool CallbackThread::EndWithin(int limitMs)
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->cv.notify_all();
    if (m_shared->cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_shared->ended; }))
        return true;
    // On timeout the queued messages are dropped, and the worker stops after its current callback
    // returns.
    m_shared->abandoned = true;
    m_shared->queue.clear();
    return false;
}

bool CallbackThread::HasEnded()
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ended;
}

void CallbackThread::Post(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->quit)
            return;
        // Posting is refused once quit is set, so nothing is queued after the worker's last check.
        m_shared->queue.push_back({message, param1, param2});
    }
    m_shared->cv.notify_all();
}

void CallbackThread::Run(Shared& s)
{
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.cv.wait(lock, [&] { return s.quit || !s.queue.empty(); });
        if (s.queue.empty())
            break;  // quit comes after the messages posted before it
        const Message m = s.queue.front();
        s.queue.pop_front();
        lock.unlock();
        // The function is called unlocked so Post and EndWithin can proceed meanwhile; abandoned
        // is read only after relocking.
        const int result = s.function(s.player, s.user, m.message, m.param1, m.param2);
        lock.lock();
        if (s.abandoned)
            break;
        if (s.lastResult)
            s.lastResult->store(result);
    }
    s.ended = true;
    s.cv.notify_all();
}
