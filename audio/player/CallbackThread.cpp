#include "audio/player/CallbackThread.h"
#include "platform/CrashHandler.h"

CallbackThread::CallbackThread(libQEAudio::QEAudio* player, libQEAudio::CallbackFunc function, std::uintptr_t user,
                               std::atomic<int>* lastResult)
    : m_player(player), m_function(function), m_user(user), m_lastResult(lastResult)
{
    m_thread = std::thread([this] {
        platform::CrashAltStack altStack;  // a stack overflow here is still dumped
        Run();
    });
}

CallbackThread::~CallbackThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CallbackThread::Post(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_quit)
            return;
        m_queue.push_back({message, param1, param2});
    }
    m_cv.notify_one();
}

void CallbackThread::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty())
            return;  // quit comes after the messages posted before it
        const Message m = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        const int result = m_function(m_player, m_user, m.message, m.param1, m.param2);
        if (m_lastResult)
            m_lastResult->store(result);
        lock.lock();
    }
}
