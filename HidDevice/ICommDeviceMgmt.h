// The device manager: attaches a transport and a protocol, and sends frames
// with send-and-wait.
#pragma once
#include "platform/Types.h"

class ICommunicateDevice;
class ICommProtocol;

class ICommDeviceMgmt {
public:
    virtual ~ICommDeviceMgmt() = default;
    virtual BOOL IsOpened() = 0;
    // Attaches and (when needed) opens the device, starts receiving.
    virtual BOOL Open(ICommunicateDevice* device, ICommProtocol* protocol) = 0;
    // Stops receiving, closes and detaches the device and the protocol.
    virtual int Close() = 0;
    // Scrambles and checksums frame in place, writes it and waits for the
    // reply (command + 1), at most `attempts` writes of `milliseconds` each.
    // On TRUE the 40-byte reply buffer holds the checked reply. Not
    // re-entrant: one request at a time.
    virtual BOOL SendAndReceive(BYTE* frame, BYTE* reply, int attempts, DWORD milliseconds) = 0;
    // Writes the frame (up to 5 tries) without waiting for a reply.
    virtual BOOL SendNotReceive(BYTE* frame) = 0;
    // The receive loop, run on the receive thread while a device is open.
    virtual BOOL RecvThreadProc() = 0;
    // Changes whenever a device is opened or closed (or found gone): a
    // sender that sees the value it started with is still talking to the
    // same device. Any thread.
    virtual DWORD GetOpenSerial() { return 0; }
};
