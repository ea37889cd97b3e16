// The thread that delivers a player's asynchronous event messages to the
// application's callback, in the order they were posted. The function and
// user data are fixed for the life of the thread, so messages posted for one
// registration are never delivered with another's data.
//
// The destructor asks the thread to quit after the messages already posted
// and waits for it up to a time limit. A callback still running then (a slow
// one, or one waiting for the very thread that ends it) is abandoned: the
// messages still queued are dropped, the thread is detached and, once its
// callback returns, ends without touching the player again.
#pragma once
#include "audio/QEAudio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class CallbackThread {
public:
    static constexpr int kEndLimitMs = 500;

    // `lastResult` receives the result of every call (may be NULL); it is
    // not written once the thread has been abandoned.
    CallbackThread(libQEAudio::QEAudio* player, libQEAudio::CallbackFunc function, std::uintptr_t user,
                   std::atomic<int>* lastResult);
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    void Post(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_id; }

private:
    struct Message {
        std::uint32_t message;
        std::uintptr_t param1;
        std::uintptr_t param2;
    };
    // What the thread uses, kept alive by the thread itself when abandoned.
    struct Shared {
        libQEAudio::QEAudio* player = nullptr;
        libQEAudio::CallbackFunc function = nullptr;
        std::uintptr_t user = 0;
        std::atomic<int>* lastResult = nullptr;
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Message> queue;
        bool quit = false;
        bool ended = false;
        bool abandoned = false;
    };

    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::thread::id m_id;
};
