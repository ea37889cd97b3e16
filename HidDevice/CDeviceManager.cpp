#include "HidDevice/CDeviceManager.h"

#include "HidDevice/HidLog.h"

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

void CDeviceManager::SettleStaleReplies()
{
    Clock::time_point until;
    {
        std::lock_guard lock(m_lock);
        if (m_staleCount == 0)
            return;
        until = m_staleUntil;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left > 0)
        m_staleSettled.Wait(static_cast<DWORD>(left));
    std::lock_guard lock(m_lock);
    m_staleCount = 0;
    m_staleSettled.Set();
}

void CDeviceManager::ClearPending()
{
    std::lock_guard lock(m_lock);
    m_expected = 0;
    m_replyFilled = false;
}

BOOL CDeviceManager::SendAndReceive(BYTE* frame, BYTE* reply, int attempts, DWORD milliseconds)
{
    if (!frame || !reply)
        return FALSE;
    int frameLength = 0;
    BYTE expected = 0;
    SettleStaleReplies();
    {
        std::lock_guard lock(m_lock);
        if (!m_protocol || !m_device)
            return FALSE;
        frameLength = m_protocol->GetFrameLength();
        m_protocol->Encrypt(frame);
        m_protocol->FillCrc(frame);
        std::memset(reply, 0, kDeviceFrameLength);
        m_replyEvent.Reset();
        // Replies still queued answer earlier requests.
        m_armedAfter = m_device->DiscardQueued();
        expected = static_cast<BYTE>(frame[0] + 1);
        m_expected = expected;
        m_replyFilled = false;
        m_repliesSeen = 0;
    }
    int writes = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        BOOL written = FALSE;
        {
            std::lock_guard lock(m_lock);
            if (!m_device || m_deviceLost) {
                m_expected = 0;
                return FALSE;
            }
        }
        written = WriteUnlocked(frame, frameLength);
        if (!written) {
            HID_LOG("CDeviceManager::SendAndReceive", "Send failed. cmd=0x%02x", frame[0]);
            continue;
        }
        ++writes;
        const bool signalled = m_replyEvent.Wait(milliseconds);
        {
            std::lock_guard lock(m_lock);
            if (signalled && m_replyFilled) {
                std::memcpy(reply, m_replySlot, kDeviceFrameLength);
                m_replyFilled = false;
                if (m_protocol && m_protocol->CheckReply(reply, expected)) {
                    m_expected = 0;
                    if (writes > m_repliesSeen) {
                        m_staleCode = expected;
                        m_staleCount = writes - m_repliesSeen;
                        m_staleUntil = Clock::now() + std::chrono::milliseconds(milliseconds);
                        m_staleSettled.Reset();
                    }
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

bool CDeviceManager::Deliver(const BYTE* report, std::uint64_t ordinal, Clock::time_point readAt)
{
    std::lock_guard lock(m_lock);
    if (m_staleCount > 0 && report[0] == m_staleCode) {
        if (readAt <= m_staleUntil) {
            if (--m_staleCount == 0)
                m_staleSettled.Set();
            HID_LOG("CDeviceManager::RecvThreadProc", "duplicate reply dropped. cmd=0x%02x", report[0]);
            return true;
        }
        m_staleCount = 0;
        m_staleSettled.Set();
    }
    if (m_expected == 0 || report[0] != m_expected || ordinal <= m_armedAfter)
        return false;
    ++m_repliesSeen;
    if (m_replyFilled)
        return false;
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
        const std::uint64_t ordinal = device->GetReadOrdinal();
        if (!m_receiving)
            break;
        if (result == DeviceReadResult::Data && report) {
            if (!Deliver(report, ordinal, readAt)) {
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
