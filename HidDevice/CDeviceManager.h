// Sends frames to the device and matches their replies. A receive thread
// reads input reports while a device is open; the report that answers the
// pending request is copied into the pending slot under the lock and wakes
// the sender, every other report goes to the protocol's OnRecvData.
//
// The card answers in order, one reply a write, and a reply comes within
// its write's bound: the attempt time of the request that wrote it, counted
// from the write (10 s for a load's header, 100 ms for a chunk, a remote
// switch or a parameter batch; 100 ms for a write no request waits for).
// A reply later than that is outside this model (below).
//
// A write stays owed until a reply ends it or its bound is over; a reply
// belongs to the oldest owed write it can answer, and it confirms the
// waiting request only when that write is the request's own (a retry
// carries the same frame, so any write of the request will do). A report
// read while nothing waits, or before the waiting request wrote, confirms
// nothing. A reply that answers a write also ends every write owed before
// it: in order, their replies would have come first, so the card ignored
// them. A report whose checksum fails ends no write (its bytes cannot be
// trusted); it is handed to the waiting request when it would be that
// request's, whose check refuses it.
//
// Before a request writes, the last one is settled:
// - when an attempt of the last request ran out, or a write of it is still
//   owed, and its replies do not name their write, the request waits until
//   the last write's bound is over; every reply read meanwhile is dropped
//   as late, whatever the replies counted before (a copy of a reply sent
//   twice breaks the count). A lost or late reply so costs one wait of at most the attempt
//   time, once: the next request starts with nothing owed that its own
//   reply could be taken for (a card that ignored one chunk of a load is
//   written one frame more, not one more for every later chunk);
// - the receive loop has read whatever the device had queued (it asks the
//   device again after each report before it blocks): a reply sent twice
//   whose copy is in by then is dropped, not taken for the next request;
// - writes whose bound is over are owed nothing more.
// A healthy card, answering each write in time, waits for none of this.
//
// What a reply's bytes 1-2 hold is not known from the card's command table,
// which never examines them, so the manager learns it per opened device:
// - a reply to a request whose sequence number is not 0 that carries that
//   number back shows a card that echoes it; such a card's reply belongs
//   to the oldest owed write with its code and number;
// - a reply carrying another number, when every write of this open with
//   that code and number has had its reply already (so no write can have
//   caused it), is a sign of a card that does not; two such signs in this
//   open show it, and its reply belongs to the oldest owed write with its
//   code. One is not enough: an echoing card's second copy of a reply (to
//   chunk 0, sequence 0) read after the next chunk wrote looks the same.
//   The first sign answers nothing and the waiting request writes once more
//   at once; the second, read in the same request, shows that the first was
//   the reply to its oldest owed write. A card that does not echo so costs
//   one write more per open, and no wait.
// Until the card is known, a reply belongs to the oldest owed write with its
// code only when that write carries the reply's number too; any other
// confirms nothing (the request's next attempt settles it). The counts
// behind the second rule run from the open, with no limit of time.
//
// Cases this cannot tell, each of which confirms a request the card ignored
// (a load reported done with a hole) when it happens:
// - a reply later than its write's bound, on a card whose replies do not
//   name their write (one that does not echo, and any card's reply to a
//   request of sequence 0): read while a later request waits, it is taken
//   for that request's reply;
// - a reply sent twice whose copy is read only after the next request
//   wrote, on a card whose replies do not name their write: it is taken for
//   that request's reply. The card sends each input report on its own, so
//   even a copy sent at once can reach the host after the receive loop
//   found nothing more queued and the next request wrote. (Before the card
//   is known to echo, one such copy is a first sign only and confirms
//   nothing; a second copy of a reply, or a copy and a late reply, in one
//   open would be taken for a card that does not echo.)
// - a reply sent twice within one request's writes counts for another of
//   its writes: harmless while the request waits (any of its writes
//   confirms it) and ended by the wait after a retried request;
// - replies out of the order of their writes.
//
// Locks: m_lock alone guards the pending request, the owed writes, the
// settle state and the reply counts; no other lock is taken while it is
// held (the device's Write runs outside it, the protocol's checks under it
// take none).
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
#include <mutex>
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
    using Clock = std::chrono::steady_clock;
    // Before a request writes: waits out the replies still due to the last
    // request's writes, then until the receive loop has read what the device
    // had queued (at most `milliseconds`), and forgets writes past their
    // bound. Under m_lock, which the waits release.
    void SettleBeforeWrite(std::unique_lock<QeLock>& lock, DWORD milliseconds);
    // The pending request is over (answered or not). Under m_lock.
    void EndRequest();
    // One write to the attached device, made outside m_lock (a write may wait
    // up to a second on a busy card); Close waits for it before the device
    // goes. FALSE when no device is attached or it was lost.
    BOOL WriteUnlocked(const BYTE* frame, int length);
    // Hands a report to the waiting request when it answers it (see above);
    // true when it did, or when it answers an earlier write (dropped as
    // late); false when it answers no write (for OnRecvData).
    bool Deliver(const BYTE* report);
    // Learns from a valid reply with the waiting request's reply code
    // whether the card echoes the sequence number. True for a first sign of
    // a card that does not: the request is to write once more. Under m_lock.
    bool LearnEcho(BYTE code, WORD sequence);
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
        BYTE code;                                  // reply code
        WORD sequence;                              // the request's bytes 1-2
        std::uint64_t request;                      // the SendAndReceive it belongs to
        std::uint64_t write;                        // serial of the write
        std::chrono::steady_clock::time_point due;  // the end of its bound
    };
    // The bound of a write no request waits for (SendNotReceive).
    static constexpr DWORD kUnawaitedReplyBoundMs = 100;

    // Pending request and owed writes, guarded by m_lock.
    BYTE m_expected = 0;                          // reply code; 0 = nothing pending
    std::uint64_t m_request = 0;                  // serial of the pending request
    WORD m_requestSequence = 0;                   // its bytes 1-2
    int m_requestWrites = 0;                      // its writes made or being made
    bool m_requestTimedOut = false;               // an attempt of it ran out
    DWORD m_requestBoundMs = 0;                   // its attempt time: the bound of its writes
    Clock::time_point m_requestLastDue{};         // the end of its last write's bound
    Clock::time_point m_quietUntil{};             // the next request writes no sooner
    bool m_caughtUp = false;                      // the loop read all the device had queued
    SequenceEcho m_echo = SequenceEcho::Unknown;  // learned anew per open
    int m_noEchoSigns = 0;                        // replies no write can have caused, this open
    std::uint64_t m_noEchoSignRequest = 0;        // the request that read the first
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
    // m_caughtUp set, the loop ended, or the device went (senders settling).
    std::condition_variable_any m_readProgress;

    platform::Event m_loopEnded{true, false};
    platform::Event m_replyEvent{false, false};
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_loopActive{false};
    std::atomic<bool> m_deviceLost{false};
    std::atomic<DWORD> m_openSerial{0};
};
