// Decoder of headerless PCM, format id 4. Rate, channels, sample width and
// byte order come from Initialize (the player's raw-PCM options).
#pragma once
#include "audio/DecoderError.h"
#include "audio/PcmFrameReader.h"
#include "audio/WAudioDecoder.h"

class WPCMDecoder final : public WAudioDecoder {
public:
    WPCMDecoder();
    ~WPCMDecoder() override;

    // (rate, channels, bits, big-endian flag): rate 0 fails with 5, channels
    // other than 1 and 2 with 6, bits other than 8 and 16 with 7. The
    // big-endian flag swaps the bytes of 16-bit samples.
    int Initialize(std::uintptr_t rate, std::uintptr_t channels, std::uintptr_t bits, std::uintptr_t bigEndian) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    StreamFormat* GetFormat() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;

private:
    int Fail(unsigned code);

    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_bits = 0;
    bool m_swapBytes = false;
    PcmFrameReader m_reader;
    StreamFormat m_format{};
    DecoderError m_error{DecoderKind::Pcm};
    bool m_open = false;
};
