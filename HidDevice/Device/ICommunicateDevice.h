// The transport under the device manager: one HID device, one report per
// frame (the report id is added and stripped here).
#pragma once
#include "platform/Types.h"

#include <cstdint>

// What a Read ended with; only Data gives a report.
enum class DeviceReadResult { Data, Timeout, Cancelled, DeviceGone, NotOpen };

class ICommunicateDevice {
public:
    // Releases nothing: the owner closes the device first with CloseDevice.
    virtual ~ICommunicateDevice() = default;
    virtual BOOL IsOpened() = 0;
    virtual BOOL OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    // Writes data as one output report (zero-filled to the report length).
    virtual BOOL Write(const BYTE* data, int length) = 0;
    // Reads one input report; on Data, *out points at the report after its id
    // byte, valid until the next Read. One reading thread at a time.
    virtual DeviceReadResult Read(const BYTE** out, DWORD milliseconds) = 0;
    // Ends a waiting Read at once with Cancelled (or the next one, when none
    // is waiting). Any thread.
    virtual BOOL CancelRead() = 0;
    // Payload lengths: report lengths minus the report id byte.
    virtual int GetInputReportLength() = 0;
    virtual int GetOutputReportLength() = 0;
};
