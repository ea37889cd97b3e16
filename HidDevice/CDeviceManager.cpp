#include "HidDevice/CDeviceManager.h"

#include "HidDevice/FrameCrc.h"
#include "HidDevice/HidLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

CDeviceManager::CDeviceManager() : m_recvThread(std::make_unique<CDataRecvThread>())
{
    m_recvThread->StartReceive(this);
}

CDeviceManager::~CDeviceManager()
{
    StopReceiveLoop();
    m_recvThread->StopReceive();
}

BOOL CDeviceManager::IsOpened()
{
    std::lock_guard lock(m_lock);
    return m_device && m_device->IsOpened();
}

BOOL CDeviceManager::Open(ICommunicateDevice* device, ICommProtocol* protocol)
{
    if (!device || !protocol)
        return FALSE;
    if (m_device)
        Close();
    // Opened before it is published: a sender on another thread may use the
    // device as soon as it is attached.
    if (!device->IsOpened() && !device->OpenDevice())
        return FALSE;
    {
        std::lock_guard lock(m_lock);
        m_device = device;
        m_protocol = protocol;
        // A card opened anew owes nothing, and may be another card.
        m_owed.clear();
        m_unanswered.clear();
        m_echo = SequenceEcho::Unknown;
        m_quietUntil = {};
        m_caughtUp = false;
        m_noEchoSigns = 0;
    }
    if (device->GetOutputReportLength() != protocol->GetFrameLength()) {
        Close();
        return FALSE;
    }
    // Without a receive thread no reply could ever arrive (and Close would
    // wait for a loop that never ran).
    if (!m_recvThread->IsRunning() && !m_recvThread->StartReceive(this)) {
        Close();
        return FALSE;
    }
    m_deviceLost = false;
    m_loopEnded.Reset();
    m_receiving = true;
    m_loopActive = true;
    m_recvThread->KickReceive();
    ++m_openSerial;
    protocol->OnDeviceOpened(this);
    return TRUE;
}

void CDeviceManager::StopReceiveLoop()
{
    m_receiving = false;
    if (!m_loopActive)
        return;
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_device)
                m_device->CancelRead();
        }
        if (m_loopEnded.Wait(3000))
            return;
        HID_LOG("CDeviceManager::Close", "receive loop did not end within 3000 ms; cancelling again");
    }
}

int CDeviceManager::Close()
{
    StopReceiveLoop();
    ICommProtocol* protocol = nullptr;
    {
        std::unique_lock lock(m_lock);
        m_writersDone.wait(lock, [this] { return m_writers == 0; });
        if (m_device) {
            m_device->CloseDevice();
            m_device = nullptr;
            ++m_openSerial;
        }
        protocol = m_protocol;
        m_protocol = nullptr;
    }
    // A sender waiting for a reply, or settling before its write, wakes up and
    // finds the device detached.
    m_replyEvent.Set();
    m_readProgress.notify_all();
    return protocol ? protocol->OnDeviceClosed() : 0;
}

void CDeviceManager::EndRequest()
{
    m_expected = 0;
    m_replyFilled = false;
    m_writeAgain = false;
    // A request whose attempt ran out may have a reply still coming for any
    // of its writes, whatever the replies counted so far (a card that sent
    // one twice breaks the count); so may one with a write still owed.
    // Unless the replies name their write, the next request waits out the
    // last write's bound first.
    const bool repliesNameTheWrite = m_echo == SequenceEcho::Echoed && m_requestSequence != 0;
    const bool stillOwed =
        std::any_of(m_owed.begin(), m_owed.end(), [this](const OwedReply& w) { return w.request == m_request; });
    if (!repliesNameTheWrite && (m_requestTimedOut || stillOwed))
        m_quietUntil = std::max(m_quietUntil, m_requestLastDue);
}

void CDeviceManager::SettleBeforeWrite(std::unique_lock<QeLock>& lock, DWORD milliseconds)
{
    const auto detached = [this] { return !m_device || m_deviceLost; };
    // Replies still due to the last request's writes are read (and dropped
    // as late) before this request can be answered by one of them.
    if (Clock::now() < m_quietUntil) {
        HID_LOG("CDeviceManager::SendAndReceive", "waiting for the replies of the last request's writes");
        m_readProgress.wait_until(lock, m_quietUntil, detached);
    }
    // Whatever the device had queued by now is read first: a reply sent
    // twice at once is dropped, not taken for this request's.
    m_readProgress.wait_until(lock, Clock::now() + std::chrono::milliseconds(milliseconds),
                              [&] { return m_caughtUp || !m_loopActive || detached(); });
    // A reply later than its write's bound is outside what the manager
    // models: the write is owed nothing more.
    const auto now = Clock::now();
    m_owed.erase(std::remove_if(m_owed.begin(), m_owed.end(), [now](const OwedReply& w) { return w.due <= now; }),
                 m_owed.end());
}

