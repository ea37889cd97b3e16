/*
 * Checks, seals and scrambles device frames. CheckReply validates a reply's CRC, command byte and
 * status byte, in that order, and logs the first mismatch. FillCrc writes the CRC of all bytes but
 * the last into the last byte. Encrypt and Decrypt pass to the attached scrambler and do nothing
 * without one.
 */
#include "HidDevice/CProtocol.h"

#include "HidDevice/FrameCrc.h"
#include "HidDevice/HidLog.h"

BOOL CProtocol::CheckReply(const BYTE* reply, int expected)
{
    if (!reply)
        return FALSE;
    // The CRC covers every byte but the last, which holds the received CRC.
    const BYTE crc = FrameCrc8(reply, static_cast<std::size_t>(m_frameLength - 1));
    const BYTE received = reply[m_frameLength - 1];
    if (crc != received) {
        HID_LOG("CProtocol::CheckReply", "CheckReply error: reply crc 0x%02x != 0x%02x  cmd=0x%02x", received, crc,
                reply[0]);
        return FALSE;
    }
    // Only the low byte of expected is compared; for example, 0x165 matches a reply command of
    // 0x65.
    const BYTE command = static_cast<BYTE>(expected & 0xFF);
    if (reply[0] != command) {
        HID_LOG("CProtocol::CheckReply", "CheckReply error: reply cmd 0x%02x != 0x%02x", reply[0], command);
        return FALSE;
    }
    // Byte 3 is the reply's status byte.
    if (reply[3] != kReplyStatusOk) {
        HID_LOG("CProtocol::CheckReply", "CheckReply error: reply falg 0x%02x != 0x%02x  cmd=0x%02x", reply[3], 255,
                reply[0]);
        return FALSE;
    }
    return TRUE;
}

void CProtocol::FillCrc(BYTE* frame)
{
    if (frame)
        frame[m_frameLength - 1] = FrameCrc8(frame, static_cast<std::size_t>(m_frameLength - 1));
}

void CProtocol::Encrypt(BYTE* frame)
{
    if (m_encrypt && frame)
        m_encrypt->Encrypt(frame);
}

void CProtocol::Decrypt(BYTE* frame)
{
    if (m_encrypt && frame)
        m_encrypt->Decrypt(frame);
}
