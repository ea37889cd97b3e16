// Runs a call that must not wait on a FIFO. Should it still be running after
// a generous time, the watchdog opens the FIFO itself (an open waiting for
// the other end returns) and drains it (a write waiting for room goes on),
// so that the test ends and reports the wait instead of hanging.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

// True when the call returned by itself; false when the watchdog had to free it.
inline bool ReturnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& call)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool freed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
            return;
        freed = true;
        lock.unlock();
        // Read and write at once: it never waits, and it is both the writer
        // a reader's open waits for and the reader a writer needs.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        char sink[65536];
        for (;;) {
            {
                std::lock_guard check(mutex);
                if (done)
                    break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                (void)!::read(fd, sink, sizeof sink);
        }
        ::close(fd);
    });
    call();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return !freed;
}

}  // namespace testsupport