namespace {

WORD SequenceOf(const BYTE* frame)
{
    return static_cast<WORD>(frame[1] | (frame[2] << 8));
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point end)
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= end)
        return 0;
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
}

}  // namespace

BOOL CDeviceManager::SendAndReceive(BYTE* frame, BYTE* reply, int attempts, DWORD milliseconds)
{
    if (!frame || !reply)
        return FALSE;
    int frameLength = 0;
    BYTE expected = 0;
    std::uint64_t request = 0;
    {
        std::unique_lock lock(m_lock);
        if (!m_protocol || !m_device)
            return FALSE;
        if (attempts > 0)
            SettleBeforeWrite(lock, milliseconds);
        if (!m_protocol || !m_device)
            return FALSE;
        frameLength = m_protocol->GetFrameLength();
        m_protocol->Encrypt(frame);
        m_protocol->FillCrc(frame);
        std::memset(reply, 0, kDeviceFrameLength);
        m_replyEvent.Reset();
        expected = static_cast<BYTE>(frame[0] + 1);
        m_expected = expected;
        request = ++m_request;
        m_requestSequence = SequenceOf(frame);
        m_requestWrites = 0;
        m_requestTimedOut = false;
        m_requestBoundMs = milliseconds;
        m_replyFilled = false;
        m_writeAgain = false;
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        {
            std::lock_guard lock(m_lock);
            if (!m_device || m_deviceLost) {
                EndRequest();
                return FALSE;
            }
        }
        if (!WriteOwed(frame, frameLength, request)) {
            HID_LOG("CDeviceManager::SendAndReceive", "Send failed. cmd=0x%02x", frame[0]);
            continue;
        }
        const auto attemptEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            m_replyEvent.Wait(MillisecondsUntil(attemptEnd));
            bool writeAgain = false;
            {
                std::lock_guard lock(m_lock);
                if (m_replyFilled) {
                    std::memcpy(reply, m_replySlot, kDeviceFrameLength);
                    m_replyFilled = false;
                    if (m_protocol && m_protocol->CheckReply(reply, expected)) {
                        EndRequest();
                        m_protocol->Decrypt(reply);
                        return TRUE;
                    }
                    break;
                }
                if (!m_device) {
                    EndRequest();
                    return FALSE;
                }
                writeAgain = m_writeAgain && std::chrono::steady_clock::now() < attemptEnd;
                m_writeAgain = false;
            }
            // Within the attempt's time, not as a new attempt.
            if (!writeAgain || !WriteOwed(frame, frameLength, request))
                break;
        }
        HID_LOG("CDeviceManager::SendAndReceive", "WaitTimeout. cmd=0x%02x", frame[0]);
        std::lock_guard lock(m_lock);
        m_requestTimedOut = true;
    }
    std::lock_guard lock(m_lock);
    EndRequest();
    return FALSE;
}

BOOL CDeviceManager::SendNotReceive(BYTE* frame)
{
    if (!frame)
        return FALSE;
    int frameLength = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_protocol || !m_device)
            return FALSE;
        m_protocol->Encrypt(frame);
        m_protocol->FillCrc(frame);
        frameLength = m_protocol->GetFrameLength();
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Owed too: the card answers this write, and its reply must not be
        // taken for another's.
        if (WriteOwed(frame, frameLength, 0))
            return TRUE;
        HID_LOG("CDeviceManager::SendNotReceive", "send failed. cmd=0x%02x", frame[0]);
    }
    return FALSE;
}

BOOL CDeviceManager::WriteUnlocked(const BYTE* frame, int length)
{
    ICommunicateDevice* device = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_device || m_deviceLost)
            return FALSE;
        device = m_device;
        ++m_writers;
    }
    const BOOL written = device->Write(frame, length);
    {
        std::lock_guard lock(m_lock);
        --m_writers;
    }
    m_writersDone.notify_all();
    return written;
}

