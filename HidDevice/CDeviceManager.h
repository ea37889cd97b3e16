// Sends frames to the device and matches their replies. A receive thread
// reads input reports while a device is open; the report that answers the
// pending request is copied into the pending slot under the lock and wakes
// the sender, every other report goes to the protocol's OnRecvData.
//
// The card answers in order, one reply a write. Every write made since the
// device was opened stays owed until a reply ends it; a reply belongs to the
// oldest owed write it can answer, and it confirms the waiting request only
// when that write is the request's own (a retry carries the same frame, so
// any write of the request will do). A report read while nothing waits, or
// before the waiting request wrote, confirms nothing. A reply that answers
// a write also ends every write owed before it: in order, their replies
// would have come first, so the card ignored them. Nothing else ends an
// owed write, neither time nor their number: the owed writes are those made
// since the card's last reply (one more a write while it answers nothing).
// A report whose checksum fails ends no write (its bytes cannot be
// trusted); it is handed to the waiting request when it would be that
// request's, whose check refuses it.
//
// What a reply's bytes 1-2 hold is not known from the card's command table,
// which never examines them, so the manager learns it per opened device:
// - a reply to a request whose sequence number is not 0 that carries that
//   number back shows a card that echoes it; such a card's reply belongs
//   to the oldest owed write with its code and number;
// - a reply carrying another number, when every write of this open with
//   that code and number has had its reply already (so no write can have
//   caused it), shows a card that does not; its reply belongs to the oldest
//   owed write with its code.
// Until the card is known, a reply belongs to the oldest owed write with its
// code only when that write carries the reply's number too; any other
// confirms nothing (the request's next attempt settles it). Neither is
// learned from the owed writes, which replies end: the counts run from the
// open, with no limit of time or number.
//
// What this costs and what it cannot tell:
// - Replies that do not name their write (a card that does not echo, and
//   every request sent with sequence 0 on any card) are counted in order.
//   A write such a card ignored stays owed: the next reply of its kind is
//   taken for its late one, so later requests of that kind need one more
//   write each, until a reply of another kind shows that the card has moved
//   past it (a load's header does), or the device is opened again. That
//   write goes out as soon as the reply that went to the earlier write is
//   read, within the waiting attempt: it costs a write, not a time-out. A
//   request is never confirmed by a reply that may be another write's.
// - A card that sends one reply twice breaks the count. A duplicate read
//   while the next request waits cannot be told from that request's reply
//   when the card does not echo (or before the card is known; then it also
//   passes for a card that does not echo): if the card ignored that
//   request, it is confirmed. A duplicate read before the next request
//   writes answers nothing and is dropped.
// - Replies out of the order of their writes are outside this rule.
//
// Locks: m_lock alone guards the pending request, the owed writes and the
// reply counts; no other lock is taken while it is held (the device's Write
// runs outside it, the protocol's checks under it take none).
#pragma once
#include "HidDevice/CDataRecvThread.h"
#include "HidDevice/DeviceFrame.h"
#include "HidDevice/Device/ICommunicateDevice.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "HidDevice/ICommProtocol.h"
#include "HidDevice/QeLock.h"
#include "platform/Event.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <unordered_map>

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
    bool Deliver(const BYTE* report);
    // Learns from a valid reply with the waiting request's reply code
    // whether the card echoes the sequence number. Under m_lock.
    void LearnEcho(BYTE code, WORD sequence);
    // Writes `frame` as a write owed its reply (request 0: no request waits
    // for it). FALSE when it did not go out.
    BOOL WriteOwed(const BYTE* frame, int length, std::uint64_t request);
    // A write of `frame` about to go out, owed its reply from now on (request
    // 0: no request waits for it); its serial. Under m_lock.
    std::uint64_t NoteWrite(const BYTE* frame, std::uint64_t request);
    // That write failed: nothing went out. Under m_lock.
    void UnnoteWrite(const BYTE* frame, std::uint64_t write);
    // Counts a write or an intact reply with this code and sequence number
    // while the card is not known. Under m_lock.
    void CountForLearning(BYTE code, WORD sequence, int change);

    std::unique_ptr<CDataRecvThread> m_recvThread;
    ICommunicateDevice* m_device = nullptr;
    ICommProtocol* m_protocol = nullptr;

    // What a reply's bytes 1-2 are on the open card.
    enum class SequenceEcho { Unknown, Echoed, NotEchoed };

    // A write still owed its reply.
    struct OwedReply {
        BYTE code;              // reply code
        WORD sequence;          // the request's bytes 1-2
        std::uint64_t request;  // the SendAndReceive it belongs to
        std::uint64_t write;    // serial of the write
    };

    // Pending request and owed writes, guarded by m_lock.
    BYTE m_expected = 0;                          // reply code; 0 = nothing pending
    std::uint64_t m_request = 0;                  // serial of the pending request
    WORD m_requestSequence = 0;                   // its bytes 1-2
    int m_requestWrites = 0;                      // its writes made or being made
    SequenceEcho m_echo = SequenceEcho::Unknown;  // learned anew per open
    bool m_replyFilled = false;
    bool m_writeAgain = false;  // the waiting request is to write once more
    BYTE m_replySlot[kDeviceFrameLength] = {};
    std::deque<OwedReply> m_owed;  // in write order, since the last reply
    std::uint64_t m_writeSerial = 0;
    // While the card is not known: writes made less replies read since the
    // open, by reply code and sequence number (code << 16 | number).
    std::unordered_map<std::uint32_t, long> m_unanswered;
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
