// Sends frames to the device and matches their replies. A receive thread
// reads input reports while a device is open; the report that answers the
// pending request is copied into the pending slot under the lock and wakes
// the sender, every other report goes to the protocol's OnRecvData.
//
// A reply confirms only the request it answers. The card answers every
// frame it takes once and in order, so the manager keeps the writes still
// owed a reply in order and gives each report to the first of them with its
// reply code and its sequence number (the card echoes the request's bytes
// 1-2, the chunk index of a chunk frame; a card that did not would see every
// chunk after the first fail, never a false success). Writes before the one
// answered were never answered and are forgotten; a report that answers no
// owed write (a duplicate) goes to OnRecvData. A report that answers a write
// of the pending request confirms it, whichever attempt it answers: a reply
// to an earlier attempt that comes while a retry waits is that request's
// reply (the retry carries the same frame). A report that answers an earlier
// request is dropped and logged: it is never counted for a later one.
//
// Locks: m_lock alone guards the pending request and the owed writes; no
// other lock is taken while it is held (the device's Write runs outside it,
// the protocol's checks under it take none).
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
#include <deque>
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
    // One write to the attached device, made outside m_lock (a write may wait
    // up to a second on a busy card); Close waits for it before the device
    // goes. FALSE when no device is attached or it was lost.
    BOOL WriteUnlocked(const BYTE* frame, int length);
    // Matches a report to the write it answers and hands it to the pending
    // request when it answers that request's write in time; false when it
    // answers no write (for OnRecvData).
    bool Deliver(const BYTE* report, Clock::time_point readAt);

    std::unique_ptr<CDataRecvThread> m_recvThread;
    ICommunicateDevice* m_device = nullptr;
    ICommProtocol* m_protocol = nullptr;

    // A write still owed its reply.
    struct OwedReply {
        BYTE code;                   // reply code
        WORD sequence;               // the request's bytes 1-2
        Clock::time_point deadline;  // the write's time-out ends
        std::uint64_t request;       // the SendAndReceive it belongs to
    };

    // Pending request and owed writes, guarded by m_lock.
    BYTE m_expected = 0;  // reply code; 0 = nothing pending
    std::uint64_t m_request = 0;  // serial of the pending request
    bool m_replyFilled = false;
    BYTE m_replySlot[kDeviceFrameLength] = {};
    std::deque<OwedReply> m_owed;  // in write order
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
