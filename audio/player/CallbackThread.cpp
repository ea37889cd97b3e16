#include "audio/player/CallbackThread.h"
#include "platform/CrashHandler.h"

#include <chrono>

CallbackThread::CallbackThread(libQEAudio::QEAudio* player, libQEAudio::CallbackFunc function, std::uintptr_t user,
                               std::atomic<int>* lastResult)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->player = player;
    m_shared->function = function;
    m_shared->user = user;
    m_shared->lastResult = lastResult;
    m_thread = std::thread([shared = m_shared] {
        platform::CrashAltStack altStack;  // a stack overflow here is still dumped
        Run(shared);
    });
    m_id = m_thread.get_id();
}

CallbackThread::~CallbackThread()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->cv.notify_all();
    const bool ended = m_shared->cv.wait_for(lock, std::chrono::milliseconds(kEndLimitMs),
                                             [&] { return m_shared->ended; });
    if (!ended) {
        m_shared->abandoned = true;
        m_shared->queue.clear();
        lock.unlock();
        m_thread.detach();
        return;
    }
    lock.unlock();
    m_thread.join();
}

void CallbackThread::Post(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->quit)
            return;
        m_shared->queue.push_back({message, param1, param2});
    }
    m_shared->cv.notify_all();
}

void CallbackThread::Run(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.cv.wait(lock, [&] { return s.quit || !s.queue.empty(); });
        if (s.queue.empty())
            break;  // quit comes after the messages posted before it
        const Message m = s.queue.front();
        s.queue.pop_front();
        lock.unlock();
        const int result = s.function(s.player, s.user, m.message, m.param1, m.param2);
        lock.lock();
        if (s.abandoned)
            return;
        if (s.lastResult)
            s.lastResult->store(result);
    }
    s.ended = true;
    s.cv.notify_all();
}
