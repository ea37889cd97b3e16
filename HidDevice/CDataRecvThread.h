// The device manager's receive thread: waits for work, then runs the
// manager's receive loop until it returns, and waits again.
#pragma once
#include "HidDevice/CThreadObject.h"

#include <atomic>

class CDeviceManager;

class CDataRecvThread final : public CThreadObject {
public:
    CDataRecvThread() = default;
    ~CDataRecvThread() override;

    // Keeps the manager and starts the thread; FALSE for a null manager, when
    // already running, or when the thread cannot start.
    BOOL StartReceive(CDeviceManager* manager);
    // Ends the thread (the manager must have ended its receive loop first).
    void StopReceive();
    // Runs the manager's receive loop once more. When the previous loop has
    // not returned within 2000 ms, the thread is restarted first.
    void KickReceive();

protected:
    int Run() override;
    void OnStopRequested() override;

private:
    std::atomic<bool> m_active{false};
    platform::Event m_work{false, false};
    platform::Event m_idle{false, true};
    CDeviceManager* m_manager = nullptr;
};
