// Which system call another thread of this process is blocked in, as the
// kernel reports it, for tests that must act only once a thread waits (in a
// read, for a lock) rather than after a guess at how long that takes.
#pragma once
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

inline pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether thread `tid` of this process is blocked in system call `number`
// now. The first field of /proc/self/task/TID/syscall is the call's number
// while the thread waits in one, "running" or -1 otherwise.
inline bool ThreadIsInSyscall(pid_t tid, long number)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    return (in >> first) && first == std::to_string(number);
}

// Polls until thread `tid` is blocked in system call `number`; false only
// when it is not after `timeout`, which is a failure, never a pace.
inline bool WaitUntilThreadIsInSyscall(pid_t tid, long number,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ThreadIsInSyscall(tid, number)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether thread `tid` waits in poll or ppoll (poll is ppoll underneath on
// some architectures and C libraries).
inline bool ThreadIsPolling(pid_t tid)
{
#ifdef SYS_poll
    if (ThreadIsInSyscall(tid, SYS_poll))
        return true;
#endif
    return ThreadIsInSyscall(tid, SYS_ppoll);
}

// Polls until thread `tid` waits in poll or ppoll; false only after
// `timeout`, which is a failure.
inline bool WaitUntilThreadPolls(pid_t tid, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ThreadIsPolling(tid)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
