// Decoder of headerless PCM, format id 4. Rate, channels, sample width and
// byte order come from Initialize (the player's raw-PCM options).
#pragma once
#include "audio/decoders/PcmStreamDecoder.h"

class WPCMDecoder final : public PcmStreamDecoder {
public:
    WPCMDecoder();
    ~WPCMDecoder() override;

    // (rate, channels, bits, big-endian flag): rate 0 fails with 5, channels
    // other than 1 and 2 with 6, bits other than 8 and 16 with 7. The
    // big-endian flag swaps the bytes of 16-bit samples.
    int Initialize(std::uintptr_t rate, std::uintptr_t channels, std::uintptr_t bits,
                   std::uintptr_t bigEndian) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;

private:
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_bits = 0;
    bool m_swapBytes = false;
};
