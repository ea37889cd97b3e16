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
    // A sender waiting for a reply wakes up and finds the device detached.
    m_replyEvent.Set();
    return protocol ? protocol->OnDeviceClosed() : 0;
}

void CDeviceManager::ClearPending()
{
    std::lock_guard lock(m_lock);
    m_expected = 0;
    m_replyFilled = false;
    m_writeAgain = false;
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
        std::lock_guard lock(m_lock);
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
        m_replyFilled = false;
        m_writeAgain = false;
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        {
            std::lock_guard lock(m_lock);
            if (!m_device || m_deviceLost) {
                m_expected = 0;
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
                        m_expected = 0;
                        m_protocol->Decrypt(reply);
                        return TRUE;
                    }
                    break;
                }
                if (!m_device) {
                    m_expected = 0;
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
    }
    ClearPending();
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
    m_owed.push_back({code, SequenceOf(frame), request, write});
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

void CDeviceManager::LearnEcho(BYTE code, WORD sequence)
{
    if (sequence == m_requestSequence) {
        // Only a number other than 0 tells: a card that leaves the field 0
        // answers a request of sequence 0 the same way.
        if (sequence != 0) {
            m_echo = SequenceEcho::Echoed;
            m_unanswered.clear();
            HID_LOG("CDeviceManager::RecvThreadProc", "the card echoes the sequence number. cmd=0x%02x", code);
        }
        return;
    }
    // An echo of a write with this number whose reply has not come yet, or
    // the reply of a card that does not echo: only when every such write
    // has had its reply can it not be an echo.
    const auto unanswered = m_unanswered.find(static_cast<std::uint32_t>(code) << 16 | sequence);
    if (unanswered != m_unanswered.end() && unanswered->second > 0)
        return;
    m_echo = SequenceEcho::NotEchoed;
    m_unanswered.clear();
    HID_LOG("CDeviceManager::RecvThreadProc", "the card does not echo the sequence number. cmd=0x%02x seq=%u", code,
            static_cast<unsigned>(sequence));
}

bool CDeviceManager::Deliver(const BYTE* report)
{
    std::lock_guard lock(m_lock);
    const BYTE code = report[0];
    const WORD sequence = SequenceOf(report);
    // A report whose checksum fails may not be a reply at all: it teaches
    // nothing and ends no write.
    const bool intact = FrameCrc8(report, kDeviceFrameLength - 1) == report[kDeviceFrameLength - 1];
    if (intact && m_echo == SequenceEcho::Unknown) {
        // Only a reply the protocol would accept teaches anything.
        if (m_expected != 0 && code == m_expected && m_requestWrites > 0 && report[3] == kReplyStatusOk)
            LearnEcho(code, sequence);
        CountForLearning(code, sequence, -1);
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
    while (m_receiving && device) {
        const BYTE* report = nullptr;
        const DeviceReadResult result = device->Read(&report, INFINITE);
        if (!m_receiving)
            break;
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
            m_deviceLost = true;
            ++m_openSerial;
            m_replyEvent.Set();
            break;
        }
        m_loopEnded.Wait(200);  // a failing read is retried, not spun on
    }
    m_loopActive = false;
    m_loopEnded.Set();
    return TRUE;
}
