// The 40-byte frame exchanged with the sound card: command byte, 16-bit
// sequence number (little-endian), status byte, 35 payload bytes and a CRC-8
// in the last byte. A request travels as the payload of one output report, a
// reply as the payload of one input report.
#pragma once
#include "platform/Types.h"

#include <cstdint>

inline constexpr int kDeviceFrameLength = 40;

struct DeviceFrame {
    BYTE bytes[kDeviceFrameLength] = {};

    BYTE Command() const { return bytes[0]; }
    WORD Sequence() const { return static_cast<WORD>(bytes[1] | (bytes[2] << 8)); }
    void SetSequence(WORD sequence)
    {
        bytes[1] = static_cast<BYTE>(sequence & 0xFF);
        bytes[2] = static_cast<BYTE>(sequence >> 8);
    }
    BYTE Status() const { return bytes[3]; }
};
static_assert(sizeof(DeviceFrame) == 40, "the device frame is 40 bytes on the wire");

// Commands and their reply codes (request code plus one).
inline constexpr BYTE CMD_LOAD_HEADER = 0x92;
inline constexpr BYTE CMD_LOAD_CHUNK = 0x94;
inline constexpr BYTE CMD_REMOTE_SWITCH = 0x32;
inline constexpr BYTE CMD_SET_PARAMETERS = 0x64;

// The status byte of every reply the program accepts.
inline constexpr BYTE kReplyStatusOk = 0xFF;

// Attempts and time-out per attempt of each command's send-and-wait.
struct CommandTiming {
    int attempts;
    DWORD timeoutMs;
};
inline constexpr CommandTiming kLoadHeaderTiming{3, 10000};
inline constexpr CommandTiming kLoadChunkTiming{3, 100};
inline constexpr CommandTiming kRemoteSwitchTiming{5, 100};
inline constexpr CommandTiming kSetParametersTiming{5, 100};

// CMD_REMOTE_SWITCH payload values.
inline constexpr BYTE kRemoteSwitchOn = 0xAA;
inline constexpr BYTE kRemoteSwitchOff = 0x55;
