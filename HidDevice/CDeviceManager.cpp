#include "HidDevice/CDeviceManager.h"

#include "HidDevice/FrameCrc.h"
#include "HidDevice/HidLog.h"

#include <algorithm>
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
}

namespace {

// Writes are remembered as owed this long past their time-out (to tell a
// late reply from a stray report, and whether a reply may be an echo); a
// write owed longer is taken as never answered.
constexpr auto kOwedReplyLifetime = std::chrono::seconds(2);
// At most this many writes are remembered as owed (a card that stopped
// answering must not make the list grow).
constexpr std::size_t kMaxOwedReplies = 64;

WORD SequenceOf(const BYTE* frame)
{
    return static_cast<WORD>(frame[1] | (frame[2] << 8));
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
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        {
            std::lock_guard lock(m_lock);
            if (!m_device || m_deviceLost) {
                m_expected = 0;
                return FALSE;
            }
            // Owed before the write: the reply may come before Write returns.
            if (m_owed.size() == kMaxOwedReplies)
                m_owed.pop_front();
            m_owed.push_back(
                {expected, SequenceOf(frame), Clock::now() + std::chrono::milliseconds(milliseconds), request});
            ++m_requestWrites;
        }
        if (!WriteUnlocked(frame, frameLength)) {
            {
                std::lock_guard lock(m_lock);
                // Nothing went out, so nothing is owed.
                if (!m_owed.empty() && m_owed.back().request == request)
                    m_owed.pop_back();
                --m_requestWrites;
            }
            HID_LOG("CDeviceManager::SendAndReceive", "Send failed. cmd=0x%02x", frame[0]);
            continue;
        }
        m_replyEvent.Wait(milliseconds);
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
            }
            if (!m_device) {
                m_expected = 0;
                return FALSE;
            }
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
        if (WriteUnlocked(frame, frameLength))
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

void CDeviceManager::LearnEcho(BYTE code, WORD sequence)
{
    if (sequence == m_requestSequence) {
        // Only a number other than 0 tells: a card that leaves the field 0
        // answers a request of sequence 0 the same way.
        if (sequence != 0) {
            m_echo = SequenceEcho::Echoed;
            HID_LOG("CDeviceManager::RecvThreadProc", "the card echoes the sequence number. cmd=0x%02x", code);
        }
        return;
    }
    const bool mayBeEcho = std::any_of(m_owed.begin(), m_owed.end(),
                                       [&](const OwedReply& w) { return w.code == code && w.sequence == sequence; });
    if (!mayBeEcho) {
        m_echo = SequenceEcho::NotEchoed;
        HID_LOG("CDeviceManager::RecvThreadProc", "the card does not echo the sequence number. cmd=0x%02x seq=%u", code,
                static_cast<unsigned>(sequence));
    }
}

bool CDeviceManager::Deliver(const BYTE* report, Clock::time_point readAt)
{
    std::lock_guard lock(m_lock);
    while (!m_owed.empty() && m_owed.front().deadline + kOwedReplyLifetime < readAt)
        m_owed.pop_front();
    const BYTE code = report[0];
    const WORD sequence = SequenceOf(report);
    const bool waiting = m_expected != 0 && code == m_expected && m_requestWrites > 0;
    // Only a reply the protocol would accept teaches anything (a damaged
    // one is refused by the sender).
    if (waiting && m_echo == SequenceEcho::Unknown && report[3] == kReplyStatusOk &&
        FrameCrc8(report, kDeviceFrameLength - 1) == report[kDeviceFrameLength - 1])
        LearnEcho(code, sequence);
    const bool bytesTell = m_echo != SequenceEcho::NotEchoed;
    // A request whose reply is in the slot already takes no second one.
    const bool confirms = waiting && !m_replyFilled && (!bytesTell || sequence == m_requestSequence);

    // The write it answers, as far as the report tells: the waiting
    // request's own when it confirms it, else the oldest write it can be
    // the reply to.
    auto answered = m_owed.end();
    if (confirms)
        answered =
            std::find_if(m_owed.begin(), m_owed.end(), [&](const OwedReply& w) { return w.request == m_request; });
    if (answered == m_owed.end())
        answered = std::find_if(m_owed.begin(), m_owed.end(), [&](const OwedReply& w) {
            return w.code == code && (!bytesTell || w.sequence == sequence);
        });
    const bool answersAWrite = answered != m_owed.end();
    if (answersAWrite)
        m_owed.erase(answered);

    if (!confirms) {
        if (!answersAWrite)
            return false;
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
        const Clock::time_point readAt = Clock::now();
        if (!m_receiving)
            break;
        if (result == DeviceReadResult::Data && report) {
            if (!Deliver(report, readAt)) {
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
