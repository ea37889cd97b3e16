// Sends frames to the device and matches their replies. A receive thread
// reads input reports while a device is open; the report that answers the
// pending request is copied into the pending slot under the lock and wakes
// the sender, every other report goes to the protocol's OnRecvData.
//
// Replies are matched by command code only (the card may not echo the
// sequence number), so stale replies are kept out in three ways: reports
// already queued are dropped before each request, a report taken from the
// device before that drop ended (by read ordinal) is not taken, and after a request that needed more than
// one write, the next request first waits (at most one per-attempt time-out
// of the retried request) for the replies to the writes left unanswered and
// drops them. Without sequence numbers a reply later than that cannot be
// told from a fresh one.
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
#include <condition_variable>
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
    DWORD GetOpenSerial() override { return m_openSerial.load(); }

    BOOL IsReceiveThreadRunning() const { return m_recvThread && m_recvThread->IsRunning(); }

private:
    using Clock = std::chrono::steady_clock;

    // Ends a running receive loop: clears receiving, cancels the pending
    // read and waits for the loop to return. No wait when none runs.
    void StopReceiveLoop();
    void ClearPending();
    // Waits until the replies owed to the last retried request came in or
    // their time is up; later ones are no longer dropped.
    void SettleStaleReplies();
    // One write to the attached device, made outside m_lock (a write may wait
    // up to a second on a busy card); Close waits for it before the device
    // goes. FALSE when no device is attached or it was lost.
    BOOL WriteUnlocked(const BYTE* frame, int length);
    // Hands a report to the pending request; false when not taken.
    bool Deliver(const BYTE* report, std::uint64_t ordinal, Clock::time_point readAt);

    std::unique_ptr<CDataRecvThread> m_recvThread;
    ICommunicateDevice* m_device = nullptr;
    ICommProtocol* m_protocol = nullptr;

    // Pending request, guarded by m_lock.
    BYTE m_expected = 0;  // reply code; 0 = nothing pending
    bool m_replyFilled = false;
    int m_repliesSeen = 0;  // replies with the expected code during this request
    BYTE m_replySlot[kDeviceFrameLength] = {};
    std::uint64_t m_armedAfter = 0;  // read ordinal at the request's drain
    // Extra replies of a request answered after several writes.
    BYTE m_staleCode = 0;
    int m_staleCount = 0;
    Clock::time_point m_staleUntil{};
    platform::Event m_staleSettled{true, true};
    QeLock m_lock;
    int m_writers = 0;                           // writes running, guarded by m_lock
    std::condition_variable_any m_writersDone;  // m_writers dropped to 0

    platform::Event m_loopEnded{true, false};
    platform::Event m_replyEvent{false, false};
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_loopActive{false};
    std::atomic<bool> m_deviceLost{false};
    std::atomic<DWORD> m_openSerial{0};
};