BOOL CDeviceManager::WriteOwed(const BYTE* frame, int length, std::uint64_t request)
{
    std::uint64_t write = 0;
    {
        // Owed before the write: the reply may come before Write returns.
        std::lock_guard lock(m_lock);
        write = NoteWrite(frame, request);
        if (request != 0)
            ++m_requestWrites;
    }
    if (WriteUnlocked(frame, length))
        return TRUE;
    std::lock_guard lock(m_lock);
    UnnoteWrite(frame, write);
    if (request != 0)
        --m_requestWrites;
    return FALSE;
}

std::uint64_t CDeviceManager::NoteWrite(const BYTE* frame, std::uint64_t request)
{
    const BYTE code = static_cast<BYTE>(frame[0] + 1);
    const std::uint64_t write = ++m_writeSerial;
    const DWORD bound = request != 0 ? m_requestBoundMs : kUnawaitedReplyBoundMs;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(bound);
    if (request != 0)
        m_requestLastDue = due;
    m_owed.push_back({code, SequenceOf(frame), request, write, due});
    CountForLearning(code, SequenceOf(frame), 1);
    return write;
}

void CDeviceManager::UnnoteWrite(const BYTE* frame, std::uint64_t write)
{
    // Nothing went out, so nothing is owed (unless a stray report already
    // ended it).
    if (!m_owed.empty() && m_owed.back().write == write) {
        m_owed.pop_back();
        CountForLearning(static_cast<BYTE>(frame[0] + 1), SequenceOf(frame), -1);
    }
}

void CDeviceManager::CountForLearning(BYTE code, WORD sequence, int change)
{
    if (m_echo == SequenceEcho::Unknown)
        m_unanswered[static_cast<std::uint32_t>(code) << 16 | sequence] += change;
}

bool CDeviceManager::LearnEcho(BYTE code, WORD sequence)
{
    if (sequence == m_requestSequence) {
        // Only a number other than 0 tells: a card that leaves the field 0
        // answers a request of sequence 0 the same way.
        if (sequence != 0) {
            m_echo = SequenceEcho::Echoed;
            m_unanswered.clear();
            HID_LOG("CDeviceManager::RecvThreadProc", "the card echoes the sequence number. cmd=0x%02x", code);
        }
        return false;
    }
    // An echo of a write with this number whose reply has not come yet, or
    // the reply of a card that does not echo: only when every such write
    // has had its reply can it not be an echo.
    const auto unanswered = m_unanswered.find(static_cast<std::uint32_t>(code) << 16 | sequence);
    if (unanswered != m_unanswered.end() && unanswered->second > 0)
        return false;
    // One such reply may still be a copy of an earlier one sent twice (an
    // echoing card's second reply to chunk 0 looks like any reply of a card
    // that does not echo), read after this request wrote: it takes two. The
    // first answers nothing yet and the request writes once more at once.
    if (++m_noEchoSigns < 2) {
        m_noEchoSignRequest = m_request;
        HID_LOG("CDeviceManager::RecvThreadProc", "a reply no write can have caused. cmd=0x%02x seq=%u", code,
                static_cast<unsigned>(sequence));
        return true;
    }
    m_echo = SequenceEcho::NotEchoed;
    m_unanswered.clear();
    HID_LOG("CDeviceManager::RecvThreadProc", "the card does not echo the sequence number. cmd=0x%02x seq=%u", code,
            static_cast<unsigned>(sequence));
    // The first sign, read in this request, was then the reply to its
    // oldest write still owed.
    if (m_noEchoSignRequest == m_request) {
        const auto first = std::find_if(m_owed.begin(), m_owed.end(),
                                        [&](const OwedReply& w) { return w.code == code && w.request == m_request; });
        if (first != m_owed.end())
            m_owed.erase(first);
    }
    return false;
}

