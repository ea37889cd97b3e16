// Decoder of AC-3, format id 7, on liba52. Every sync frame is found at open
// (byte by byte over garbage; frames must keep the first one's rate), so the
// length is exact: 1536 samples a frame. Output is always stereo: liba52
// down-mixes 5.1 and the like; a mono source plays on both channels.
#pragma once
#include "audio/decoders/FramedDecoder.h"

#include <cstdint>
extern "C" {
#include <a52dec/a52.h>
}

class WAC3Decoder final : public FramedDecoder {
public:
    WAC3Decoder();
    ~WAC3Decoder() override;

    // (scan, index, 0, 0): kept; the frame table is always complete.
    int Initialize(std::uintptr_t scan, std::uintptr_t index, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    // average: the first frame's bitrate; else that of the last frame header read.
    std::uint32_t GetBitrate(int average) override;

    static constexpr std::uint32_t kSamplesPerFrame = 1536;
    // Largest AC-3 frame (640 kbit/s at 32 kHz) and the bytes liba52 may read
    // past it. liba52 does not check a frame's length: a damaged frame's bit
    // allocation reads on for as many bits as its six blocks ask, at most
    // about 18 KB from the frame's start, so the frame is given 32 KB of
    // zeros behind it.
    static constexpr std::uint32_t kMaxFrame = 3840;
    static constexpr std::uint32_t kSlack = 32768;

private:
    void ResetCodec(std::uint32_t index) override;
    FrameResult DecodeFrame(std::uint32_t index, std::uint32_t* out) override;
    Refill DecodeLive(bool inputEnded) override;

    bool NewState();
    // Frame length at p (7 bytes readable) with this stream's rate, or 0.
    int SyncAt(const std::uint8_t* p, int* flags, int* rate, int* bitrate);
    bool DecodeBytes(const std::uint8_t* frame, std::uint32_t size, std::uint32_t* out);

    a52_state_t* m_state = nullptr;
    std::uint8_t m_frame[kMaxFrame + kSlack] = {};
    int m_rate = 0;
    int m_firstFlags = 0;
    std::uint32_t m_headerBitrate = 0;
    bool m_scanFlag = false;
    bool m_indexFlag = false;
};
