// A polite end on SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed
// terminal): the signals are blocked in every thread and taken by one
// watcher thread, which hands the request to the program. A second signal
// while the first is being handled ends the process the default way, so a
// stuck shutdown can still be stopped.
#pragma once
#include <functional>
#include <thread>

namespace platform {

// Blocks the termination signals in the calling thread. Call it first thing
// in main, before any thread starts, so every thread inherits the mask.
void BlockTerminationSignals();

class TerminationWatcher {
public:
    // onTerminate runs on the watcher's thread, once. The signals must have
    // been blocked (BlockTerminationSignals); otherwise nothing is watched.
    explicit TerminationWatcher(std::function<void()> onTerminate);
    ~TerminationWatcher();  // stops and joins the thread
    TerminationWatcher(const TerminationWatcher&) = delete;
    TerminationWatcher& operator=(const TerminationWatcher&) = delete;
    bool Running() const { return m_thread.joinable(); }

private:
    void Run();
    std::function<void()> m_onTerminate;
    int m_signalFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace platform
