/*
 * Runs the manager's receive loop on a worker thread: Run waits for m_work, then calls
 * RecvThreadProc with m_idle reset, so KickReceive can tell whether the last loop returned.
 */
#include "HidDevice/CDataRecvThread.h"

#include "HidDevice/CDeviceManager.h"
#include "HidDevice/HidLog.h"

CDataRecvThread::~CDataRecvThread()
{
    StopReceive();
}

BOOL CDataRecvThread::StartReceive(CDeviceManager* manager)
{
    if (!manager || IsRunning())
        return FALSE;
    m_manager = manager;
    // A signal left over from an earlier StopReceive would otherwise start a loop before
    // KickReceive asks for one.
    m_work.Reset();
    m_active = true;
    if (!Start()) {
        m_active = false;
        return FALSE;
    }
    return TRUE;
}

void CDataRecvThread::StopReceive()
{
    m_active = false;
    m_work.Set();
    Stop(2000);
}

void CDataRecvThread::OnStopRequested()
{
    m_active = false;
    m_work.Set();
}

void CDataRecvThread::KickReceive()
{
    if (!m_idle.Wait(2000)) {
        HID_LOG("CDataRecvThread::KickReceive", "receive loop still busy; restarting the thread");
        StopReceive();
        StartReceive(m_manager);
    }
    m_work.Set();
}

int CDataRecvThread::Run()
{
    while (m_active) {
        m_work.Wait();
        // Stopping also sets m_work to wake this wait, so this check keeps that wake from running
        // the loop.
        if (!m_active)
            break;
        if (m_manager) {
            // KickReceive's wait on m_idle ends only after RecvThreadProc returns.
            m_idle.Reset();
            m_manager->RecvThreadProc();
            m_idle.Set();
        }
    }
    return 0;
}
