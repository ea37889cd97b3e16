// The thread that delivers a player's asynchronous event messages to the
// application's callback, in the order they were posted. The function and
// user data are fixed for the life of the thread, so messages posted for one
// registration are never delivered with another's data. The destructor asks
// the thread to quit after the messages already posted and joins it.
#pragma once
#include "audio/QEAudio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class CallbackThread {
public:
    // `lastResult` receives the result of every call (may be NULL).
    CallbackThread(libQEAudio::QEAudio* player, libQEAudio::CallbackFunc function, std::uintptr_t user,
                   std::atomic<int>* lastResult);
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    void Post(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct Message {
        std::uint32_t message;
        std::uintptr_t param1;
        std::uintptr_t param2;
    };

    void Run();

    libQEAudio::QEAudio* m_player = nullptr;
    libQEAudio::CallbackFunc m_function = nullptr;
    std::uintptr_t m_user = 0;
    std::atomic<int>* m_lastResult = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
    bool m_quit = false;
    std::thread m_thread;
};
