#include "HidDevice/CDeviceManager.h"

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
        // A card opened anew owes nothing.
        m_owed.clear();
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

// Replies older than this past their write's time-out are no longer waited
// for: a write owed longer is taken as never answered.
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
            m_owed.push_back({expected, SequenceOf(frame), Clock::now() + std::chrono::milliseconds(milliseconds), request});
        }
        if (!WriteUnlocked(frame, frameLength)) {
            {
                std::lock_guard lock(m_lock);
                // Nothing went out, so nothing is owed.
                if (!m_owed.empty() && m_owed.back().request == request)
                    m_owed.pop_back();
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

bool CDeviceManager::Deliver(const BYTE* report, Clock::time_point readAt)
{
    std::lock_guard lock(m_lock);
    while (!m_owed.empty() && m_owed.front().deadline + kOwedReplyLifetime < readAt)
        m_owed.pop_front();
    const BYTE code = report[0];
    const WORD sequence = SequenceOf(report);
    auto answered = std::find_if(m_owed.begin(), m_owed.end(),
                                 [&](const OwedReply& w) { return w.code == code && w.sequence == sequence; });
    if (answered == m_owed.end())
        return false;
    const OwedReply write = *answered;
    // The card answers in order: the writes before this one never will.
    m_owed.erase(m_owed.begin(), answered + 1);
    if (write.request != m_request || m_expected == 0) {
        HID_LOG("CDeviceManager::RecvThreadProc", "late reply dropped. cmd=0x%02x seq=%u", code,
                static_cast<unsigned>(sequence));
        return true;
    }
    if (m_replyFilled)
        return true;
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
