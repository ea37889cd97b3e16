// The application's protocol object: the frame protocol plus the device
// notifications, and a batcher that collects parameter writes and sends them
// as CMD_SET_PARAMETERS frames behind a throttle (200 ms by default).
#pragma once
#include "HidDevice/CProtocol.h"
#include "HidDevice/IParameterTimer.h"

#include <map>

class CParameterController final : public CProtocol {
public:
    static constexpr std::size_t kMaxEntriesPerFrame = 6;

    CParameterController() = default;
    ~CParameterController() override;

    void OnRecvData(const BYTE* frame) override;
    void OnDeviceOpened(ICommDeviceMgmt* manager) override;
    int OnDeviceClosed() override;

    // Installs the throttle's timer (not owned, must outlive this object or be
    // replaced first; null: no deferred sends, a
    // batch goes out at once). Trailing mode restarts the timer on every write.
    void SetThrottle(IParameterTimer* timer, BOOL trailing = FALSE, DWORD periodMs = 200);
    void SetThrottleSuspended(BOOL suspended) { m_suspended = suspended; }

    // Queues a parameter; nothing while no device is open.
    void SetParameter(int id, int value);
    // Sends what is pending: TRUE when nothing is pending; otherwise the
    // result of the send-and-wait (FALSE when no device is open).
    BOOL FlushParameters();
    // The throttle's timer fired. Does nothing once the device has closed.
    void OnThrottleTimer();

    BOOL IsOpened() const { return m_opened; }
    ICommDeviceMgmt* GetManager() const { return m_manager; }
    std::size_t PendingCount() const { return m_pending.size(); }

private:
    void SendBatchNow();

    IParameterTimer* m_timer = nullptr;
    BOOL m_trailing = FALSE;
    DWORD m_periodMs = 200;
    DWORD m_lastBatchTick = 0;
    BOOL m_suspended = FALSE;
    std::map<int, int> m_pending;
    ICommDeviceMgmt* m_manager = nullptr;
    BOOL m_opened = FALSE;
};
