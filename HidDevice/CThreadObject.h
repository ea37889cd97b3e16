// A worker-thread base: running and stop events around an abstract Run.
// Threads are never killed: Stop asks the body to end (stop event, plus
// OnStopRequested for bodies that wait on something else) and joins it.
// A subclass must stop its thread in its own destructor, while Run is still
// callable.
#pragma once
#include "platform/Event.h"
#include "platform/Types.h"

#include <thread>

class CThreadObject {
public:
    CThreadObject() = default;
    virtual ~CThreadObject();
    CThreadObject(const CThreadObject&) = delete;
    CThreadObject& operator=(const CThreadObject&) = delete;

    // Starts the thread and waits until its body is about to run; FALSE when
    // it already runs or cannot be started.
    BOOL Start();
    // Asks the thread to end and joins it. A body that does not end within
    // milliseconds is logged and still waited for.
    BOOL Stop(DWORD milliseconds);
    BOOL IsRunning() const { return m_running.IsSet(); }
    BOOL IsStopRequested() const { return m_stop.IsSet(); }

protected:
    virtual int Run() = 0;
    // Called by Stop after the stop event is set.
    virtual void OnStopRequested() {}

private:
    void ThreadProc();

    platform::Event m_running{true, false};
    platform::Event m_stop{true, false};
    platform::Event m_started{true, false};
    platform::Event m_finished{true, false};
    std::thread m_thread;
};
