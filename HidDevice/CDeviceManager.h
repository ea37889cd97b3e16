// Sends frames to the device and matches their replies. A receive thread
// reads input reports while a device is open; the report that answers the
// pending request is copied into the pending slot under the lock and wakes
// the sender, every other report goes to the protocol's OnRecvData.
//
// Replies are matched by command code only (the card may not echo the
// sequence number), so stale replies are kept out in three ways: reports
// already queued are dropped before each request, a report read before the
// request was armed is not taken, and after a request that needed more than
// one write, as many further replies with its code as there were extra
// writes are dropped for a while (they answer the earlier writes).
#pragma once
#include "HidDevice/CDataRecvThread.h"
#include "HidDevice/DeviceFrame.h"
#include "HidDevice/Device/ICommunicateDevice.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "HidDevice/ICommProtocol.h"
#include "HidDevice/QeLock.h"
#include "platform/Event.h"

#include <atomic>
#include <chrono>
#include <memory>

class CDeviceManager final : public ICommDeviceMgmt {
public:
    // Creates the receive thread and starts it; it waits for work.
    CDeviceManager();
    // Ends any receive loop and stops the thread. It does not close the
    // device: owners call Close first.
    ~CDeviceManager() override;

    BOOL IsOpened() override;
    BOOL Open(ICommunicateDevice* device, ICommProtocol* protocol) override;
    int Close() override;
    BOOL SendAndReceive(BYTE* frame, BYTE* reply, int attempts, DWORD milliseconds) override;
    BOOL SendNotReceive(BYTE* frame) override;
    BOOL RecvThreadProc() override;

    BOOL IsReceiveThreadRunning() const { return m_recvThread && m_recvThread->IsRunning(); }

private:
    using Clock = std::chrono::steady_clock;

    // Ends a running receive loop: clears receiving, cancels the pending
    // read and waits for the loop to return. No wait when none runs.
    void StopReceiveLoop();
    void ClearPending();
    // Hands a report to the pending request; false when not taken.
    bool Deliver(const BYTE* report, Clock::time_point readAt);

    std::unique_ptr<CDataRecvThread> m_recvThread;
    ICommunicateDevice* m_device = nullptr;
    ICommProtocol* m_protocol = nullptr;

    // Pending request, guarded by m_lock.
    BYTE m_expected = 0;  // reply code; 0 = nothing pending
    bool m_replyFilled = false;
    BYTE m_replySlot[kDeviceFrameLength] = {};
    Clock::time_point m_armedAt{};
    // Extra replies of a request answered after several writes.
    BYTE m_staleCode = 0;
    int m_staleCount = 0;
    Clock::time_point m_staleUntil{};
    QeLock m_lock;

    platform::Event m_loopEnded{true, false};
    platform::Event m_replyEvent{false, false};
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_loopActive{false};
    std::atomic<bool> m_deviceLost{false};
};
