/*
 * Runs a subclass's Run on one std::thread, coordinated by four events. Start resets them, spawns
 * the thread and blocks until ThreadProc has marked it running. Stop sets the stop event, calls
 * the subclass hook, waits a bounded time for the finished event, then joins regardless.
 */
#include "HidDevice/CThreadObject.h"
#include "platform/CrashHandler.h"

#include "HidDevice/HidLog.h"

#include <system_error>

CThreadObject::~CThreadObject()
{
    // The destructor joins without a time limit.
    if (m_thread.joinable()) {
        m_stop.Set();
        m_thread.join();
    }
}

BOOL CThreadObject::Start()
{
    if (m_running.IsSet())
        return FALSE;
    // Assigning to a std::thread that is still joinable calls std::terminate, so a body that
    // already returned is joined first.
    if (m_thread.joinable())
        m_thread.join();  // a body that already returned
    // Events left set by a previous run are cleared before the new thread can observe them.
    m_started.Reset();
    m_finished.Reset();
    m_stop.Reset();
    try {
        m_thread = std::thread([this] {
            platform::CrashAltStack altStack;  // a stack overflow here is still dumped
            ThreadProc();
        });
    } catch (const std::system_error&) {
        return FALSE;
    }
    m_started.Wait();
    return TRUE;
}

BOOL CThreadObject::Stop(DWORD milliseconds)
{
    if (!m_thread.joinable())
        return TRUE;
    m_stop.Set();
    OnStopRequested();
    if (!m_finished.Wait(milliseconds))
        HID_LOG("CThreadObject::Stop", "thread did not end within %u ms; waiting for it", milliseconds);
    m_thread.join();
    return TRUE;
}

void CThreadObject::ThreadProc()
{
    // Running is set before started, so IsRunning is already true when Start returns.
    m_running.Set();
    m_started.Set();
    Run();
    m_running.Reset();
    m_finished.Set();
}
