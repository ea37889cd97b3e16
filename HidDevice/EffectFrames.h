// The frames that load an effect's sound into one of the card's keys: one
// CMD_LOAD_HEADER, then CMD_LOAD_CHUNK frames of 32 data bytes each.
#pragma once
#include "HidDevice/DeviceFrame.h"
#include "HidDevice/ICommDeviceMgmt.h"

#include <cstddef>
#include <functional>

// The most sound the card takes; longer effects are cut to this length.
inline constexpr DWORD kMaxEffectBytes = 1400000;
inline constexpr DWORD kEffectChunkBytes = 32;
static_assert((kMaxEffectBytes + kEffectChunkBytes - 1) / kEffectChunkBytes <= 0xFFFF,
              "the chunk count of the largest effect fits the header's 16-bit field");

// The header frame for `total` bytes (at most kMaxEffectBytes, else FALSE):
// key index in byte 4, chunk count in bytes 5-6 and the byte length in bytes
// 7-8. The length field is 16 bits wide on the card: lengths above 65535 go
// out modulo 65536, deliberately, as the card expects.
BOOL BuildLoadHeaderFrame(DeviceFrame* frame, BYTE keyIndex, DWORD total);

// Chunk frame `index` of data[0..total): 32 bytes from index*32, the last one
// zero-filled. FALSE when the chunk lies outside the data.
BOOL BuildLoadChunkFrame(DeviceFrame* frame, const BYTE* data, DWORD total, DWORD index);

// Sends an effect through the manager: the header (3 x 10000 ms), then every
// chunk (3 x 100 ms). total is cut to kMaxEffectBytes. onStart gets the total
// after the header was answered; onProgress the bytes sent after each chunk.
// proceed, when given, is asked before every frame; false ends the send.
// TRUE when every frame was answered.
BOOL SendEffectToDevice(ICommDeviceMgmt* manager, const BYTE* data, DWORD length, BYTE keyIndex,
                        const std::function<void(DWORD total)>& onStart = {},
                        const std::function<void(DWORD sent)>& onProgress = {},
                        const std::function<bool()>& proceed = {});
