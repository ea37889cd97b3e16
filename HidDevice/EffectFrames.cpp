/*
 * Builds and sends the frames that load a sound into a key. A header carries the chunk count and a
 * 16-bit length, then one frame follows per 32-byte chunk. SendEffectToDevice sends them in order
 * with send-and-wait. It stops at the first failed build, declined proceed or unanswered frame.
 */
#include "HidDevice/EffectFrames.h"

#include <algorithm>
#include <cstring>

BOOL BuildLoadHeaderFrame(DeviceFrame* frame, BYTE keyIndex, DWORD total)
{
    if (!frame || total > kMaxEffectBytes)
        return FALSE;
    *frame = DeviceFrame{};
    frame->bytes[0] = CMD_LOAD_HEADER;
    frame->bytes[4] = keyIndex;
    // Rounds up: 100 bytes give 4 chunks; the maximum of 1400000 bytes gives 43750.
    const WORD chunks = static_cast<WORD>((total + kEffectChunkBytes - 1) / kEffectChunkBytes);
    // Example: 70000 bytes go out as 70000 - 65536 = 4464.
    const WORD lengthField = static_cast<WORD>(total & 0xFFFF);  // modulo 65536 by design
    frame->bytes[5] = static_cast<BYTE>(chunks & 0xFF);
    frame->bytes[6] = static_cast<BYTE>(chunks >> 8);
    frame->bytes[7] = static_cast<BYTE>(lengthField & 0xFF);
    frame->bytes[8] = static_cast<BYTE>(lengthField >> 8);
    return TRUE;
}

BOOL BuildLoadChunkFrame(DeviceFrame* frame, const BYTE* data, DWORD total, DWORD index)
{
    if (!frame || !data || total > kMaxEffectBytes)
        return FALSE;
    // The offset is computed in 64 bits, so index * 32 cannot overflow a DWORD.
    const std::uint64_t offset = static_cast<std::uint64_t>(index) * kEffectChunkBytes;
    if (offset >= total)
        return FALSE;
    *frame = DeviceFrame{};
    frame->bytes[0] = CMD_LOAD_CHUNK;
    // The sequence field carries the chunk index; the highest index, 43749, fits in 16 bits.
    frame->SetSequence(static_cast<WORD>(index));
    // Example: total 100, index 3: offset 96, take 4, and the remaining 28 bytes stay zero from
    // the reset.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kEffectChunkBytes, total - offset));
    std::memcpy(frame->bytes + 4, data + offset, take);
    return TRUE;
}

BOOL SendEffectToDevice(ICommDeviceMgmt* manager, const BYTE* data, DWORD length, BYTE keyIndex,
                        const std::function<void(DWORD)>& onStart, const std::function<void(DWORD)>& onProgress,
                        const std::function<bool()>& proceed)
{
    // Null data is accepted only for length 0; then no chunks follow and only the header is sent.
    if (!manager || (!data && length > 0))
        return FALSE;
    const DWORD total = std::min(length, kMaxEffectBytes);
    DeviceFrame frame;
    DeviceFrame reply;
    // proceed is asked after the frame is built and before it is sent. The header and every chunk
    // share one reply buffer.
    if (!BuildLoadHeaderFrame(&frame, keyIndex, total) || (proceed && !proceed()) ||
        !manager->SendAndReceive(frame.bytes, reply.bytes, kLoadHeaderTiming.attempts, kLoadHeaderTiming.timeoutMs))
        return FALSE;
    if (onStart)
        onStart(total);
    const DWORD chunks = (total + kEffectChunkBytes - 1) / kEffectChunkBytes;
    for (DWORD index = 0; index < chunks; ++index) {
        if (!BuildLoadChunkFrame(&frame, data, total, index) || (proceed && !proceed()) ||
            !manager->SendAndReceive(frame.bytes, reply.bytes, kLoadChunkTiming.attempts, kLoadChunkTiming.timeoutMs))
            return FALSE;
        if (onProgress)
            onProgress(std::min(total, (index + 1) * kEffectChunkBytes));
    }
    return TRUE;
}
