// Sends frames to the device and matches their replies. A receive thread
// reads input reports while a device is open; the report that answers the
// pending request is copied into the pending slot under the lock and wakes
// the sender, every other report goes to the protocol's OnRecvData.
//
// A reply confirms only the request it answers, and only while that request
// waits, after its first write: a report read while nothing waits, or before
// the waiting request wrote, goes to no request. What the card puts in a
// reply's bytes 1-2 is not known from its command table, which never
// examines them, so the manager learns it per opened device:
// - a reply to a request whose sequence number is not 0 that carries that
//   number back shows a card that echoes it;
// - a reply carrying a number that no write still owed a reply has (so it
//   cannot be an echo) shows a card that does not.
// A card that echoes is matched strictly: a reply confirms the waiting
// request only when its bytes 1-2 are the request's (a late reply to an
// earlier chunk never confirms another). A card that does not is matched by
// reply code while the request waits, the only thing its replies tell.
// Until the card is known, a reply carrying the request's number confirms
// it; one carrying another number that may be the echo of an earlier write
// confirms nothing (that request's next attempt settles it).
//
// The writes still owed a reply are remembered (for a while past their
// time-out) only to tell a late reply from a report that answers nothing
// and to learn the card; they never decide which request a reply confirms,
// so a request the card ignored does not hold up later ones.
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
    // Hands a report to the waiting request when it answers it (see above);
    // true when it did, or when it answers an earlier write (dropped as
    // late); false when it answers no write (for OnRecvData).
    bool Deliver(const BYTE* report, Clock::time_point readAt);
    // Learns from a valid reply with the waiting request's reply code
    // whether the card echoes the sequence number. Under m_lock.
    void LearnEcho(BYTE code, WORD sequence);

    std::unique_ptr<CDataRecvThread> m_recvThread;
    ICommunicateDevice* m_device = nullptr;
    ICommProtocol* m_protocol = nullptr;

    // What a reply's bytes 1-2 are on the open card.
    enum class SequenceEcho { Unknown, Echoed, NotEchoed };

    // A write still owed its reply.
    struct OwedReply {
        BYTE code;                   // reply code
        WORD sequence;               // the request's bytes 1-2
        Clock::time_point deadline;  // the write's time-out ends
        std::uint64_t request;       // the SendAndReceive it belongs to
    };

    // Pending request and owed writes, guarded by m_lock.
    BYTE m_expected = 0;                          // reply code; 0 = nothing pending
    std::uint64_t m_request = 0;                  // serial of the pending request
    WORD m_requestSequence = 0;                   // its bytes 1-2
    int m_requestWrites = 0;                      // its writes made or being made
    SequenceEcho m_echo = SequenceEcho::Unknown;  // learned anew per open
    bool m_replyFilled = false;
    BYTE m_replySlot[kDeviceFrameLength] = {};
    std::deque<OwedReply> m_owed;  // in write order
    QeLock m_lock;
    int m_writers = 0;                          // writes running, guarded by m_lock
    std::condition_variable_any m_writersDone;  // m_writers dropped to 0

    platform::Event m_loopEnded{true, false};
    platform::Event m_replyEvent{false, false};
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_loopActive{false};
    std::atomic<bool> m_deviceLost{false};
    std::atomic<DWORD> m_openSerial{0};
};
