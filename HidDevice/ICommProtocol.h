// The frame protocol as the device manager sees it: checksums, scrambling,
// reply checks, the frame length, and notifications about the device.
#pragma once
#include "platform/Types.h"

class ICommDeviceMgmt;

class ICommProtocol {
public:
    virtual ~ICommProtocol() = default;
    // TRUE when the reply's CRC, command (the low 8 bits of expected) and
    // status are right; each failure is logged.
    virtual BOOL CheckReply(const BYTE* reply, int expected) = 0;
    // Writes the CRC of bytes 0..length-2 into the frame's last byte.
    virtual void FillCrc(BYTE* frame) = 0;
    virtual void Encrypt(BYTE* frame) = 0;
    virtual void Decrypt(BYTE* frame) = 0;
    // An input report that answered no pending request (receive thread).
    virtual void OnRecvData(const BYTE* frame) = 0;
    // The manager opened a device with this protocol / closed it (the
    // thread that called Open / Close).
    virtual void OnDeviceOpened(ICommDeviceMgmt* manager) = 0;
    virtual int OnDeviceClosed() = 0;
    virtual int GetFrameLength() = 0;
};
