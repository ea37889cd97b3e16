/*
 * Turns SIGTERM, SIGINT and SIGHUP into a callback on a worker thread. BlockTerminationSignals
 * must run before any other thread is created, because new threads inherit the caller's mask and
 * an unblocked thread would take the default action. The watcher reads the blocked signals from a
 * signalfd and calls onTerminate for the first one. On a second signal it lets that signal end the
 * process.
 */
#include "platform/TerminationSignals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

sigset_t TerminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void BlockTerminationSignals()
{
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationWatcher::TerminationWatcher(std::function<void()> onTerminate) : m_onTerminate(std::move(onTerminate))
{
    const sigset_t set = TerminationSet();
    sigset_t current;
    // Only SIGTERM is tested as the sign that the set is blocked; otherwise no thread starts and
    // onTerminate is never called.
    if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0 || !sigismember(&current, SIGTERM))
        return;
    m_signalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    if (m_signalFd < 0 || m_stopFd < 0)
        return;
    m_thread = std::thread([this] { Run(); });
}

TerminationWatcher::~TerminationWatcher()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_signalFd >= 0)
        close(m_signalFd);
    if (m_stopFd >= 0)
        close(m_stopFd);
}

void TerminationWatcher::Run()
{
    int received = 0;
    for (;;) {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_signalFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        signalfd_siginfo info{};
        // The signalfd is non-blocking, so a spurious wake gives a short read and the loop waits
        // again.
        if (read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        // A second signal is read only after onTerminate has returned.
        if (++received == 1) {
            if (m_onTerminate)
                m_onTerminate();
            continue;
        }
        // Asked again while the first request is handled: end now.
        const int sig = static_cast<int>(info.ssi_signo);
        // The default action is restored and the signal is unblocked in this thread alone, so the
        // kill below is delivered here and ends the process.
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        kill(getpid(), sig);
        return;
    }
}

}  // namespace platform
