// The thread that delivers a player's asynchronous event messages to the
// application's callback, in the order they were posted. The function and
// user data are fixed for the life of the thread, so messages posted for one
// registration are never delivered with another's data.
//
// EndWithin asks the thread to quit after the messages already posted and
// waits for it up to a time limit. A callback still running then (a slow
// one, or one waiting for the very thread that ends it) is abandoned: the
// messages still queued are dropped and, once its callback returns, the
// thread ends without touching the player again. The thread is never
// detached: the destructor joins it, waiting for as long as the callback
// runs, so whoever owns the object keeps the player alive until then.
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
    // Ends the thread as EndWithin does, then joins it without a limit.
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    void Post(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_id; }
    std::thread::id Id() const { return m_id; }
    // Asks the thread to quit and waits up to `limitMs` for it; true when it
    // has ended, false when its callback still runs (it is abandoned then).
    bool EndWithin(int limitMs);
    // True once the thread has run its last callback.
    bool HasEnded();

private:
    struct Message {
        std::uint32_t message;
        std::uintptr_t param1;
        std::uintptr_t param2;
    };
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

    static void Run(Shared& shared);

    std::unique_ptr<Shared> m_shared;
    std::thread m_thread;
    std::thread::id m_id;
};
