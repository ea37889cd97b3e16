// Device arrival and removal as the main window receives them: the
// WM_DEVICECHANGE events and the notice header, the device-interface name
// "\\?\HID#VID_vvvv&PID_pppp#<node>" that the platform's notice carries, and
// the reading of the ids back from such a name.
#pragma once
#include "kit/KitTypes.h"
#include "platform/Text.h"

enum : UINT {
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
    DBT_DEVTYP_DEVICEINTERFACE = 5,
};

// WM_POWERBROADCAST events.
enum : UINT { PBT_APMQUERYSUSPEND = 0, PBT_APMRESUMEAUTOMATIC = 18 };

// The common header of a device-change notice; a device-interface notice
// (dbch_devicetype DBT_DEVTYP_DEVICEINTERFACE) is a DeviceInterfaceNotice.
struct DEV_BROADCAST_HDR {
    DWORD dbch_size = 0;
    DWORD dbch_devicetype = 0;
    DWORD dbch_reserved = 0;
};

struct DeviceInterfaceNotice {
    DEV_BROADCAST_HDR header;
    WString dbcc_name;
};

// The name under which a device node is announced: ids as four upper-case
// hexadecimal digits each, then the node path (a hidraw node or a simulator
// socket) after the second '#'.
WString MakeDeviceInterfaceName(WORD vendorId, WORD productId, const WString& nodePath);
// The node path inside such a name; the name itself when it has no
// "#VID_...#" prefix.
WString NodePathOfDeviceName(const WString& name);

// Reads the ids from "#VID_vvvv&PID_pppp": four characters at offsets 5..8
// and 14..17 from the '#', each converted as a base-16 number that must use
// all four characters. FALSE when the marker (case-sensitive) is missing, the
// name ends early or a conversion stops short.
BOOL ParseVidPid(const WString& path, WORD* vendorId, WORD* productId);
