/*
 * Collects parameter writes in a map keyed by id and sends them to the open device as
 * CMD_SET_PARAMETERS frames of at most six entries, paced by an external timer. SetParameter
 * queues a write and then either sends at once or (re)starts the timer, whose firing reaches
 * OnThrottleTimer. Both paths go through SendBatchNow, which records the batch time and calls
 * FlushParameters. The device notifications set and clear the manager and the open flag that every
 * send checks.
 */
#include "HidDevice/CParameterController.h"

#include "HidDevice/DeviceFrame.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "platform/Clock.h"

CParameterController::~CParameterController()
{
    if (m_timer)
        m_timer->KillTimer();
    m_pending.clear();
}

void CParameterController::OnRecvData(const BYTE*)
{
    // Reports that answer no request carry nothing the program uses.
}

void CParameterController::OnDeviceOpened(ICommDeviceMgmt* manager)
{
    m_manager = manager;
    m_opened = TRUE;
}

int CParameterController::OnDeviceClosed()
{
    if (m_timer)
        m_timer->KillTimer();
    m_manager = nullptr;
    m_opened = FALSE;
    return 0;
}

void CParameterController::SetThrottle(IParameterTimer* timer, BOOL trailing, DWORD periodMs)
{
    if (m_timer)
        m_timer->KillTimer();
    m_timer = timer;
    m_trailing = trailing;
    m_periodMs = periodMs;
}

void CParameterController::SetParameter(int id, int value)
{
    if (!m_opened)
        return;
    // A repeated id overwrites its queued value, so only the latest value per id goes out.
    m_pending[id] = value;
    // A full frame's worth goes out at once, even while the throttle is suspended.
    if (m_pending.size() >= kMaxEntriesPerFrame) {
        SendBatchNow();
        return;
    }
    if (m_suspended)
        return;
    if (!m_timer) {
        SendBatchNow();
        return;
    }
    m_timer->KillTimer();
    // Trailing mode: each write pushes the send a full period past the latest write.
    if (m_trailing) {
        m_timer->StartTimer(m_periodMs);
        return;
    }
    // Leading mode sends at once when a period has passed since the last batch; otherwise it
    // waits. Example: last batch at 1000, now 1150, period 200: 150 < 200, so the timer restarts
    // for 200 ms.
    if (platform::GetTickCount() - m_lastBatchTick >= m_periodMs)
        SendBatchNow();
    else
        m_timer->StartTimer(m_periodMs);
}

void CParameterController::OnThrottleTimer()
{
    if (m_timer)
        m_timer->KillTimer();
    // The timer can still fire after the device closed; nothing is sent then.
    if (!m_opened || !m_manager)
        return;
    SendBatchNow();
}

void CParameterController::SendBatchNow()
{
    if (m_timer)
        m_timer->KillTimer();
    // The time is recorded before flushing, so the leading-mode check measures from the start of
    // this batch whether or not the send succeeds.
    m_lastBatchTick = platform::GetTickCount();
    FlushParameters();
}

BOOL CParameterController::FlushParameters()
{
    if (m_pending.empty())
        return TRUE;
    if (!m_opened || !m_manager)
        return FALSE;
    BOOL result = TRUE;
    // Entries are erased while they are packed. A frame that fails is not queued again; entries
    // not yet packed stay pending.
    while (!m_pending.empty() && result) {
        DeviceFrame frame;
        frame.bytes[0] = CMD_SET_PARAMETERS;
        std::size_t count = 0;
        for (auto it = m_pending.begin(); it != m_pending.end() && count < kMaxEntriesPerFrame;) {
            // Each entry is five bytes from byte 5 on: id low, id high, a length byte of 2, value
            // low, value high. The sixth entry ends at byte 34. Example: id 0x0102, value 300
            // gives 02 01 02 2C 01.
            BYTE* entry = frame.bytes + 5 + 5 * count;
            entry[0] = static_cast<BYTE>(it->first & 0xFF);
            entry[1] = static_cast<BYTE>((it->first >> 8) & 0xFF);
            entry[2] = 2;
            entry[3] = static_cast<BYTE>(it->second & 0xFF);
            entry[4] = static_cast<BYTE>((it->second >> 8) & 0xFF);
            it = m_pending.erase(it);
            ++count;
        }
        // Byte 4 tells the card how many entries follow.
        frame.bytes[4] = static_cast<BYTE>(count);
        DeviceFrame reply;
        result = m_manager->SendAndReceive(frame.bytes, reply.bytes, kSetParametersTiming.attempts,
                                           kSetParametersTiming.timeoutMs);
    }
    return result;
}