bool CDeviceManager::Deliver(const BYTE* report)
{
    std::lock_guard lock(m_lock);
    m_caughtUp = false;  // until a read finds nothing more queued
    const BYTE code = report[0];
    const WORD sequence = SequenceOf(report);
    // A report whose checksum fails may not be a reply at all: it teaches
    // nothing and ends no write.
    const bool intact = FrameCrc8(report, kDeviceFrameLength - 1) == report[kDeviceFrameLength - 1];
    bool firstNoEchoSign = false;
    if (intact && m_echo == SequenceEcho::Unknown) {
        // Only a reply the protocol would accept teaches anything.
        if (m_expected != 0 && code == m_expected && m_requestWrites > 0 && report[3] == kReplyStatusOk)
            firstNoEchoSign = LearnEcho(code, sequence);
        CountForLearning(code, sequence, -1);
    }
    if (firstNoEchoSign && !m_replyFilled) {
        m_writeAgain = true;
        m_replyEvent.Set();
    }

    const auto oldestOwed = [&](bool sameSequence) {
        return std::find_if(m_owed.begin(), m_owed.end(), [&](const OwedReply& w) {
            return w.code == code && (!sameSequence || w.sequence == sequence);
        });
    };
    // The write this report answers: the oldest owed one it can be the
    // reply to. Until the card is known, only one that both readings agree
    // on; a report that may answer one write or another answers none.
    auto answered = m_owed.end();
    bool mayAnswerAWrite = false;
    switch (m_echo) {
    case SequenceEcho::Echoed:
        answered = oldestOwed(true);
        break;
    case SequenceEcho::NotEchoed:
        answered = oldestOwed(false);
        break;
    case SequenceEcho::Unknown:
        answered = oldestOwed(false);
        if (answered != m_owed.end() && answered->sequence != sequence) {
            answered = m_owed.end();
            mayAnswerAWrite = true;
        }
        break;
    }
    if (answered == m_owed.end()) {
        if (!mayAnswerAWrite)
            return false;
        HID_LOG("CDeviceManager::RecvThreadProc", "reply that may answer another write dropped. cmd=0x%02x seq=%u",
                code, static_cast<unsigned>(sequence));
        return true;
    }
    const bool waiting = m_expected != 0 && code == m_expected && m_requestWrites > 0 && !m_replyFilled;
    const bool confirms = waiting && answered->request == m_request;
    // A valid reply taken for an earlier request's write while this one
    // waits, that could have been this one's own (its bytes do not name its
    // write): if the card skipped that earlier write, the next reply
    // answers this request's second write. One more write now, within the
    // attempt, makes a skipped write cost a write rather than a time-out.
    const bool writeAgain =
        !confirms && waiting && intact && (m_echo == SequenceEcho::NotEchoed || sequence == m_requestSequence);
    // In order: the writes owed before the one answered were ignored.
    if (intact)
        m_owed.erase(m_owed.begin(), answered + 1);
    if (writeAgain) {
        m_writeAgain = true;
        m_replyEvent.Set();
    }
    if (!confirms) {
        HID_LOG("CDeviceManager::RecvThreadProc", "late reply dropped. cmd=0x%02x seq=%u", code,
                static_cast<unsigned>(sequence));
        return true;
    }
    std::memcpy(m_replySlot, report, kDeviceFrameLength);
    m_replyFilled = true;
    m_replyEvent.Set();
    return true;
}

BOOL CDeviceManager::RecvThreadProc()
{
    ICommunicateDevice* device = nullptr;
    {
        std::lock_guard lock(m_lock);
        device = m_device;
    }
    // After each report the device is asked at once whether another is
    // queued; only when none is does the loop block, and a sender about to
    // write knows that everything that had come was read.
    bool queueEmpty = false;
    while (m_receiving && device) {
        const BYTE* report = nullptr;
        const DeviceReadResult result = device->Read(&report, queueEmpty ? INFINITE : 0);
        if (!m_receiving)
            break;
        if (result == DeviceReadResult::Timeout && !queueEmpty) {
            queueEmpty = true;
            std::lock_guard lock(m_lock);
            m_caughtUp = true;
            m_readProgress.notify_all();
            continue;
        }
        queueEmpty = false;
        if (result == DeviceReadResult::Data && report) {
            if (!Deliver(report)) {
                ICommProtocol* protocol = nullptr;
                {
                    std::lock_guard lock(m_lock);
                    protocol = m_protocol;
                }
                if (protocol)
                    protocol->OnRecvData(report);
            }
            continue;
        }
        if (result == DeviceReadResult::Cancelled)
            continue;
        HID_LOG("CDeviceManager::RecvThreadProc", " CDeviceManager::RecvThreadProc() -- read return %d", 0);
        if (result == DeviceReadResult::DeviceGone) {
            // Nothing more will come: wake a waiting sender and end the loop.
            {
                std::lock_guard lock(m_lock);
                m_deviceLost = true;
                m_readProgress.notify_all();
            }
            ++m_openSerial;
            m_replyEvent.Set();
            break;
        }
        m_loopEnded.Wait(200);  // a failing read is retried, not spun on
    }
    {
        std::lock_guard lock(m_lock);
        m_loopActive = false;
        m_readProgress.notify_all();
    }
    m_loopEnded.Set();
    return TRUE;
}
